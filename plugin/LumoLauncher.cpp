/*
 * Builds the path of Lumo.exe in the same folder as a given module and starts it without waiting
 * for it, logging failures through the core log.
 */
#include "plugin/LumoLauncher.h"

#include "Util/CoreLog.h"

namespace lumo_jump {

namespace {

constexpr wchar_t kLumoFileName[] = L"Lumo.exe";

}  // namespace

std::wstring LumoPathBeside(HINSTANCE module) {
  wchar_t own[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, own, MAX_PATH);
  // Zero is a failure and MAX_PATH means the name was cut short, so either one gives an empty
  // path.
  if (length == 0 || length >= MAX_PATH) return std::wstring();
  std::wstring path(own, length);
  const size_t separator = path.rfind(L'\\');
  if (separator == std::wstring::npos) return std::wstring();  // never a bare name, searched for
  path.erase(separator + 1);
  path += kLumoFileName;
  // The result must fit in MAX_PATH with its terminator; otherwise the path is empty, which
  // StartLumo logs and refuses.
  return path.size() < MAX_PATH ? path : std::wstring();
}

bool StartLumo(const std::wstring& path) {
  if (path.empty()) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumoJump, L"Lumo.exe: the plug-in's own path cannot be read");
    return false;
  }
  // Quoted, so that a folder with spaces is not taken for a program and its arguments.
  std::wstring command_line = L"\"" + path + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumoJump, L"CreateProcess %s failed: %lu", command_line.c_str(),
               static_cast<unsigned long>(GetLastError()));
    return false;
  }
  // Both handles are closed at once: the launcher neither waits for Lumo nor keeps track of it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace lumo_jump
