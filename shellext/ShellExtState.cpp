/*
 * Implements the shared state's accessors: a slim reader/writer lock lets any number of threads
 * copy the root at once, while the overlay-thread claim is serialised by the global critical
 * section that the constructor creates and the destructor deletes.
 */
#include "shellext/ShellExtState.h"

#include "Util/CriticalSectionLock.h"

namespace shellext {

CShellExtState::CShellExtState(CShellNotifier::NotifyFunction notify) : notifier_(std::move(notify)) {
  InitializeCriticalSection(&global_lock_);
}

CShellExtState::~CShellExtState() { DeleteCriticalSection(&global_lock_); }

std::wstring CShellExtState::root() const {
  AcquireSRWLockShared(&root_lock_);
  std::wstring copy = root_;
  ReleaseSRWLockShared(&root_lock_);
  return copy;
}

void CShellExtState::set_root(const std::wstring& root) {
  std::wstring copy = root;  // allocate outside the lock
  AcquireSRWLockExclusive(&root_lock_);
  root_.swap(copy);
  ReleaseSRWLockExclusive(&root_lock_);
}

bool CShellExtState::ClaimOverlayThread(DWORD thread_id) {
  CCriticalSectionLock hold(&global_lock_);
  // Zero means unclaimed, so the first caller wins, and afterwards only that same thread gets true
  // again.
  if (overlay_thread_ != 0 && overlay_thread_ != thread_id) return false;
  overlay_thread_ = thread_id;
  return true;
}

}  // namespace shellext
