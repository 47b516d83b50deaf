#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Util/CodePage.h"

// Test helpers for fixtures that run one of the build's programs as a child process.

// The program to start: the file named by the environment variable `env_name` when there is
// one, else `built_path` (the path the build gave, UTF-8; a Unix path is read through drive Z:
// as Wine maps it), else `relative` (such as L"\\tools\\devhub\\LumoDevHub.exe") below one of
// the three folders above the running test program. The last candidate when none exists.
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
  wchar_t self[MAX_PATH * 2] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
  std::wstring dir = self;
  for (int up = 0; up < 3; ++up) {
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
