/*
 * Adds one entry with a submenu to Explorer's context menu for selected files, and copies those
 * files into the sync root held by the shared state. Initialize reads the data object's CF_HDROP
 * list into a sorted set. QueryContextMenu inserts items whose ids start at first_id.
 * InvokeCommand checks every name's length, then hands the whole set to a single SHFileOperationW
 * copy. The object adds itself to the state's registry when made and removes itself when
 * destroyed, and it owns the item's bitmap.
 */
#include "shellext/LumoContexMenuShellExt.h"

#include <shellapi.h>
#include <shlguid.h>

#include <vector>

#include "Util/ThisModule.h"
#include "shellext/ShellExtLog.h"
#include "shellext/ShellExtState.h"

namespace shellext {

const wchar_t kCopyCommandHelpText[] = L"添加文件到Lumo中";

namespace {

constexpr wchar_t kMenuItemText[] = L"Lumo";
constexpr wchar_t kSubmenuItemText[] = L"发送到";

// A list of paths as SHFileOperationW takes it: each one NUL-terminated, and one more NUL.
std::wstring DoubleNullList(const std::set<std::wstring>& paths) {
  // For {C:\a, C:\b} the list is C:\a, NUL, C:\b, NUL, then one more NUL. Files follow the set's
  // sorted order.
  std::wstring list;
  for (const std::wstring& path : paths) {
    list += path;
    list.push_back(L'\0');
  }
  list.push_back(L'\0');
  return list;  // c_str() adds the terminator of an empty list
}

// Copies a menu text into the buffer GetCommandString was given: at most capacity - 1
// characters and a terminator, in the ANSI code page unless the caller asked for Unicode.
HRESULT CopyCommandText(const wchar_t* text, bool unicode, CHAR* buffer, UINT capacity) {
  if (unicode) {
    // Here buffer is taken as wide and capacity as characters: capacity 3 gives two characters and
    // a terminator.
    lstrcpynW(reinterpret_cast<LPWSTR>(buffer), text, int(capacity));
    return S_OK;
  }
  // The first call sizes the conversion, including the terminator (length -1). The second fills a
  // buffer of that size, and lstrcpynA then cuts it by bytes: capacity 4 gives three bytes and a
  // terminator.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return E_FAIL;
  std::vector<char> ansi(size_t(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, ansi.data(), bytes, nullptr, nullptr);
  lstrcpynA(buffer, ansi.data(), int(capacity));
  return S_OK;
}

}  // namespace

const utils::ComInterfaceEntry* CLumoContexMenuShellExt::InterfaceTable() {
  static const utils::ComInterfaceEntry kTable[] = {
      {&IID_IShellExtInit, &utils::ComCast<CLumoContexMenuShellExt, IShellExtInit>},
      {&IID_IContextMenu, &utils::ComCast<CLumoContexMenuShellExt, IContextMenu3>},
      {&IID_IContextMenu2, &utils::ComCast<CLumoContexMenuShellExt, IContextMenu3>},
      {&IID_IContextMenu3, &utils::ComCast<CLumoContexMenuShellExt, IContextMenu3>},
      {nullptr, nullptr},
  };
  return kTable;
}

CLumoContexMenuShellExt::CLumoContexMenuShellExt(CShellExtState& state) : state_(state) {
  bitmap_ = LoadBitmapW(ThisModule(), MAKEINTRESOURCEW(kMenuBitmapResource));
  // A failed load is only logged. A null bitmap_ leaves the item without a picture.
  LogPrintfW(kLogSourceShellExt, kLogModule, L"LoadBitmap errorcode: %d", bitmap_ ? 0 : int(GetLastError()));
  // Paired with Remove in the destructor, so the object stays registered for its whole life.
  state_.registry().AddContextMenu(this);
  LogPrintfW(kLogSourceShellExt, kLogModule, L"CLumoContexMenuShellExt");
}

CLumoContexMenuShellExt::~CLumoContexMenuShellExt() {
  if (bitmap_) DeleteObject(bitmap_);
  state_.registry().Remove(this);
  LogPrintfW(kLogSourceShellExt, kLogModule, L"~CLumoContexMenuShellExt()");
}

// The class is made only through TComObject, so deleting the wrapper destroys this object.
void CLumoContexMenuShellExt::DestroyNow() { delete static_cast<utils::TComObject<CLumoContexMenuShellExt>*>(this); }

STDMETHODIMP CLumoContexMenuShellExt::Initialize(PCIDLIST_ABSOLUTE, IDataObject* data, HKEY) {
  if (!data) return E_INVALIDARG;
  FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium = {};
  // Only an HGLOBAL CF_HDROP is asked for. A data object without one gives E_INVALIDARG.
  if (FAILED(data->GetData(&format, &medium))) return E_INVALIDARG;
  auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal));
  if (!drop) {
    ReleaseStgMedium(&medium);
    return E_INVALIDARG;
  }
  HRESULT hr = S_OK;
  // Index 0xFFFFFFFF asks for the number of files rather than a name.
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  if (count == 0) {
    hr = E_INVALIDARG;
  } else {
    // Cleared only once the count is known to be nonzero, so an empty drop keeps the previous
    // selection. A failure partway leaves the names read before it.
    selection_.clear();
    for (UINT i = 0; i < count; ++i) {
      // Each name at its full length: a cut name would copy some other file, or none.
      const UINT length = DragQueryFileW(drop, i, nullptr, 0);
      if (length >= MAX_PATH) {
        // The shell's file copy takes no longer name (and kills the thread on some systems).
        LogPrintfW(kLogSourceShellExt, kLogModule, L"A selected name of %u characters is too long to copy", length);
        hr = E_INVALIDARG;
        break;
      }
      // The sizing call's length excludes the terminator, so the buffer gets one more character.
      // For example, length 10 needs 11, and the resize below drops the terminator. An empty name,
      // or a second read of another length, is refused.
      std::wstring name(size_t(length) + 1, L'\0');
      if (length == 0 || DragQueryFileW(drop, i, &name[0], length + 1) != length) {
        hr = E_INVALIDARG;
        break;
      }
      name.resize(length);
      // A set, so a name given twice is kept once.
      selection_.insert(name);
    }
  }
  // Reached on every path after the lock succeeded, including the refusals inside the loop.
  GlobalUnlock(medium.hGlobal);
  ReleaseStgMedium(&medium);
  return hr;
}

