/*
 * Wraps a Windows I/O completion port: creating it, associating handles under a key, posting
 * completions and taking them. GetStatus sorts a failed GetQueuedCompletionStatus into three
 * outcomes. A failed I/O comes back in the result, a time-out returns false and a failure of the
 * port itself is thrown.
 */
#include "services/ipc/IOCompletionPort.h"

#include "services/ipc/Exception.h"

CIOCompletionPort::CIOCompletionPort(DWORD concurrency) {
  // INVALID_HANDLE_VALUE with no existing port makes a new port that is not yet tied to any
  // handle.
  port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, concurrency);
  if (!port_)
    throw utils::CWin32Exception(L"CIOCompletionPort::CIOCompletionPort() - CreateIoCompletionPort", GetLastError());
}

CIOCompletionPort::~CIOCompletionPort() { CloseHandle(port_); }

void CIOCompletionPort::AssociateDevice(HANDLE device, ULONG_PTR key) {
  // On success the call returns this port's own handle, so any other value is a failure.
  if (CreateIoCompletionPort(device, port_, key, 0) != port_)
    throw utils::CWin32Exception(L"CIOCompletionPort::AssociateDevice() - CreateIoCompletionPort", GetLastError());
}

void CIOCompletionPort::PostStatus(ULONG_PTR key, DWORD bytes, OVERLAPPED* overlapped) {
  if (!PostQueuedCompletionStatus(port_, bytes, key, overlapped))
    throw utils::CWin32Exception(L"CIOCompletionPort::PostStatus() - PostQueuedCompletionStatus", GetLastError());
}

CIOCompletionPort::Completion CIOCompletionPort::GetStatus() {
  Completion completion;
  GetStatus(&completion, INFINITE);
  return completion;
}

bool CIOCompletionPort::GetStatus(Completion* out, DWORD ms) {
  *out = Completion();
  if (GetQueuedCompletionStatus(port_, &out->bytes, &out->key, &out->overlapped, ms)) return true;
  const DWORD error = GetLastError();
  if (out->overlapped) {
    // A dequeued operation that failed still counts as a completion; a zero last error is replaced
    // so that error is nonzero for every failure.
    out->error = error ? error : ERROR_GEN_FAILURE;  // a failed I/O operation: the caller's to handle
    return true;
  }
  // No overlapped pointer together with a time-out means nothing was dequeued within ms.
  if (error == WAIT_TIMEOUT) {
    SetLastError(WAIT_TIMEOUT);
    return false;
  }
  throw utils::CWin32Exception(L"CIOCompletionPort::GetStatus() - GetQueuedCompletionStatus", error);
}
