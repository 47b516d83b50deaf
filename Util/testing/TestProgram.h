#pragma once

#include <windows.h>

#include <cstdint>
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

// Runs `start` (a CreateProcessW call) and, while it fails with ERROR_INTERNAL_ERROR, twice more:
// on a heavily loaded machine Wine now and then fails to bring up a new process that way (seen:
// the scenario runner's engine, once in a few hundred starts), which is Wine's failure, not the
// program's. Any other failure is answered at once. GetLastError is kept for the caller.
template <typename Start>
BOOL WithWineStartRetries(Start start) {
  BOOL started = start();
  for (int retry = 0; !started && GetLastError() == ERROR_INTERNAL_ERROR && retry < 2; ++retry) {
    Sleep(250);
    started = start();
  }
  return started;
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
  if (!WithWineStartRetries([&] {
        return CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                              &si, &pi);
      })) {
    *error = "cannot start " + WideToUTF8(exe) + " (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

// The same with the child's standard output and error going to the file `output_path` (made
// anew, or appended to with `append`; other processes may read it while the child writes). Only
// that file's handle is inherited. The process handle, or null with *error set.
inline HANDLE StartChildProcessWithOutput(const std::wstring& exe, const std::wstring& arguments,
                                          const std::wstring& output_path, std::string* error, bool append = false) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(output_path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                           append ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    *error = "cannot make " + WideToUTF8(output_path) + " (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<uint8_t> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  const bool listed = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &out, sizeof out, nullptr,
                                                nullptr);
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdOutput = out;
  startup.StartupInfo.hStdError = out;
  startup.lpAttributeList = listed ? list : nullptr;
  const std::wstring command = L"\"" + exe + L"\" " + arguments;
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  PROCESS_INFORMATION process = {};
  const BOOL started = WithWineStartRetries([&] {
    return CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE,
                          CREATE_NO_WINDOW | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr, nullptr,
                          &startup.StartupInfo, &process);
  });
  const DWORD why = GetLastError();
  if (listed) DeleteProcThreadAttributeList(list);
  CloseHandle(out);
  if (!started) {
    *error = "cannot start " + WideToUTF8(exe) + " (error " + std::to_string(why) + ")";
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

// "regsvr32 /s" (or "/u /s" to unregister) on `dll_path`, as the installer runs it: regsvr32's
// exit code, 0 on success.
inline int RunRegsvr32(const std::wstring& dll_path, bool unregister) {
  return RunProcessAndWait(std::wstring(L"regsvr32.exe ") + (unregister ? L"/u " : L"") + L"/s \"" + dll_path + L"\"",
                           60000);
}
