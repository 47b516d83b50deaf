/*
 * Decides from the process's own executable path whether the extension may stay loaded. The path
 * must equal one of three system programs expanded from %SystemRoot%, or have Lumo.exe as its file
 * name.
 */
#include "shellext/ShellHostProcess.h"

#include <windows.h>

#include "Util/EnvironmentText.h"
#include "Util/StringUtil.h"
#include "shellext/ShellExtLog.h"

namespace shellext {

namespace {

std::wstring Expand(const wchar_t* text) {
  std::wstring expanded;
  // A failed expansion yields an empty path, which IsAllowedHostPath skips rather than matching.
  return ExpandEnvironmentText(text, &expanded) ? expanded : std::wstring();
}

// The file name of a path: what follows its last separator.
std::wstring FileNameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<std::wstring> AllowedSystemHostPaths() {
  return {Expand(L"%SystemRoot%\\explorer.exe"), Expand(L"%SystemRoot%\\system32\\regsvr32.exe"),
          Expand(L"%SystemRoot%\\system32\\verclsid.exe")};
}

bool IsAllowedHostPath(const std::wstring& process_path, const std::vector<std::wstring>& allowed_paths) {
  for (const std::wstring& allowed : allowed_paths) {
    // EqualsIgnoreCase returns zero for equal strings. Skipping empty entries keeps an empty
    // process path from matching a failed expansion.
    if (!allowed.empty() && EqualsIgnoreCase(process_path, allowed) == 0) return true;
  }
  return EqualsIgnoreCase(FileNameOf(process_path), L"Lumo.exe") == 0;
}

bool IsAllowedHostProcess() {
  wchar_t own[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
  // n equal to MAX_PATH means the name was truncated, so a partial path is refused.
  if (n == 0 || n >= MAX_PATH) return false;
  return IsAllowedHostPath(own, AllowedSystemHostPaths());
}

void LogAllowedHostPaths() {
  const std::vector<std::wstring> allowed = AllowedSystemHostPaths();
  LogPrintfW(kLogSourceSelfProtect, kLogModule, L"%s - %s - %s", allowed[0].c_str(), allowed[1].c_str(),
             allowed[2].c_str());
}

}  // namespace shellext
