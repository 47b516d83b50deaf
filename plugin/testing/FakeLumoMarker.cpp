// The tests' stand-in for Lumo.exe beside LumoJump.dll: it appends its command line, one line
// per start, to the file named by LUMO_JUMP_TEST_MARKER, then releases the semaphore named by
// LUMO_JUMP_TEST_STARTED, so the test can wait for each start.

#include <windows.h>

#include <string>

int wmain() {
  wchar_t marker[MAX_PATH] = {};
  wchar_t started[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"LUMO_JUMP_TEST_MARKER", marker, MAX_PATH)) return 2;
  if (!GetEnvironmentVariableW(L"LUMO_JUMP_TEST_STARTED", started, MAX_PATH)) return 2;
  HANDLE file = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  const std::wstring line = std::wstring(GetCommandLineW()) + L"\n";
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(size_t(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), &utf8[0], bytes, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(file, utf8.data(), DWORD(utf8.size()), &written, nullptr);
  CloseHandle(file);
  HANDLE semaphore = OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, started);
  if (semaphore) {
    ReleaseSemaphore(semaphore, 1, nullptr);
    CloseHandle(semaphore);
  }
  return 0;
}
