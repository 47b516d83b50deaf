/*
 * Runs a subclass's Run on a new thread and lets the owner wait for that thread to end. Start
 * stores the thread's handle and id, and ThreadMain passes the object to Run and returns Run's int
 * as the exit code.
 */
#include "services/ipc/KernelThread.h"

#include <process.h>

#include "Util/ThreadStack.h"
#include "services/ipc/Exception.h"

namespace utils {

CThread::~CThread() {
  if (handle_) CloseHandle(handle_);
}

void CThread::Start() {
  if (handle_) throw CException(L"CThread::Start()", L"Thread already running - you can only call Start() once!");
  unsigned id = 0;
  // The object itself is the thread's argument, so it must stay alive until Run returns.
  const uintptr_t handle = BeginThreadWithStackReserve(&CThread::ThreadMain, this, &id);
  if (!handle) throw CWin32Exception(L"CThread::Start() - _beginthreadex", GetLastError());
  handle_ = reinterpret_cast<HANDLE>(handle);
  thread_id_ = id;
}

bool CThread::Wait(DWORD ms, bool alertable) {
  // A thread that was never started counts as ended.
  if (!handle_) return true;
  const ULONGLONG start = GetTickCount64();
  DWORD left = ms;
  for (;;) {
    switch (WaitForSingleObjectEx(handle_, left, alertable ? TRUE : FALSE)) {
      case WAIT_OBJECT_0:
        return true;
      case WAIT_TIMEOUT:
        return false;
      case WAIT_IO_COMPLETION:  // an APC ran: wait for what is left of the time
        // With ms = 1000 and an APC after 400 ms, the next wait gets the remaining 600 ms, so APCs
        // never stretch the limit.
        if (ms != INFINITE) {
          const ULONGLONG spent = GetTickCount64() - start;
          left = spent >= ms ? 0 : static_cast<DWORD>(ms - spent);
        }
        continue;
      default:
        throw CWin32Exception(L"CThread::Wait() - WaitForSingleObject", GetLastError());
    }
  }
}

void CThread::Wait() {
  if (!Wait(INFINITE)) throw CException(L"CThread::Wait()", L"Unexpected timeout on infinite wait");
}

unsigned __stdcall CThread::ThreadMain(void* self) { return static_cast<unsigned>(static_cast<CThread*>(self)->Run()); }

}  // namespace utils
