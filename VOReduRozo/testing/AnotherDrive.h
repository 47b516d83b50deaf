#pragma once

#include <windows.h>

#include <string>

// Under Wine, drive Z: shows the whole Unix file system, so a folder on C: has a second name on
// another drive letter: a move between the two names is a move to another drive for everything
// that goes by the letter (the engine, the shell), as a move to a second disk is on Windows.
// Empty when not under Wine or when Z: is missing. Any thread.
inline std::wstring PathOnAnotherDrive(const std::wstring& existing_folder) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  const auto unix_name =
      reinterpret_cast<UnixName>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                                         "wine_get_unix_file_name")));
  if (!unix_name || existing_folder.size() < 2 || existing_folder[1] != L':') return std::wstring();
  if (towupper(existing_folder[0]) == L'Z' || GetDriveTypeW(L"Z:\\") == DRIVE_NO_ROOT_DIR) return std::wstring();
  char* name = unix_name(existing_folder.c_str());
  if (!name) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
  std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, name, -1, &wide[0], length);
  HeapFree(GetProcessHeap(), 0, name);
  if (wide.empty() || wide[0] != L'/') return std::wstring();
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  // Wine names the path through the prefix's drive link ("...\dosdevices\c:\..."), a colon
  // no Windows path holds inside; the link leads to the prefix's "drive_c".
  const std::wstring link = L"\\dosdevices\\";
  const size_t at = wide.find(link);
  if (at != std::wstring::npos && wide.size() > at + link.size() + 1 && wide[at + link.size() + 1] == L':') {
    const wchar_t letter = towlower(wide[at + link.size()]);
    wide.replace(at, link.size() + 2, L"\\drive_" + std::wstring(1, letter));
  }
  return L"Z:" + wide;
}
