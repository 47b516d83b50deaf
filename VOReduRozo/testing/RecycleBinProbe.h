#pragma once

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <string>
#include <utility>
#include <vector>

#include "Util/StringUtil.h"

// What the Recycle Bin holds, as the shell lists it: each item's name and the folder it was deleted
// from. Under Wine that is the desktop's trash, which the test runner gives each program's prefix
// copy of its own (XDG_DATA_HOME); items of earlier tests of the same program stay in it.
inline std::vector<std::pair<std::wstring, std::wstring>> RecycleBinItems() {
  std::vector<std::pair<std::wstring, std::wstring>> found;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellFolder* desktop = nullptr;
  LPITEMIDLIST bin = nullptr;
  IShellFolder2* details = nullptr;
  IEnumIDList* items = nullptr;
  if (SUCCEEDED(SHGetDesktopFolder(&desktop)) && SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_BITBUCKET, &bin)) &&
      SUCCEEDED(desktop->BindToObject(bin, nullptr, IID_IShellFolder2, reinterpret_cast<void**>(&details))) &&
      details->EnumObjects(nullptr, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, &items) == S_OK) {
    LPITEMIDLIST item = nullptr;
    while (items->Next(1, &item, nullptr) == S_OK) {
      wchar_t column[2][MAX_PATH] = {};
      for (UINT i = 0; i < 2; ++i) {
        SHELLDETAILS detail = {};
        if (SUCCEEDED(details->GetDetailsOf(item, i, &detail))) StrRetToBufW(&detail.str, item, column[i], MAX_PATH);
      }
      found.emplace_back(column[0], column[1]);
      CoTaskMemFree(item);
    }
  }
  if (items) items->Release();
  if (details) details->Release();
  if (bin) CoTaskMemFree(bin);
  if (desktop) desktop->Release();
  if (SUCCEEDED(com)) CoUninitialize();
  return found;
}

// Whether the Recycle Bin holds an item `name` that was deleted from `folder`.
inline bool InRecycleBin(const std::wstring& name, const std::wstring& folder) {
  for (const auto& item : RecycleBinItems()) {
    if (name == item.first && EqualsIgnoreCase(folder, item.second) == 0) return true;
  }
  return false;
}
