#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

// The local files whose change failed every run of its task (the file locked by another program,
// refused by the server). Each waits before the engine tries it again, and the wait grows with
// each failure in a row: none before the first try again (the next quiet heartbeat, as for any
// dropped change), then kFirstWaitMs, doubling up to kLongestWaitMs. So one such file neither has
// the sync folder walked nor is read again at every heartbeat, while the rest of the folder syncs
// on; its failed state stays shown meanwhile. Offline detection hands on no file that waits; the
// task manager compares the folder again once a wait is over.
//
// Thread-safe: the task manager notes and asks on SYNC_MGR_THREAD, offline detection asks on
// whichever thread runs it. Paths compare ignoring case.
class FileRetryBackoff {
 public:
  static constexpr uint64_t kFirstWaitMs = 60 * 1000;
  static constexpr uint64_t kLongestWaitMs = 30 * 60 * 1000;
  static constexpr size_t kMostFiles = 4096;

  // Milliseconds from some fixed moment; GetTickCount64 unless a test gives its own.
  using Clock = std::function<uint64_t()>;
  void SetClock(Clock clock);

  // The change of `path` failed every run: it waits, one failure in a row more than before.
  void Failed(const std::wstring& path);
  // The change of `path` went through: no more waiting, the count starts again.
  void Succeeded(const std::wstring& path);
  // True while `path` waits: it is not handed on before its time.
  bool Waits(const std::wstring& path) const;
  // True when a file's wait is over and no comparison looked at it since.
  bool AnyDue() const;
  // A comparison runs now: the files whose wait is over are looked at by it (and, failing again,
  // wait longer); none is due any more.
  void TakeDue();
  // Forgets every file (a new login).
  void Clear();

  // The wait after `failures` failures in a row.
  static uint64_t WaitAfter(unsigned failures);

 private:
  struct Entry {
    unsigned failures = 0;
    uint64_t retryAt = 0;
    bool pending = false;  // its wait is not yet taken by a comparison
  };
  uint64_t Now() const;

  mutable std::mutex lock_;
  Clock clock_;
  std::map<std::wstring, Entry> entries_;  // by lower-cased path
};

// The engine's one instance.
FileRetryBackoff& TheFileRetryBackoff();
