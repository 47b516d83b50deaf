#include "plugin/PluginRegistration.h"

#include <olectl.h>

#include "Util/RegistryValue.h"

namespace lumo_jump {

namespace {

constexpr wchar_t kAppIdName[] = L"ZOZeduVuroViza";
constexpr wchar_t kAppIdModuleKey[] = L"AppID\\ZOZeduVuroViza.DLL";
constexpr wchar_t kFriendlyName[] = L"CCZOZeduVuroVizaImpl Object";
constexpr wchar_t kThreadingModel[] = L"apartment";

std::wstring ClassKey() { return std::wstring(L"CLSID\\") + kClassId; }

}  // namespace

HRESULT RegisterPlugin(HKEY root, const std::wstring& module_path) {
  const std::wstring clsid = ClassKey();
  const std::wstring prog_id = kProgId;
  const std::wstring independent = kVersionIndependentProgId;
  const bool written =
      WriteRegistryString(root, std::wstring(L"AppID\\") + kAppId, nullptr, kAppIdName) &&
      WriteRegistryString(root, kAppIdModuleKey, L"AppID", kAppId) &&
      WriteRegistryString(root, prog_id, nullptr, kFriendlyName) &&
      WriteRegistryString(root, prog_id + L"\\CLSID", nullptr, kClassId) &&
      WriteRegistryString(root, independent, nullptr, kFriendlyName) &&
      WriteRegistryString(root, independent + L"\\CLSID", nullptr, kClassId) &&
      WriteRegistryString(root, independent + L"\\CurVer", nullptr, prog_id) &&
      WriteRegistryString(root, clsid, nullptr, kFriendlyName) &&
      WriteRegistryString(root, clsid, L"AppID", kAppId) &&
      WriteRegistryString(root, clsid + L"\\ProgID", nullptr, prog_id) &&
      WriteRegistryString(root, clsid + L"\\VersionIndependentProgID", nullptr, independent) &&
      WriteRegistryString(root, clsid + L"\\InprocServer32", nullptr, module_path) &&
      WriteRegistryString(root, clsid + L"\\InprocServer32", L"ThreadingModel", kThreadingModel);
  return written ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterPlugin(HKEY root) {
  for (const std::wstring& key : {std::wstring(kProgId), std::wstring(kVersionIndependentProgId), ClassKey(),
                                  std::wstring(L"AppID\\") + kAppId, std::wstring(kAppIdModuleKey)}) {
    RegDeleteTreeW(root, key.c_str());
  }
  return S_OK;
}

}  // namespace lumo_jump
