#pragma once

#include <windows.h>

#include <string>

// DllRegisterServer and DllUnregisterServer of LumoJump: the module's registry script
// ("REGISTRY" 101: the AppID and the module's AppID entry), then the class with its in-process
// server (apartment model) and the two ProgIDs, all below the classes root (HKEY_CLASSES_ROOT;
// tests give a key of their own). Unregistering removes what registering wrote but keeps the
// shared "AppID" key itself. Threads: the registering process's thread.
namespace lumo_jump {

inline constexpr wchar_t kAppId[] = L"{D250B5AF-8838-417F-A84F-5E2A39AC4754}";
inline constexpr wchar_t kClassId[] = L"{04E0FED5-6CE0-4255-8D9C-13B8590A53FF}";
inline constexpr wchar_t kProgId[] = L"ZOZeduVuroViza.CZOZeduVuroVizaImpl.1";
inline constexpr wchar_t kVersionIndependentProgId[] = L"ZOZeduVuroViza.CZOZeduVuroVizaImpl";

// The module's registry script resource.
inline constexpr int kRegistryScriptResource = 101;

// S_OK, or SELFREG_E_CLASS when the script cannot be read or a key or value cannot be written
// (what was written stays).
HRESULT RegisterPlugin(HKEY classes_root, const std::wstring& module_path, const std::string& registry_script);
// S_OK; keys that are missing are skipped.
HRESULT UnregisterPlugin(HKEY classes_root, const std::string& registry_script);

}  // namespace lumo_jump
