// LumoTransfer.dll: the transfer manager behind its two exports (see LumoTransfer.def).

#include <windows.h>

#include "transfer/IDiskTransferMgr.h"

// Keeps the exported functions in the link: they live in the static core library.
extern "C" {
void* const g_lumoTransferExports[] = {reinterpret_cast<void*>(&CreateDiskTransferMgr),
                                       reinterpret_cast<void*>(&DestroyDiskTransferMgr)};
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
