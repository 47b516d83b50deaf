#pragma once

#include <windows.h>

#include <string>

// The cross-process lock of the shared configuration file: a named mutex that every program of
// the suite takes around each open-read-or-write-close of the file.
//
// Two things here keep another process from stopping this one: the mutex is created with an
// explicit DACL (the current user, SYSTEM and the administrators), never a null one, so nobody
// else can take ownership of the object for good; and every wait is bounded, after which the
// caller goes on without the lock (the file's exclusive sharing still keeps two writers apart).
// A name that cannot be created at all (the suite's built-in name lies in no object namespace,
// so Windows answers "path not found"; or the object belongs to someone we may not open) also
// means working without the lock; that is logged once per process.
//
// Owned by one configuration object and used by one thread at a time.
class CConfigFileLock {
 public:
  static constexpr DWORD kDefaultWaitTimeoutMs = 5000;

  CConfigFileLock() = default;
  ~CConfigFileLock() { Close(); }
  CConfigFileLock(const CConfigFileLock&) = delete;
  CConfigFileLock& operator=(const CConfigFileLock&) = delete;

  // Creates or opens the mutex `name` (not owned). S_OK with a mutex, or without one when the
  // name cannot be created because of its path or access rights; E_FAIL for any other error.
  HRESULT Create(const std::wstring& name);
  void Close();
  bool has_mutex() const { return mutex_ != nullptr; }

  void set_wait_timeout_ms(DWORD timeout_ms) { wait_timeout_ms_ = timeout_ms; }

  // Holds the lock for one scope when it can be had in time (or was abandoned by its owner,
  // which leaves it to us); otherwise logs the time-out and holds nothing.
  class Scoped {
   public:
    explicit Scoped(CConfigFileLock& lock);
    ~Scoped();
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
    bool held() const { return held_; }

   private:
    HANDLE mutex_;
    bool held_ = false;
  };

 private:
  HANDLE mutex_ = nullptr;
  DWORD wait_timeout_ms_ = kDefaultWaitTimeoutMs;
};