STDMETHODIMP CLumoContexMenuShellExt::QueryContextMenu(HMENU menu, UINT index, UINT first_id, UINT last_id,
                                                       UINT flags) {
  if (!menu) return E_INVALIDARG;
  // Default-only requests get no items and use no ids.
  if (flags & CMF_DEFAULTONLY) return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
  LogPrintfW(kLogSourceShellExt, kLogModule, L"QueryContextMenu");
  // Our ids are first_id .. first_id + 2, and Explorer lent us first_id .. last_id (inclusive):
  // an id past it belongs to another handler, and past 0xFFFF a menu cannot hold it.
  if (last_id < first_id || last_id - first_id < kMenuCommandCount - 1 || last_id > 0xFFFF) {
    LogPrintfW(kLogSourceShellExt, kLogModule, L"QueryContextMenu: ids %u..%u leave no room for ours", first_id,
               last_id);
    return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
  }
  // A failed separator is only logged, and the entry is still tried.
  if (!InsertMenuW(menu, index, MF_SEPARATOR | MF_BYPOSITION, 0, nullptr)) {
    LogPrintfW(kLogSourceShellExt, kLogModule, L"InsertMenu MF_SEPARATOR|MF_BYPOSITION failed.ErrorCode %d",
               int(GetLastError()));
  }

  HMENU submenu = CreatePopupMenu();
  MENUITEMINFOW sub_item = {};
  sub_item.cbSize = sizeof(sub_item);
  sub_item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
  sub_item.fType = MFT_STRING;
  // The submenu item and its parent item both carry first_id + 2, the one offset InvokeCommand
  // accepts.
  sub_item.wID = first_id + kCopyToSyncRootCommand;
  sub_item.dwTypeData = const_cast<LPWSTR>(kSubmenuItemText);
  if (!submenu || !InsertMenuItemW(submenu, 0, TRUE, &sub_item)) {
    LogPrintfW(kLogSourceShellExt, kLogModule, L"Create SubMenu Failed! ErrorCode:%d", int(GetLastError()));
  }

  MENUITEMINFOW item = {};
  item.cbSize = sizeof(item);
  item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_SUBMENU | MIIM_BITMAP;
  item.fType = MFT_STRING;
  item.wID = first_id + kCopyToSyncRootCommand;
  item.hSubMenu = submenu;
  item.dwTypeData = const_cast<LPWSTR>(kMenuItemText);
  item.hbmpItem = bitmap_;
  // Goes right after the separator, so the two separators surround it: three items in all.
  if (!InsertMenuItemW(menu, index + 1, TRUE, &item)) {
    LogPrintfW(kLogSourceShellExt, kLogModule, L"InsertMenuItem SubMenu Failed! ErrorCode: %d", int(GetLastError()));
    if (submenu) DestroyMenu(submenu);  // the menu did not take it
  }

  // The result is not checked. The answer claims three ids whichever inserts succeeded.
  InsertMenuW(menu, index + 2, MF_SEPARATOR | MF_BYPOSITION, 0, nullptr);
  return MAKE_HRESULT(SEVERITY_SUCCESS, 0, kMenuCommandCount);
}

