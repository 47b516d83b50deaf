// LumoShellExt64.dll's entry points. Everything they do lives in the shellext library; this
// file only keeps the process's one module object and the attach count.

#include <windows.h>
#include <olectl.h>

#include "shellext/ShellExtLog.h"
#include "shellext/ShellExtModule.h"
#include "shellext/ShellExtRegistration.h"
#include "shellext/ShellHostProcess.h"

namespace {

HINSTANCE g_instance = nullptr;
volatile LONG g_life_count = 0;
// Made at attach and kept for the life of the process: its threads may still run while the
// process ends, so it is never destroyed under them.
shellext::CShellExtModule* g_module = nullptr;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (!shellext::IsAllowedHostProcess()) return FALSE;
    if (g_instance == nullptr) {
      g_instance = instance;
      DisableThreadLibraryCalls(instance);
      g_module = new shellext::CShellExtModule();
    }
    InterlockedIncrement(&g_life_count);
  } else if (reason == DLL_PROCESS_DETACH && g_instance != nullptr) {
    // When the process ends (reserved set), its other threads are gone and may have held our
    // locks: leave everything to the system. On FreeLibrary free what Explorer never released.
    if (InterlockedDecrement(&g_life_count) == 0 && reserved == nullptr && g_module != nullptr) {
      g_module->state().registry().DestroyAllShellObjects();
    }
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  if (g_module == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  return g_module->GetClassObject(clsid, riid, out);
}

// The module is attached for as long as it is loaded, so the answer is S_FALSE: Explorer keeps
// the extension until it ends.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  LogPrintfW(shellext::kLogSourceShellExt, shellext::kLogModule, L"DllCanUnloadNow");
  if (InterlockedCompareExchange(&g_life_count, 0, 0) != 0) return S_FALSE;
  if (g_module != nullptr) g_module->StopLinkThreads();
  return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(g_instance, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return SELFREG_E_CLASS;
  shellext::CShellRegistrationRefresh refresh;
  return shellext::RegisterShellExt(HKEY_LOCAL_MACHINE, path, refresh);
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() { return shellext::UnregisterShellExt(HKEY_LOCAL_MACHINE); }
