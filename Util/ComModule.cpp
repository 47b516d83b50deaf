#include "Util/ComModule.h"

namespace utils {

namespace {
volatile LONG g_module_locks = 0;
}  // namespace

LONG ComModuleLock() { return InterlockedIncrement(&g_module_locks); }

LONG ComModuleUnlock() { return InterlockedDecrement(&g_module_locks); }

LONG ComModuleLockCount() { return InterlockedCompareExchange(&g_module_locks, 0, 0); }

HRESULT ComModuleCanUnloadNow() { return ComModuleLockCount() == 0 ? S_OK : S_FALSE; }

}  // namespace utils
