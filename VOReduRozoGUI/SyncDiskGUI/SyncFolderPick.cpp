/*
 * Shows the shell's folder browser over owner and returns the chosen file-system folder's path, or
 * an empty string when the user cancels or no path results.
 */
#include "VOReduRozoGUI/SyncDiskGUI/SyncFolderPick.h"

#include <shlobj.h>

std::wstring PickFolderWithShell(HWND owner, const std::wstring& title) {
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX;
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
  if (!item) return std::wstring();
  wchar_t path[MAX_PATH] = {};
  const BOOL converted = SHGetPathFromIDListW(item, path);
  CoTaskMemFree(item);
  return converted ? std::wstring(path) : std::wstring();
}
