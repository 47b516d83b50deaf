#include "shellext/ShellHostProcess.h"

#include <windows.h>

#include "Util/EnvironmentText.h"
#include "Util/StringUtil.h"
#include "shellext/ShellExtLog.h"

namespace shellext {

namespace {

std::wstring Expand(const wchar_t* text) {
  std::wstring expanded;
  return ExpandEnvironmentText(text, &expanded) ? expanded : std::wstring();
}

bool ContainsIgnoreCase(const std::wstring& text, const std::wstring& part) {
  const std::wstring lower_text = ToLowerCase(text);
  return lower_text.find(ToLowerCase(part)) != std::wstring::npos;
}

}  // namespace

std::vector<std::wstring> AllowedSystemHostPaths() {
  return {Expand(L"%SystemRoot%\\explorer.exe"), Expand(L"%SystemRoot%\\system32\\regsvr32.exe"),
          Expand(L"%SystemRoot%\\system32\\verclsid.exe")};
}

bool IsAllowedHostPath(const std::wstring& process_path, const std::vector<std::wstring>& allowed_paths) {
  for (const std::wstring& allowed : allowed_paths) {
    if (!allowed.empty() && EqualsIgnoreCase(process_path, allowed) == 0) return true;
  }
  return ContainsIgnoreCase(process_path, L"Lumo.exe");
}

bool IsAllowedHostProcess() {
  wchar_t own[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  const std::vector<std::wstring> allowed = AllowedSystemHostPaths();
  LogPrintfW(kLogSourceSelfProtect, kLogModule, L"%s - %s - %s", allowed[0].c_str(), allowed[1].c_str(),
             allowed[2].c_str());
  return IsAllowedHostPath(own, allowed);
}

}  // namespace shellext
