#include "Util/Browser.h"

#include <shellapi.h>

#include <cwctype>
#include <vector>

#include "Util/EnvironmentText.h"
#include "Util/FilePath.h"
#include "Util/RegistryValue.h"
#include "Util/Settings.h"
#include "Util/StringUtil.h"

namespace {

ShellExecuteFn g_shell_execute = &ShellExecuteW;
HKEY g_classes_root = HKEY_CLASSES_ROOT;
HKEY g_machine_root = HKEY_LOCAL_MACHINE;
std::wstring g_classes_prefix;
std::wstring g_machine_prefix;

std::wstring Under(const std::wstring& prefix, const std::wstring& subkey) {
  return prefix.empty() ? subkey : prefix + L"\\" + subkey;
}

std::wstring Unquoted(std::wstring text) {
  if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') text = text.substr(1, text.size() - 2);
  return text;
}

// Internet Explorer's program path from its registration; false when it is not registered.
bool FindInternetExplorer(std::wstring* path) {
  std::wstring value;
  if (ReadRegistryString(g_machine_root,
                         Under(g_machine_prefix, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App paths\\IEXPLORE.EXE"),
                         L"", 0, &value, true) &&
      !Unquoted(value).empty() && ExpandEnvironmentText(Unquoted(value), path)) {
    return true;
  }
  if (!ReadRegistryString(g_machine_root, Under(g_machine_prefix, L"Software\\Microsoft\\IE Setup\\Setup"), L"Path", 0,
                          &value, true)) {
    return false;
  }
  std::wstring folder;
  if (!ExpandEnvironmentText(Unquoted(value), &folder) || folder.empty()) return false;
  while (!folder.empty() && folder.back() == L';') folder.pop_back();
  FilePath program(folder);
  if (EqualsIgnoreCase(program.BaseName().value(), L"iexplore.exe") != 0) program = program.Append(L"iexplore.exe");
  *path = program.value();
  return true;
}

bool RegisteredBrowserIsInternetExplorer() {
  std::wstring command;
  if (!ReadRegistryString(g_classes_root, Under(g_classes_prefix, L"http\\shell\\open\\command"), L"", 0, &command,
                          true)) {
    return false;
  }
  for (auto& c : command) c = wchar_t(std::towlower(c));
  return command.find(L"iexplore.exe") != std::wstring::npos;
}

bool Succeeded(HINSTANCE result) { return reinterpret_cast<INT_PTR>(result) > 32; }

}  // namespace

bool IsWebUrl(const std::wstring& url) {
  size_t host_start = 0;
  if (StartsWithIgnoreCase(url, L"http://")) {
    host_start = 7;
  } else if (StartsWithIgnoreCase(url, L"https://")) {
    host_start = 8;
  } else {
    return false;
  }
  if (host_start >= url.size() || url[host_start] == L'/' || url[host_start] == L'?' || url[host_start] == L'#') {
    return false;  // no host
  }
  for (wchar_t c : url) {
    if (c <= L' ' || c == L'"' || c == 0x7F) return false;
  }
  return true;
}

BOOL OpenUrlInBrowser(const std::wstring& url) {
  if (!IsWebUrl(url)) return FALSE;
  std::wstring explorer;
  if (RegisteredBrowserIsInternetExplorer() && FindInternetExplorer(&explorer)) {
    // The URL is one argument of the browser's command line: quoted (it holds no quotes).
    const std::wstring argument = L"\"" + url + L"\"";
    if (Succeeded(g_shell_execute(nullptr, L"open", explorer.c_str(), argument.c_str(), nullptr, SW_SHOW))) return TRUE;
  }
  return Succeeded(g_shell_execute(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOW)) ? TRUE : FALSE;
}

BOOL OpenWebLoginPage(const wchar_t* path) {
  std::wstring url = settings::WebLoginSite();
  while (!url.empty() && url.back() == L'/') url.pop_back();
  return OpenUrlInBrowser(url + (path ? path : L""));
}

void SetBrowserSystemForTesting(ShellExecuteFn shell_execute, HKEY root, const std::wstring& prefix) {
  if (shell_execute == nullptr) {
    g_shell_execute = &ShellExecuteW;
    g_classes_root = HKEY_CLASSES_ROOT;
    g_machine_root = HKEY_LOCAL_MACHINE;
    g_classes_prefix.clear();
    g_machine_prefix.clear();
    return;
  }
  g_shell_execute = shell_execute;
  g_classes_root = root;
  g_machine_root = root;
  g_classes_prefix = prefix + L"\\Classes";
  g_machine_prefix = prefix + L"\\Machine";
}
