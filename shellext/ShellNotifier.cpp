/*
 * Paths are queued under a critical section, and a worker thread wakes every 100 ms to take the
 * whole queue, drop repeats and call the notify function for each path outside the lock. Start
 * makes the stop event and thread. Stop signals the event and joins the thread, and the destructor
 * calls Stop before deleting the lock that thread uses.
 */
#include "shellext/ShellNotifier.h"

#include <process.h>
#include <shlobj.h>

#include <set>

#include "shellext/ShellExtLog.h"

namespace shellext {

namespace {

constexpr DWORD kPassIntervalMs = 100;
// "C:" and shorter name no item Explorer draws.
constexpr size_t kShortestNotifiedPath = 3;

}  // namespace

// With no function given, notify_ is bound to the static NotifyShellItemUpdated, so RunPasses
// never calls an empty function.
CShellNotifier::CShellNotifier(NotifyFunction notify)
    : notify_(notify ? std::move(notify) : NotifyFunction(&CShellNotifier::NotifyShellItemUpdated)) {
  InitializeCriticalSection(&list_lock_);
}

CShellNotifier::~CShellNotifier() {
  Stop();
  DeleteCriticalSection(&list_lock_);
}

void CShellNotifier::Append(const std::wstring& path) {
  EnterCriticalSection(&list_lock_);
  pending_.push_back(path);
  LeaveCriticalSection(&list_lock_);
}

std::vector<std::wstring> CShellNotifier::TakePending() {
  std::vector<std::wstring> taken;
  EnterCriticalSection(&list_lock_);
  std::vector<std::wstring> pending;
  // While held, no swap happens and an empty batch is returned, leaving pending_ whole for a later
  // pass. The swap keeps the lock for constant time only.
  if (!held_) pending.swap(pending_);
  LeaveCriticalSection(&list_lock_);
  std::set<std::wstring> seen;
  for (std::wstring& path : pending) {
    // Only a path's first occurrence is kept, compared exactly, so L"C:\\b" and L"C:\\B" are both
    // passed on.
    if (seen.insert(path).second) taken.push_back(std::move(path));
  }
  return taken;
}

bool CShellNotifier::Start() {
  if (thread_ != nullptr) return true;
  // Auto-reset event: the single SetEvent in Stop releases the one waiting thread.
  stop_event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (stop_event_ == nullptr) return false;
  thread_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ShellNotifyWorkThread, this, 0, nullptr));
  if (thread_ == nullptr) {
    CloseHandle(stop_event_);
    stop_event_ = nullptr;
    return false;
  }
  return true;
}

void CShellNotifier::Stop() {
  if (thread_ == nullptr) return;
  SetEvent(stop_event_);
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  CloseHandle(stop_event_);
  thread_ = nullptr;
  stop_event_ = nullptr;
}

void CShellNotifier::HoldForTesting(bool hold) {
  EnterCriticalSection(&list_lock_);
  held_ = hold;
  LeaveCriticalSection(&list_lock_);
}

void CShellNotifier::NotifyShellItemUpdated(const std::wstring& path) {
  SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHW | SHCNF_FLUSHNOWAIT, path.c_str(), nullptr);
}

unsigned __stdcall CShellNotifier::ShellNotifyWorkThread(void* self) {
  LogPrintfW(kLogSourceShellExt, kLogModule, L"Enter Function %s ---%d", L"ShellNotifyWorkThread", __LINE__);
  static_cast<CShellNotifier*>(self)->RunPasses();
  return 0;
}

void CShellNotifier::RunPasses() {
  // Anything but a time-out (the stop event, or a wait that failed) ends the thread.
  while (WaitForSingleObject(stop_event_, kPassIntervalMs) == WAIT_TIMEOUT) {
    for (const std::wstring& path : TakePending()) {
      if (path.size() >= kShortestNotifiedPath) notify_(path);
    }
  }
}

}  // namespace shellext
