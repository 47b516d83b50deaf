/*
 * Creates the configuration file's named mutex and takes it for one scope at a time. A name that
 * cannot be created for path or access reasons, or a wait that runs out, leaves the caller working
 * without the lock instead of failing.
 */
#include "services/config/ConfigFileLock.h"

#include <atomic>

#include "Util/CoreLog.h"
#include "Util/SecurityAttributes.h"

namespace {

// One flag for the whole process, exchanged atomically, so the "working without it" line is logged
// only once however many locks fail.
std::atomic<bool> g_logged_no_mutex{false};

}  // namespace

HRESULT CConfigFileLock::Create(const std::wstring& name) {
  Close();
  mutex_ = CreateMutexW(GetSharedObjectSecurityAttributes(), FALSE, name.c_str());
  if (mutex_ != nullptr) return S_OK;
  const DWORD error = GetLastError();
  if (error != ERROR_ACCESS_DENIED && error != ERROR_PATH_NOT_FOUND) return E_FAIL;
  if (!g_logged_no_mutex.exchange(true)) {
    LogPrintfW(__FILE__, core_log::kLogModuleNetwork,
               L"KTConfig.dat: the lock %s cannot be created (error %lu); working without it", name.c_str(),
               error);
  }
  return S_OK;
}

void CConfigFileLock::Close() {
  if (mutex_ != nullptr) CloseHandle(mutex_);
  mutex_ = nullptr;
}

CConfigFileLock::Scoped::Scoped(CConfigFileLock& lock) : mutex_(lock.mutex_) {
  if (mutex_ == nullptr) return;
  const DWORD result = WaitForSingleObject(mutex_, lock.wait_timeout_ms_);
  // An abandoned mutex is still owned by this thread after the wait, so it counts as held and is
  // released in the destructor.
  held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
  if (!held_) {
    LogPrintfW(__FILE__, core_log::kLogModuleNetwork,
               L"KTConfig.dat: the lock was not free within %lu ms (wait result %lu); going on without it",
               lock.wait_timeout_ms_, result);
  }
}

CConfigFileLock::Scoped::~Scoped() {
  if (held_) ReleaseMutex(mutex_);
}
