#include "Util/Thread.h"

#include <process.h>

#include "Util/MessageLoopForIO.h"
#include "Util/MessageLoopForUI.h"
#include "Util/ThreadStack.h"
#include "Util/ThreadTable.h"

namespace {

const DWORD kMsVcThreadNameException = 0x406D1388;

#pragma pack(push, 8)
struct ThreadNameInfo {
  DWORD type;  // 0x1000
  LPCSTR name;
  DWORD thread_id;
  DWORD flags;
};
#pragma pack(pop)

// GCC has no __try: a vectored handler swallows the naming exception if the debugger passes it on.
LONG CALLBACK SwallowThreadNameException(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode == kMsVcThreadNameException)
    return EXCEPTION_CONTINUE_EXECUTION;
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void SetThreadNameForDebugger(DWORD os_thread_id, const char* name) {
  if (!IsDebuggerPresent()) return;
  ThreadNameInfo info = {0x1000, name, os_thread_id, 0};
  PVOID handler = AddVectoredExceptionHandler(1, &SwallowThreadNameException);
  RaiseException(kMsVcThreadNameException, 0, sizeof(info) / sizeof(ULONG_PTR),
                 reinterpret_cast<const ULONG_PTR*>(&info));
  RemoveVectoredExceptionHandler(handler);
}

CZRThread::CZRThread(const char* name, int thread_id, CZRMessageLoop::Kind loop_kind)
    : name_(name ? name : ""), loop_kind_(loop_kind), thread_id_(thread_id) {
  RegisterZRThread(thread_id_, this);
}

CZRThread::~CZRThread() {
  Stop();
  UnregisterZRThread(thread_id_, this);
}

unsigned __stdcall CZRThread::ThreadMain(void* param) {
  static_cast<CZRThread*>(param)->ThreadBody();
  return 0;
}

bool CZRThread::Start() {
  if (started_) return true;
  start_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!start_event_) return false;
  uintptr_t handle = BeginThreadWithStackReserve(&CZRThread::ThreadMain, this);
  if (!handle) {
    CloseHandle(start_event_);
    start_event_ = nullptr;
    return false;
  }
  thread_ = reinterpret_cast<HANDLE>(handle);
  WaitForSingleObject(start_event_, INFINITE);
  CloseHandle(start_event_);
  start_event_ = nullptr;
  if (loop_failed_) {
    // The thread signalled on its way out: it runs nothing more.
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    loop_failed_ = false;
    return false;
  }
  started_ = true;
  return true;
}

void CZRThread::ThreadBody() {
  CZRMessageLoop* loop = nullptr;
  if (loop_kind_ == CZRMessageLoop::kKindUI) {
    loop = new CZRMessageLoopForUI;
  } else if (loop_kind_ == CZRMessageLoop::kKindIO) {
    loop = new CZRMessageLoopForIO;
  }
  if (loop && !loop->IsReady()) {
    delete loop;
    loop_failed_ = true;
    SetEvent(start_event_);  // Start reads loop_failed_ after this
    return;
  }
  os_thread_id_ = GetCurrentThreadId();
  SetThreadNameForDebugger(os_thread_id_, name_.c_str());

  loop_ = loop;
  Init();
  SetEvent(start_event_);  // from here on, posts reach the loop

  Run(loop);
  CleanUp();

  UnregisterZRThread(thread_id_, this);
  loop_ = nullptr;
  delete loop;  // deletes whatever is still queued, unrun
  OnLoopEnded();
  os_thread_id_ = 0;
}

void CZRThread::Run(CZRMessageLoop* loop) {
  if (loop) loop->Run();
}

void CZRThread::StopSoon() {
  CZRMessageLoop* loop = loop_.load();
  if (stopping_ || !loop) return;
  stopping_ = true;
  loop->PostTask(ZR_LOCATION("CZRThread::StopSoon"), new ThreadQuitTask);
}

void CZRThread::Stop() {
  if (!started_) return;
  StopSoon();
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
  started_ = false;
  stopping_ = false;
}

bool CZRThread::StopAndReport() {
  Stop();
  return true;
}
