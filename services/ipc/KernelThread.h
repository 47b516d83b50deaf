#pragma once

#include <windows.h>

// A thread of the IPC kernel. A subclass supplies Run, whose result is the thread's exit code.
// Start and the waits are called by the owner of the object (any one thread); the object must
// outlive the thread (the owner waits for it before destroying the object). Failures throw
// utils::CException / utils::CWin32Exception.
namespace utils {

class CThread {
 public:
  CThread() = default;
  virtual ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Starts the thread; throws when it was started before (the first thread keeps running) or
  // when the system cannot create it.
  void Start();
  // True when the thread ended within `ms`, false on time-out; a thread never started counts as
  // ended. With `alertable`, APCs queued to the calling thread run while it waits (the GUI
  // thread's stop must let IPC handlers that wait for it finish).
  bool Wait(DWORD ms, bool alertable = false);
  // Waits without limit.
  void Wait();

  bool started() const { return handle_ != nullptr; }
  DWORD thread_id() const { return thread_id_; }

 protected:
  virtual int Run() = 0;

 private:
  static unsigned __stdcall ThreadMain(void* self);

  HANDLE handle_ = nullptr;
  DWORD thread_id_ = 0;
};

}  // namespace utils
