/*
 * Writes and deletes the registry entries that let Explorer load the three overlays and the
 * context menu from one module path, under a root key the caller gives. RegisterShellExt first
 * reads the first overlay's server path to learn whether this path is already registered. It then
 * writes every overlay and the menu, stopping at the first failed write. It asks the refresh seam
 * to announce a new registration only when the path was not already there, and to load pending
 * overlays every time. UnregisterShellExt deletes the same keys and cached values one by one,
 * skipping any whose parent does not open, so it also runs on an empty root.
 */
#include "shellext/ShellExtRegistration.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "Util/RegistryValue.h"
#include "Util/ScopedWinHandle.h"
#include "Util/StringFormat.h"
#include "Util/StringUtil.h"
#include "shellext/ShellExtClassIds.h"
#include "shellext/ShellExtLog.h"

namespace shellext {

namespace {

constexpr wchar_t kClassesKey[] = L"SOFTWARE\\Classes\\CLSID";
constexpr wchar_t kOverlayIdentifiersKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellIconOverlayIdentifiers";
constexpr wchar_t kCachedKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Cached";
constexpr wchar_t kSoftwareKey[] = L"SOFTWARE";
constexpr wchar_t kOverlayIconsKeyName[] = L"LumoOverlays";
constexpr wchar_t kClassName[] = L"Lumo";
constexpr wchar_t kThreadingModel[] = L"Apartment";
// Where Explorer looks for the context-menu handlers of files and of folders; ours is "Lumo".
constexpr const wchar_t* kContextMenuHandlersKeys[] = {
    L"SOFTWARE\\Classes\\*\\shellex\\ContextMenuHandlers",
    L"SOFTWARE\\Classes\\Directory\\shellex\\ContextMenuHandlers",
};
constexpr wchar_t kContextMenuHandlerName[] = L"Lumo";

// ClassIdText gives the braced upper-case form, so the first overlay's key is
// SOFTWARE\Classes\CLSID\{0ECAE043-56D4-4F2E-9FFF-22A319E66968}.
std::wstring ClassKey(const CLSID& clsid) { return std::wstring(kClassesKey) + L"\\" + ClassIdText(clsid); }
std::wstring ServerKey(const CLSID& clsid) { return ClassKey(clsid) + L"\\InProcServer32"; }

// The shell's cache of which extensions it has approved: one value per interface it loads
// the class as (IShellIconOverlayIdentifier's two ids).
std::wstring CachedValueName(const CLSID& clsid, const wchar_t* interface_id) {
  // The braced class id, the interface id and the fixed suffix are joined by single spaces, so the
  // first overlay's first name is "{0ECAE043-56D4-4F2E-9FFF-22A319E66968}
  // {000214e6-0000-0000-c000-000000000046} 0x401".
  return ClassIdText(clsid) + L" " + interface_id + L" 0x401";
}
constexpr const wchar_t* kCachedInterfaceIds[] = {L"{000214e6-0000-0000-c000-000000000046}",
                                                  L"{000214e8-0000-0000-c000-000000000046}"};

// Every key and value of one overlay kind.
bool RegisterOverlay(HKEY root, uint32_t kind, const std::wstring& module_path, const std::wstring& folder) {
  // kind indexes both tables, so callers must keep it below kOverlayKindCount.
  const CLSID& clsid = kOverlayClassIds[kind];
  const OverlayRegistration& row = kOverlayRegistrations[kind];
  // The module's folder plus the row's relative file; for C:\Lumo and res\NormalIcon.ico this
  // gives C:\Lumo\res\NormalIcon.ico.
  const std::wstring icon_path = folder + L"\\" + row.icon_file;
  // && stops at the first failed write and leaves the earlier values in place; both cached values
  // are the DWORD 1.
  return WriteRegistryString(root, ClassKey(clsid), nullptr, kClassName) &&
         WriteRegistryString(root, ServerKey(clsid), nullptr, module_path) &&
         WriteRegistryString(root, ServerKey(clsid), L"ThreadingModel", kThreadingModel) &&
         WriteRegistryString(root, std::wstring(kOverlayIdentifiersKey) + L"\\" + row.identifier, nullptr,
                             ClassIdText(clsid)) &&
         WriteRegistryString(root, kOverlayIconsKey, row.icon_value, icon_path) &&
         WriteRegistryDword(root, kCachedKey, CachedValueName(clsid, kCachedInterfaceIds[0]).c_str(), 1) &&
         WriteRegistryDword(root, kCachedKey, CachedValueName(clsid, kCachedInterfaceIds[1]).c_str(), 1);
}

// The context-menu class and the entries that name it for files and for folders.
bool RegisterContextMenu(HKEY root, const std::wstring& module_path) {
  const CLSID& clsid = CLSID_LumoContextMenu;
  // A failed write of the class key stops before any handler entry names the class.
  if (!WriteRegistryString(root, ClassKey(clsid), nullptr, kClassName) ||
      !WriteRegistryString(root, ServerKey(clsid), nullptr, module_path) ||
      !WriteRegistryString(root, ServerKey(clsid), L"ThreadingModel", kThreadingModel)) {
    return false;
  }
  // Both the all-files key and the Directory key get a Lumo subkey whose default value is the
  // menu's braced class id.
  for (const wchar_t* handlers : kContextMenuHandlersKeys) {
    if (!WriteRegistryString(root, std::wstring(handlers) + L"\\" + kContextMenuHandlerName, nullptr,
                             ClassIdText(clsid))) {
      return false;
    }
  }
  return true;
}

// Deletes `name` below `parent` with everything in it; a parent that does not open skips it.
void DeleteTreeBelow(HKEY root, const wchar_t* parent, const std::wstring& name, const std::wstring& logged_name) {
  ScopedRegKey key;
  // A parent that does not open returns quietly, which lets unregistering an empty root still
  // succeed; the delete's own result is not checked, and the line is logged either way.
  if (RegOpenKeyExW(root, parent, 0, KEY_READ | KEY_WRITE, key.receive()) != ERROR_SUCCESS) return;
  RegDeleteTreeW(key.get(), name.c_str());
  LogPrintfW(kLogSourceShellExt, kLogModule, L"DeleteSubKey %s", logged_name.c_str());
}

}  // namespace

void CShellRegistrationRefresh::OnNewRegistration() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

void CShellRegistrationRefresh::LoadNonloadedIconOverlayIdentifiers() { SHLoadNonloadedIconOverlayIdentifiers(); }

std::wstring ClassIdText(const CLSID& clsid) {
  wchar_t text[40] = {};
  // 40 wide chars hold the 38-character braced form plus its terminator.
  StringFromGUID2(clsid, text, 40);
  return text;
}

HRESULT RegisterShellExt(HKEY root, const std::wstring& module_path, IShellRegistrationRefresh& refresh) {
  LogPrintfW(kLogSourceShellExt, kLogModule, L"DllModulePath: %s", module_path.c_str());

  bool already_registered = false;
  ScopedRegKey server;
  // Only the first overlay's InProcServer32 default value decides whether this path counts as
  // already registered; a key that does not open leaves already_registered false.
  if (RegOpenKeyExW(root, ServerKey(kOverlayClassIds[0]).c_str(), 0, KEY_READ, server.receive()) == ERROR_SUCCESS) {
    std::wstring registered;
    ReadRegistryString(server.get(), L"", L"", 0, &registered);  // unreadable counts as empty
    // A result of 0 counts as the same path, so a path that differs only in case is treated as
    // already registered, as the lower-case re-registration test shows.
    if (EqualsIgnoreCase(registered, module_path) == 0) {
      LogPrintfW(kLogSourceShellExt, kLogModule, L"Aleady registered!");
      already_registered = true;
    } else {
      LogPrintfW(kLogSourceShellExt, kLogModule, L"Register other version! %s %s", registered.c_str(),
                 module_path.c_str());
    }
  }
  server.Close();

  const size_t last_separator = module_path.rfind(L'\\');
  // A bare file name has no folder to build icon paths from, so this returns S_FALSE before any
  // key is written or the refresh seam is called.
  if (last_separator == std::wstring::npos) return S_FALSE;
  const std::wstring folder = module_path.substr(0, last_separator);

  ScopedRegKey identifiers;
  // If the identifiers key cannot be created or opened for writing, nothing has been written yet
  // and the call answers E_ACCESSDENIED.
  if (RegCreateKeyExW(root, kOverlayIdentifiersKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                      identifiers.receive(), nullptr) != ERROR_SUCCESS) {
    return E_ACCESSDENIED;
  }
  identifiers.Close();
  for (uint32_t kind = 0; kind < kOverlayKindCount; ++kind) {
    // A failed overlay or menu write returns E_ACCESSDENIED at once, without any refresh call;
    // keys already written stay.
    if (!RegisterOverlay(root, kind, module_path, folder)) return E_ACCESSDENIED;
  }
  if (!RegisterContextMenu(root, module_path)) return E_ACCESSDENIED;

  // A same-path re-registration skips this block and only reaches
  // LoadNonloadedIconOverlayIdentifiers; a first or different-path registration calls both, new
  // before load.
  if (!already_registered) {
    LogPrintfW(kLogSourceShellExt, kLogModule, L"Vista以下系统");
    refresh.OnNewRegistration();
    LogPrintfW(kLogSourceShellExt, kLogModule, L"Vista以上系统");
  }
  refresh.LoadNonloadedIconOverlayIdentifiers();
  return S_OK;
}

HRESULT UnregisterShellExt(HKEY root) {
  for (uint32_t kind = 0; kind < kOverlayKindCount; ++kind) {
    const CLSID& clsid = kOverlayClassIds[kind];
    const OverlayRegistration& row = kOverlayRegistrations[kind];
    // Deleting the class key as a tree also removes its InProcServer32 subkey.
    DeleteTreeBelow(root, kClassesKey, ClassIdText(clsid), ClassIdText(clsid));
    DeleteTreeBelow(root, kOverlayIdentifiersKey, row.identifier, row.identifier);
    // The LumoOverlays key is shared by all three kinds, so the first pass removes it and later
    // passes find it gone.
    DeleteTreeBelow(root, kSoftwareKey, kOverlayIconsKeyName, kOverlayIconsKeyName);

    ScopedRegKey cached;
    // Without a Cached key this kind has no values left to remove, so the loop moves on to the
    // next kind.
    if (RegOpenKeyExW(root, kCachedKey, 0, KEY_READ | KEY_WRITE, cached.receive()) != ERROR_SUCCESS) continue;
    for (const wchar_t* interface_id : kCachedInterfaceIds) {
      const std::wstring name = CachedValueName(clsid, interface_id);
      // Only this extension's named values are deleted; other values under the shared Cached key
      // stay, as the test checks.
      RegDeleteValueW(cached.get(), name.c_str());
      LogPrintfW(kLogSourceShellExt, kLogModule, L"DeleteSubKey %s", name.c_str());
    }
  }
  for (const wchar_t* handlers : kContextMenuHandlersKeys) {
    DeleteTreeBelow(root, handlers, kContextMenuHandlerName, kContextMenuHandlerName);
  }
  const std::wstring menu_class = ClassIdText(CLSID_LumoContextMenu);
  DeleteTreeBelow(root, kClassesKey, menu_class, menu_class);
  // Answers S_OK whatever was found or deleted.
  return S_OK;
}

}  // namespace shellext
