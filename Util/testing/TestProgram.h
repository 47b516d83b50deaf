#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Util/CodePage.h"

// Helpers for test programs that load the DLLs and run the helper programs the build puts
// beside them. Test thread.

// The folder of the running test program, without a trailing separator.
inline std::wstring TestProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring full(path, n);
  const size_t slash = full.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : full.substr(0, slash);
}

// A folder beside the test program's in the build tree (such as L"netmgr" for
// "<tree>\services\netmgr" next to "<tree>\services\sso"), as an absolute path.
inline std::wstring TestSiblingFolder(const wchar_t* name) {
  wchar_t full[MAX_PATH] = {};
  GetFullPathNameW((TestProgramFolder() + L"\\..\\" + name).c_str(), MAX_PATH, full, nullptr);
  return full;
}

// Runs `command_line` (no window, no inherited handles) and waits for it: its exit code, or -1
// when it could not start or did not end within `timeout_ms` (it is then ended).
inline int RunProcessAndWait(std::wstring command_line, DWORD timeout_ms) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return -1;
  }
  DWORD code = DWORD(-1);
  if (WaitForSingleObject(process.hProcess, timeout_ms) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  } else {
    TerminateProcess(process.hProcess, DWORD(-1));
    WaitForSingleObject(process.hProcess, timeout_ms);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return int(code);
}

// The program to start: the file named by the environment variable `env_name` when there is
// one, else `built_path` (the path the build gave, UTF-8; a Unix path is read through drive Z:
// as Wine maps it), else `relative` (such as L"\\tools\\devhub\\LumoDevHub.exe") below one of
// the three folders above the running test program's folder. The last candidate when none exists.
inline std::wstring FindBuiltExecutable(const wchar_t* env_name, const std::string& built_path,
                                        const std::wstring& relative) {
  auto exists = [](const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  };
  wchar_t env[MAX_PATH * 2] = {};
  if (GetEnvironmentVariableW(env_name, env, MAX_PATH * 2) > 0 && exists(env)) return env;
  std::wstring built = UTF8ToWide(built_path);
  if (!built.empty() && built[0] == L'/') {
    for (wchar_t& c : built) {
      if (c == L'/') c = L'\\';
    }
    built = L"Z:" + built;
  }
  if (exists(built)) return built;
  std::wstring dir = TestProgramFolder();
  for (int up = 0; up < 3 && !dir.empty(); ++up) {
    dir = dir.substr(0, dir.find_last_of(L"\\/"));
    if (exists(dir + relative)) return dir + relative;
  }
  return built;
}

// Starts `exe` with `arguments` (the program's own quoted path goes first) without a window and
// without inherited handles (CTest waits for whoever holds the test's output pipes). The
// process handle, or null with *error set.
inline HANDLE StartChildProcess(const std::wstring& exe, const std::wstring& arguments, std::string* error) {
  const std::wstring command = L"\"" + exe + L"\" " + arguments;
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                      &pi)) {
    *error = "cannot start " + WideToUTF8(exe) + " (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

// "regsvr32 /s" (or "/u /s" to unregister) on `dll_path`, as the installer runs it: regsvr32's
// exit code, 0 on success.
inline int RunRegsvr32(const std::wstring& dll_path, bool unregister) {
  return RunProcessAndWait(std::wstring(L"regsvr32.exe ") + (unregister ? L"/u " : L"") + L"/s \"" + dll_path + L"\"",
                           60000);
}
