// LumoJump.dll's entry points: one COM class (the host's plug-in) served from the plugin library.

#include <windows.h>
#include <olectl.h>

#include "Util/ComClassFactory.h"
#include "Util/ComModule.h"
#include "plugin/CZOZeduVuroVizaImpl.h"
#include "plugin/PluginRegistration.h"
#include "plugin/PluginTypeLibrary.h"
#include "plugin/RegistryScript.h"

namespace {

// Pairs the class id with the factory getter for its class; the table ends with an entry of two
// nulls.
const utils::ComClassEntry kClasses[] = {
    {&CLSID_CZOZeduVuroVizaImpl, &utils::ComGetClassFactoryOf<CCZOZeduVuroVizaImpl>},
    {nullptr, nullptr},
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    SetPluginModule(instance);  // where Lumo.exe lies
    // DisableThreadLibraryCalls stops thread attach and detach calls to DllMain, which has no use
    // for them.
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
  return utils::ComGetClassObject(kClasses, clsid, riid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return utils::ComModuleCanUnloadNow(); }

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(PluginModule(), path, MAX_PATH);
  // A length of MAX_PATH means the path was cut, so registration fails before writing anything.
  if (length == 0 || length >= MAX_PATH) return SELFREG_E_CLASS;
  const HRESULT registered = lumo_jump::RegisterPlugin(
      HKEY_CLASSES_ROOT, path, lumo_jump::LoadRegistryScript(PluginModule(), lumo_jump::kRegistryScriptResource));
  if (FAILED(registered)) return registered;
  // The type library is registered only after the class keys. If that step fails, the keys stay
  // and the answer is SELFREG_E_TYPELIB.
  return SUCCEEDED(RegisterPluginTypeLibrary(path)) ? S_OK : SELFREG_E_TYPELIB;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  UnregisterPluginTypeLibrary();  // absent when it was never registered
  return lumo_jump::UnregisterPlugin(
      HKEY_CLASSES_ROOT, lumo_jump::LoadRegistryScript(PluginModule(), lumo_jump::kRegistryScriptResource));
}
