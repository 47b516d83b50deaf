/*
 * Owns a Win32 event handle. Every failing call throws CWin32Exception carrying GetLastError.
 */
#include "services/ipc/KernelEvent.h"

#include "services/ipc/Exception.h"

namespace utils {

CEvent::CEvent(bool manual_reset, bool initially_signalled) {
  handle_ = CreateEventW(nullptr, manual_reset ? TRUE : FALSE, initially_signalled ? TRUE : FALSE, nullptr);
  if (!handle_) throw CWin32Exception(L"CEvent::Create()", GetLastError());
}

CEvent::~CEvent() { CloseHandle(handle_); }

void CEvent::Set() {
  if (!SetEvent(handle_)) throw CWin32Exception(L"CEvent::Set()", GetLastError());
}

void CEvent::Reset() {
  if (!ResetEvent(handle_)) throw CWin32Exception(L"CEvent::Reset()", GetLastError());
}

// Returns true when signalled and false on timeout; any other wait result, such as WAIT_FAILED or
// WAIT_ABANDONED, throws.
bool CEvent::Wait(DWORD ms) {
  switch (WaitForSingleObject(handle_, ms)) {
    case WAIT_OBJECT_0:
      return true;
    case WAIT_TIMEOUT:
      return false;
    default:
      throw CWin32Exception(L"CEvent::Wait() - WaitForSingleObject", GetLastError());
  }
}

// An INFINITE wait that reports a timeout is treated as impossible and throws.
void CEvent::Wait() {
  if (!Wait(INFINITE)) throw CException(L"CEvent::Wait()", L"Unexpected timeout on infinite wait");
}

}  // namespace utils
