/*
 * Verifies the sender of a link record in two steps. It first compares the sender with the
 * published window handle, then checks the executable file name of the window's process, caching
 * the last window that passed together with its process id.
 */
#include "shellext/ShellLinkPeer.h"

#include <cstdint>
#include <string>

#include "Util/FilePath.h"
#include "Util/StringUtil.h"

namespace shellext {

namespace {

constexpr wchar_t kProgramImage[] = L"Lumo.exe";

}  // namespace

bool IsWindowOfProcessImage(HWND window, const wchar_t* image_name, DWORD* process_id) {
  *process_id = 0;
  // Fails for a null or destroyed window before any process is opened.
  if (!window || !GetWindowThreadProcessId(window, process_id) || *process_id == 0) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *process_id);
  if (!process) return false;
  wchar_t path[MAX_PATH * 2] = {};
  DWORD length = ARRAYSIZE(path);
  const bool read = QueryFullProcessImageNameW(process, 0, path, &length) != FALSE;
  CloseHandle(process);
  if (!read) return false;
  // length now holds the characters written, without the terminator. Only the base name is
  // compared.
  return EqualsIgnoreCase(FilePath(std::wstring(path, length)).BaseName().value(), image_name) == 0;
}

bool CShellLinkPeer::IsProgramWindow(HWND sender, uint32_t published_handle) {
  // Handles are compared in the 32 bits the block holds: the program is a 32-bit process.
  if (published_handle == 0 || uint32_t(reinterpret_cast<uintptr_t>(sender)) != published_handle) return false;
  DWORD process = 0;
  // The cache counts only while the same handle still belongs to the same process, so a handle
  // reused after the program ends is checked again.
  if (sender == verified_window_ && GetWindowThreadProcessId(sender, &process) && process == verified_process_) {
    return true;
  }
  if (!IsWindowOfProcessImage(sender, kProgramImage, &process)) return false;
  verified_window_ = sender;
  verified_process_ = process;
  return true;
}

}  // namespace shellext
