#include "Util/MessageLoopForIO.h"

CZRMessageLoopForIO::CZRMessageLoopForIO()
    : CZRMessageLoop(kKindIO), port_(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1)) {}

CZRMessageLoopForIO::~CZRMessageLoopForIO() {
  DeletePendingTasks();
  if (port_) CloseHandle(port_);
}

void CZRMessageLoopForIO::WakeUp() {
  if (!BeginWakeUp()) return;
  PostQueuedCompletionStatus(port_, 0, reinterpret_cast<ULONG_PTR>(this),
                             reinterpret_cast<LPOVERLAPPED>(this));
}

void CZRMessageLoopForIO::WaitForTasks() {
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  LPOVERLAPPED overlapped = nullptr;
  GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, INFINITE);
  if (key == reinterpret_cast<ULONG_PTR>(this) &&
      overlapped == reinterpret_cast<LPOVERLAPPED>(this)) {
    ResetHaveWork();
  }
}
