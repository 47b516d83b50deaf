// LumoJump.dll's entry points: one COM class (the host's plug-in) served from the plugin library.

#include <windows.h>
#include <olectl.h>

#include "Util/ComClassFactory.h"
#include "Util/ComModule.h"
#include "plugin/CZOZeduVuroVizaImpl.h"
#include "plugin/PluginRegistration.h"

namespace {

const utils::ComClassEntry kClasses[] = {
    {&CLSID_CZOZeduVuroVizaImpl, &utils::ComGetClassFactoryOf<CCZOZeduVuroVizaImpl>},
    {nullptr, nullptr},
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    SetPluginModule(instance);  // where Lumo.exe lies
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
  if (length == 0 || length >= MAX_PATH) return SELFREG_E_CLASS;
  return lumo_jump::RegisterPlugin(HKEY_CLASSES_ROOT, path);
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() { return lumo_jump::UnregisterPlugin(HKEY_CLASSES_ROOT); }
