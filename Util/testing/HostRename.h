#pragma once

#include <windows.h>

#include <string>

#include "Util/CodePage.h"

namespace host_rename_detail {

constexpr DWORD kMoveWaitMs = 30000;

// Wine's own export: the host's path of a Windows path (allocated on the process heap).
using UnixFileNameFunction = char*(__cdecl*)(const wchar_t* dos_path);

inline std::string HostPath(UnixFileNameFunction unix_name, const std::wstring& path) {
  char* name = unix_name(path.c_str());
  if (!name) return std::string();
  std::string text(name);
  HeapFree(GetProcessHeap(), 0, name);
  return text;
}

inline bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace host_rename_detail

// Renames a file or folder through the host below Wine (Linux's own rename, by running /bin/mv):
// Windows refuses to rename a folder that a watch holds open (the watch does not share delete),
// but a drive taken away, a share gone or a program of the host takes the folder away all the
// same. Tests and the scenario driver take the sync folder away from under the engine with it.
// False, with *error, when it did not happen (not under Wine, or mv failed). Any thread.
inline bool RenameThroughHost(const std::wstring& from, const std::wstring& to, std::string* error) {
  using namespace host_rename_detail;
  auto unix_name = reinterpret_cast<UnixFileNameFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_name) {
    *error = "not under Wine";
    return false;
  }
  const std::string host_from = HostPath(unix_name, from), host_to = HostPath(unix_name, to);
  if (host_from.empty() || host_to.empty()) {
    *error = "no host path for " + WideToUTF8(from) + " or " + WideToUTF8(to);
    return false;
  }
  // Wine starts a host program given by its Windows path; the arguments reach it as UTF-8.
  std::wstring command = L"Z:\\bin\\mv -T -- \"" + UTF8ToWide(host_from) + L"\" \"" + UTF8ToWide(host_to) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &process)) {
    *error = "mv does not start (" + std::to_string(GetLastError()) + ")";
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Wine's handle of a host program says little (it may be signalled before the program ends):
  // what is on disk does.
  const DWORD start = GetTickCount();
  while ((Exists(from) || !Exists(to)) && GetTickCount() - start < kMoveWaitMs) Sleep(20);
  if (Exists(from) || !Exists(to)) {
    *error = "mv did not move " + WideToUTF8(from) + " to " + WideToUTF8(to);
    return false;
  }
  return true;
}
