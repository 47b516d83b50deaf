#pragma once

#include <windows.h>

// The module's lock count: live COM objects of the module plus IClassFactory::LockServer locks.
// A DLL may be unloaded only while it is zero. Any thread.
namespace utils {

LONG ComModuleLock();
LONG ComModuleUnlock();
LONG ComModuleLockCount();

// DllCanUnloadNow's answer: S_OK when nothing holds the module, else S_FALSE.
HRESULT ComModuleCanUnloadNow();

}  // namespace utils
