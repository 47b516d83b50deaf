#include "transfer/engines/common/ComClassFactory.h"

namespace DiskTransfer {

namespace {
volatile LONG g_moduleCount = 0;
}

void ModuleAddRef() { InterlockedIncrement(&g_moduleCount); }
void ModuleRelease() { InterlockedDecrement(&g_moduleCount); }
bool ModuleInUse() { return InterlockedCompareExchange(&g_moduleCount, 0, 0) != 0; }

}  // namespace DiskTransfer
