/*
 * Reveals a path in Explorer and creates or deletes a .lnk shortcut in the user's Send To folder.
 * ShowItemInFolder turns the path into an item ID list through the desktop folder, then opens that
 * item in Explorer with it selected. The two shortcut functions both build their file path with
 * GetSendToLinkPath, so for a given name they create and delete the same file. Each call that
 * needs COM initialises it through ScopedCom for that call alone.
 */
#include "VOReduRozoGUI/SyncDiskGUI/program/ExplorerShell.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "Util/ComPtr.h"
#include "Util/CoreLog.h"

const wchar_t kSendToShortcutName[] = L"我的Lumo";

namespace {

const uint32_t kLogModule = 24;

// COM for the scope of one call; uninitialised only when this initialisation succeeded.
class ScopedCom {
 public:
  // CoInitializeEx returns S_FALSE when the thread is already in the same apartment; SUCCEEDED
  // counts that as a success, so the matching CoUninitialize keeps the count balanced, while
  // RPC_E_CHANGED_MODE leaves the caller's apartment alone.
  explicit ScopedCom(DWORD model) : ok_(SUCCEEDED(CoInitializeEx(nullptr, model))) {}
  ~ScopedCom() {
    if (ok_) CoUninitialize();
  }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

}  // namespace

BOOL ShowItemInFolder(const std::wstring& path) {
  LogPrintfW(__FILE__, kLogModule, L"ShowItemInFolder %s", path.c_str());
  if (path.empty()) return 0;
  IShellFolder* desktop = nullptr;
  HRESULT hr = SHGetDesktopFolder(&desktop);
  if (FAILED(hr) || !desktop) {
    LogPrintfW(__FILE__, kLogModule, L"SHGetDesktopFolder Fail! %8x", GetLastError());
    return 0;
  }
  LPITEMIDLIST list = nullptr;
  // ParseDisplayName takes a writable buffer, hence the copy of the const path.
  std::wstring name = path;
  // Parsed relative to the desktop, so a full path resolves; a path that names nothing fails here
  // and returns FALSE.
  hr = desktop->ParseDisplayName(nullptr, nullptr, &name[0], nullptr, &list, nullptr);
  if (FAILED(hr) || !list) {
    LogPrintfW(__FILE__, kLogModule, L"ParseDisplayName Fail! hResult %8x Errorcode %8x", hr, GetLastError());
    desktop->Release();
    return 0;
  }
  {
    ScopedCom com(COINIT_MULTITHREADED);
    LPCITEMIDLIST items[] = {list};
    hr = SHOpenFolderAndSelectItems(list, 1, items, 0);
  }
  // The shell allocated the list with the COM task allocator, so it is freed with CoTaskMemFree
  // once the COM scope above has closed.
  CoTaskMemFree(list);
  desktop->Release();
  if (FAILED(hr)) {
    LogPrintfW(__FILE__, kLogModule, L"SHOpenFolderAndSelectItems Fail! hResult %8x Errorcode%8x", hr, GetLastError());
    return 0;
  }
  return 1;
}

std::wstring GetSendToLinkPath(const std::wstring& name) {
  wchar_t folder[MAX_PATH] = {};
  // CSIDL_FLAG_CREATE makes the folder when it is missing; a failed call or an empty result yields
  // an empty string, which both callers treat as "no folder".
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_SENDTO | CSIDL_FLAG_CREATE, nullptr, 0, folder)) || !folder[0]) {
    return std::wstring();
  }
  std::wstring path = folder;
  // For example "D:\SendTo" and the name "Box" give "D:\SendTo\Box.lnk".
  if (path.back() != L'\\') path += L'\\';
  return path + name + L".lnk";
}

BOOL CreateSendToShortcut(const std::wstring& target, const std::wstring& name, const std::wstring& icon_path,
                          std::wstring* link_path) {
  ScopedCom com(COINIT_APARTMENTTHREADED);
  const std::wstring path = GetSendToLinkPath(name);
  if (path.empty()) return 0;
  // The path is reported before anything is created, so the caller gets it even when saving fails.
  if (link_path) *link_path = path;
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))) ||
      !link) {
    return 0;
  }
  IPersistFile* file = nullptr;
  BOOL saved = 0;
  // The setters' results are not checked; only Save decides the result.
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) && file) {
    link->SetPath(target.c_str());
    link->SetWorkingDirectory(L"");
    link->SetIconLocation(icon_path.c_str(), 0);
    link->SetDescription(name.c_str());
    link->SetArguments(L"");
    link->SetHotkey(0);
    link->SetShowCmd(SW_SHOWMAXIMIZED);
    saved = SUCCEEDED(file->Save(path.c_str(), TRUE));
    file->Release();
  }
  link->Release();
  return saved;
}

BOOL DeleteSendToShortcut(const std::wstring& name) {
  const std::wstring path = GetSendToLinkPath(name);
  // An unknown folder or a missing file counts as done, so a second delete still returns TRUE.
  if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return 1;
  return DeleteFileW(path.c_str());
}
