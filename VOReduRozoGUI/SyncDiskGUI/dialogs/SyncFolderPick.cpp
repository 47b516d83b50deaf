/*
 * Wraps the shell's folder browser and maps a picked folder to a sync folder. The folder is kept
 * as it is when its last component equals the account number, compared without case; otherwise two
 * components are appended to it, the second being the account number.
 */
#include "VOReduRozoGUI/SyncDiskGUI/dialogs/SyncFolderPick.h"

#include <shlobj.h>

#include "Util/FilePath.h"
#include "Util/StringUtil.h"

std::wstring PickFolderWithShell(HWND owner, const std::wstring& title) {
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX;
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
  if (!item) return std::wstring();
  wchar_t path[MAX_PATH] = {};
  const BOOL converted = SHGetPathFromIDListW(item, path);
  // The item list is freed before returning, whether or not the conversion to a path succeeded.
  CoTaskMemFree(item);
  return converted ? std::wstring(path) : std::wstring();
}

std::wstring SyncFolderForPick(const std::wstring& picked, const std::wstring& account_number) {
  const FilePath folder(picked);
  if (EqualsIgnoreCase(folder.BaseName().value(), account_number) == 0) return picked;
  return folder.Append(L"Lumo").Append(account_number).value();
}
