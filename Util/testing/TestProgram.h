#pragma once

#include <windows.h>

#include <string>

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
