#pragma once

#include <windows.h>

// One I/O completion port. Any thread may post and take; the owner closes it (destructor) once
// no thread waits on it any more. Failures of the port itself throw utils::CWin32Exception; a
// failed I/O operation is not a failure of the port (see Completion::error).
class CIOCompletionPort {
 public:
  // `concurrency` 0: one running thread per processor.
  explicit CIOCompletionPort(DWORD concurrency);
  ~CIOCompletionPort();
  CIOCompletionPort(const CIOCompletionPort&) = delete;
  CIOCompletionPort& operator=(const CIOCompletionPort&) = delete;

  struct Completion {
    ULONG_PTR key = 0;
    DWORD bytes = 0;
    OVERLAPPED* overlapped = nullptr;
    // 0, or the error of the I/O operation that completed (with its overlapped pointer), such
    // as ERROR_BROKEN_PIPE when the other end of a pipe went away.
    DWORD error = 0;
  };

  void AssociateDevice(HANDLE device, ULONG_PTR key);
  void PostStatus(ULONG_PTR key, DWORD bytes = 0, OVERLAPPED* overlapped = nullptr);
  // Waits without limit.
  Completion GetStatus();
  // False on time-out (the last error is then WAIT_TIMEOUT).
  bool GetStatus(Completion* out, DWORD ms);

  HANDLE handle() const { return port_; }

 private:
  HANDLE port_ = nullptr;
};
