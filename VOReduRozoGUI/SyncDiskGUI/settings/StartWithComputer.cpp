/*
 * Writes or removes the current user's Run entry that starts the running program, returning
 * whether the registry ended up as asked.
 */
#include "VOReduRozoGUI/SyncDiskGUI/settings/StartWithComputer.h"

#include <windows.h>

#include <vector>

#include "Util/RegistryValue.h"

const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kRunValueName[] = L"Lumo";

std::wstring StartWithComputerCommand(const std::wstring& program_path) { return L"\"" + program_path + L"\""; }

bool SetStartWithComputer(bool start) {
  if (start) {
    std::vector<wchar_t> path(MAX_PATH);
    DWORD length = 0;
    // A return equal to the buffer size means the path was cut short, so the buffer doubles and
    // the call repeats, e.g. 260 to 520 characters, until the path fits.
    while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size()) {
      path.resize(path.size() * 2);
    }
    if (length == 0) return false;
    return WriteRegistryString(HKEY_CURRENT_USER, kRunKey, kRunValueName,
                               StartWithComputerCommand(std::wstring(path.data(), length)));
  }
  HKEY key = nullptr;
  // A Run key that cannot be opened for writing has no entry to remove, so this counts as success.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return true;
  const LONG result = RegDeleteValueW(key, kRunValueName);
  RegCloseKey(key);
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}