STDMETHODIMP CLumoContexMenuShellExt::InvokeCommand(CMINVOKECOMMANDINFO* info) {
  // Only a numeric verb equal to offset 2 passes. A string verb such as "copy", or any other
  // offset, is E_INVALIDARG.
  if (!info || !IS_INTRESOURCE(info->lpVerb) || LOWORD(reinterpret_cast<UINT_PTR>(info->lpVerb)) != kCopyToSyncRootCommand) {
    return E_INVALIDARG;
  }
  const std::wstring root = state_.root();
  LogPrintfW(kLogSourceShellExt, kLogModule, L"rootdir:%s dirPath:%s", root.c_str(), root.c_str());
  // An empty selection succeeds without copying, even with no root.
  if (selection_.empty()) return S_OK;
  if (root.empty()) {
    // No program linked: there is no sync folder to copy into.
    LogPrintfW(kLogSourceShellExt, kLogModule, L"Lumo.exe没有起来……");
    return E_FAIL;
  }
  for (const std::wstring& path : selection_) {
    // Where the copy lands must fit the shell's file copy too.
    const size_t slash = path.find_last_of(L"\\/");
    const size_t leaf = slash == std::wstring::npos ? path.size() : path.size() - slash - 1;
    // Root C:\S (4 characters) and C:\x\file.txt give a leaf of 8, and 4 + 1 + 8 = 13 passes. One
    // name too long refuses the whole batch before anything is copied.
    if (root.size() + 1 + leaf >= MAX_PATH) {
      LogPrintfW(kLogSourceShellExt, kLogModule, L"FilePaht:%s is too long a name in %s", path.c_str(), root.c_str());
      return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    }
  }
  const std::wstring from = DoubleNullList(selection_);
  // The destination is the root folder alone, so FO_COPY puts each source into it under its own
  // name.
  const std::wstring to = DoubleNullList({root});
  SHFILEOPSTRUCTW operation = {};
  operation.wFunc = FO_COPY;
  operation.pFrom = from.c_str();
  operation.pTo = to.c_str();
  // No silencing flags, so the shell may show its own progress, conflict or error dialogs.
  operation.fFlags = FOF_ALLOWUNDO;
  const int result = SHFileOperationW(&operation);
  for (const std::wstring& path : selection_) {
    LogPrintfW(kLogSourceShellExt, kLogModule, L"FilePaht:%s dirPath:%s Code %d", path.c_str(), root.c_str(), result);
  }
  // A nonzero result becomes E_FAIL. An abort the shell reports only through fAnyOperationsAborted
  // becomes ERROR_CANCELLED.
  if (result != 0) return E_FAIL;
  if (operation.fAnyOperationsAborted) return HRESULT_FROM_WIN32(ERROR_CANCELLED);
  return S_OK;
}

STDMETHODIMP CLumoContexMenuShellExt::GetCommandString(UINT_PTR command, UINT type, UINT*, CHAR* name, UINT capacity) {
  // The command is compared as an offset from first_id, not as a menu id.
  const bool ours = command == kCopyToSyncRootCommand;
  switch (type) {
    case GCS_VALIDATEA:
    case GCS_VALIDATEW:
      return ours ? S_OK : S_FALSE;
    case GCS_HELPTEXTA:
    case GCS_HELPTEXTW:
      // Help text needs somewhere to go: a null buffer or zero capacity is refused before anything
      // is written.
      if (!ours || !name || capacity == 0) return E_INVALIDARG;
      return CopyCommandText(kCopyCommandHelpText, type == GCS_HELPTEXTW, name, capacity);
    default:
      // GCS_VERBA / GCS_VERBW: the command has no verb to be invoked by.
      return E_NOTIMPL;
  }
}

STDMETHODIMP CLumoContexMenuShellExt::HandleMenuMsg(UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  // HandleMenuMsg2 does nothing and succeeds, and its result is dropped.
  return HandleMenuMsg2(message, wparam, lparam, &result);
}

STDMETHODIMP CLumoContexMenuShellExt::HandleMenuMsg2(UINT, WPARAM, LPARAM, LRESULT*) { return S_OK; }

}  // namespace shellext
