// ZRSafeEdit.dat: our secure password edit, with the suite component's one export.
#include <windows.h>

#include <new>

#include "services/safeedit/ZRSafeEdit/SafeEditControl.h"

// Returns 1 for a null out-pointer or a failed allocation. The caller frees the object with
// Release.
extern "C" int ZREGetModule(IZRSafeEdit** edit) {
  if (!edit) return 1;
  *edit = new (std::nothrow) zrsafeedit::CSafeEditControl();
  return *edit ? 0 : 1;
}

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(module);
    // The frame class must exist before any Start creates a frame.
    zrsafeedit::CSafeEditControl::RegisterClasses(module);
  } else if (reason == DLL_PROCESS_DETACH) {
    zrsafeedit::CSafeEditControl::UnregisterClasses(module);
  }
  return TRUE;
}
