#include "transfer/engines/common/ComClassFactory.h"

namespace DiskTransfer {

namespace {
volatile LONG g_moduleCount = 0;
volatile LONG g_kept = 0;
}

void ModuleAddRef() { InterlockedIncrement(&g_moduleCount); }
void ModuleRelease() { InterlockedDecrement(&g_moduleCount); }
bool ModuleInUse() { return InterlockedCompareExchange(&g_moduleCount, 0, 0) != 0; }

void KeepModuleLoaded() {
  if (InterlockedExchange(&g_kept, 1) != 0) return;
  // The module that holds this function: the engine DLL (the program itself where the engines
  // are linked in, for which nothing changes).
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&KeepModuleLoaded), &module);
}

}  // namespace DiskTransfer
