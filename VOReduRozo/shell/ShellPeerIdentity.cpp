/*
 * Finds the process that owns a window and reads its identity. A window offered as a shell
 * extension's passes a stricter check: it must belong to another process whose image is a shell
 * host under the Windows folder.
 */
#include "VOReduRozo/shell/ShellPeerIdentity.h"

#include "Util/StringUtil.h"

namespace {

std::wstring WindowsFolder() {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH);
  // Zero means failure, and MAX_PATH or more is the buffer size needed. Both give an empty folder,
  // which IsShellHostImage rejects.
  return length && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

}  // namespace

bool ReadWindowOwnerIdentity(HWND window, ShellPeerIdentity* identity) {
  DWORD process_id = 0;
  if (!window || !GetWindowThreadProcessId(window, &process_id)) return false;
  return ReadProcessIdentity(process_id, identity);
}

bool ReadShellPeerIdentity(HWND window, ShellPeerIdentity* identity) {
  DWORD process_id = 0;
  if (!window || !GetWindowThreadProcessId(window, &process_id) || process_id == 0) return false;
  if (process_id == GetCurrentProcessId()) return false;
  if (!IsShellHostImage(ProcessImagePath(process_id), WindowsFolder())) return false;
  return ReadProcessIdentity(process_id, identity);
}

bool IsShellHostImage(const std::wstring& image_path, const std::wstring& windows_folder) {
  if (image_path.empty() || windows_folder.empty()) return false;
  std::wstring folder = windows_folder;
  // One trailing backslash is dropped, so a folder given as "C:\Windows\" still joins as
  // "C:\Windows\explorer.exe".
  if (folder.back() == L'\\') folder.pop_back();
  // system32's explorer.exe is where Wine keeps the shell; Windows has none there.
  for (const wchar_t* host : {L"\\explorer.exe", L"\\system32\\explorer.exe", L"\\system32\\regsvr32.exe",
                              L"\\system32\\verclsid.exe"}) {
    if (EqualsIgnoreCase(image_path, folder + host) == 0) return true;
  }
  return false;
}
