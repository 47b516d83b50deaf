#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

// The renames the engine itself makes in the sync folder: an entry moved aside under a conflict
// name. The folder's watch reports them as it reports the user's, and the event may be handled
// after the old name got a record of its own (the server's copy came down there). A task that
// finds its rename here knows the entry at the new name is not the one the old name's record
// names, and sends it up as new instead of renaming the server's entry.
//
// Thread-safe; the engine's tasks use one instance (Instance()), tests their own.
class OwnRenames {
 public:
  // How long a rename is remembered: its event is handled within that time or never.
  static constexpr uint64_t kKeepMs = 10 * 60 * 1000;
  static constexpr size_t kMostKept = 1024;

  static OwnRenames& Instance();

  void Remember(const std::wstring& from, const std::wstring& to) { Remember(from, to, GetTickCount64()); }
  // True, once, when the engine renamed `from` to `to` (letter case aside) within kKeepMs.
  bool Take(const std::wstring& from, const std::wstring& to) { return Take(from, to, GetTickCount64()); }

  // With the clock given (tests).
  void Remember(const std::wstring& from, const std::wstring& to, uint64_t now_ms);
  bool Take(const std::wstring& from, const std::wstring& to, uint64_t now_ms);

 private:
  struct Rename {
    std::wstring from, to;
    uint64_t at = 0;
  };
  void DropOld(uint64_t now_ms);

  std::mutex lock_;
  std::deque<Rename> renames_;  // oldest first
};

// OwnRenames::Instance().Take, with the task's log line when the rename was the engine's.
bool IsOwnRename(long task, const std::wstring& from, const std::wstring& to);
