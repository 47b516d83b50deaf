/*
 * Writes and removes the plug-in's class registration below a given classes root. Registering
 * first runs the module's registry script with APPID replaced by the application id, then writes
 * the two ProgIDs and the class key with its in-process server path and threading model.
 * Unregistering deletes those three key trees and then runs the same script in removal mode.
 * ClassKey gives both directions the same class path, and the replacement map is built once and
 * reused.
 */
#include "plugin/PluginRegistration.h"

#include <olectl.h>

#include "Util/RegistryValue.h"
#include "plugin/RegistryScript.h"

namespace lumo_jump {

namespace {

constexpr wchar_t kFriendlyName[] = L"CCZOZeduVuroVizaImpl Object";
constexpr wchar_t kThreadingModel[] = L"apartment";

std::wstring ClassKey() { return std::wstring(L"CLSID\\") + kClassId; }

const std::map<std::wstring, std::wstring>& ScriptReplacements() {
  static const std::map<std::wstring, std::wstring> replacements = {{L"APPID", kAppId}};
  return replacements;
}

}  // namespace

HRESULT RegisterPlugin(HKEY root, const std::wstring& module_path, const std::string& registry_script) {
  const std::wstring clsid = ClassKey();
  const std::wstring prog_id = kProgId;
  const std::wstring independent = kVersionIndependentProgId;
  // A module without its script cannot say what it registers.
  const bool written =
      !registry_script.empty() && RunRegistryScript(root, registry_script, ScriptReplacements(), true) &&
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
  // The && chain stops at the first failing write, so later keys are skipped and earlier ones
  // stay. An empty script is refused before any write because RunRegistryScript reads an empty
  // script as zero keys and would report success.
  return written ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterPlugin(HKEY root, const std::string& registry_script) {
  // The RegDeleteTreeW results are ignored, so keys that are already gone do not fail
  // unregistering. The function answers S_OK whatever the deletes and the script report.
  for (const std::wstring& key : {std::wstring(kProgId), std::wstring(kVersionIndependentProgId), ClassKey()}) {
    RegDeleteTreeW(root, key.c_str());
  }
  RunRegistryScript(root, registry_script, ScriptReplacements(), false);
  return S_OK;
}

}  // namespace lumo_jump
