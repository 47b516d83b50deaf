#include "shellext/LumoIconOverlayShellExt.h"

#include <shlguid.h>

#include "Util/FilePath.h"
#include "Util/RegistryValue.h"
#include "Util/StringUtil.h"
#include "Util/CriticalSectionLock.h"
#include "shellext/ShellExtLog.h"
#include "shellext/ShellExtState.h"
#include "shellext/ShellItemPath.h"

namespace shellext {

namespace {

// The hidden folder where downloads wait before they are moved into place.
constexpr wchar_t kCacheFolderName[] = L".Lumo.cache";
// The icon index Explorer is given; it reads the whole file (ISIOI_ICONFILE without an index).
constexpr int kOverlayIconIndex = 6;
// GetPriority's answer for an overlay of no known kind.
constexpr int kUnknownKindPriority = 100;

// The priority each kind answers: the failed overlay wins over the synchronising one, which
// wins over the normal one.
bool PriorityOf(uint32_t kind, uint32_t* priority) {
  switch (kind) {
    case kOverlayNormal: *priority = 2; return true;
    case kOverlaySynchronising: *priority = 1; return true;
    case kOverlayFailed: *priority = 0; return true;
    default: return false;
  }
}

bool IsRoot(const std::wstring& root, const std::wstring& item) { return EqualsIgnoreCase(root, item) == 0; }

// The root itself or anything below it. A root shorter than "C:\" only matches itself.
bool IsRootOrInside(const std::wstring& root, const std::wstring& item) {
  if (root.empty()) return false;
  if (root.size() >= 3 && FilePath(root).IsParent(FilePath(item))) return true;
  return IsRoot(root, item);
}

}  // namespace

const utils::ComInterfaceEntry* CLumoIconOverlayShellExt::InterfaceTable() {
  static const utils::ComInterfaceEntry kTable[] = {
      {&IID_IShellIconOverlayIdentifier, &utils::ComCast<CLumoIconOverlayShellExt, IShellIconOverlayIdentifier>},
      {nullptr, nullptr},
  };
  return kTable;
}

HRESULT CLumoIconOverlayShellExt::InternalQueryInterface(void* object, const utils::ComInterfaceEntry* table,
                                                         REFIID riid, void** out) {
  LogPrintfW(kLogSourceShellExt, kLogModule, L"Enter Function %s ---%d", L"CLumoIconOverlayShellExt::QueryInterface",
             __LINE__);
  const HRESULT hr = utils::CComRootBase::InternalQueryInterface(object, table, riid, out);
  LogPrintfW(kLogSourceShellExt, kLogModule, L"Leave Function %s ---%d", L"CLumoIconOverlayShellExt::QueryInterface",
             __LINE__);
  return hr;
}

CLumoIconOverlayShellExt::CLumoIconOverlayShellExt(CShellExtState& state, uint32_t kind)
    : state_(state), kind_(kind) {
  LogPrintfW(kLogSourceShellExt, kLogModule, L"Enter Function %s ---%d",
             L"CLumoIconOverlayShellExt::CLumoIconOverlayShellExt", __LINE__);
  state_.registry().AddOverlay(this);
  LogPrintfW(kLogSourceShellExt, kLogModule, L"Leave Function %s ---%d",
             L"CLumoIconOverlayShellExt::CLumoIconOverlayShellExt", __LINE__);
}

CLumoIconOverlayShellExt::~CLumoIconOverlayShellExt() {
  LogPrintfW(kLogSourceShellExt, kLogModule, L"~CLumoIconOverlayShellExt()");
  state_.registry().Remove(this);
}

void CLumoIconOverlayShellExt::DestroyNow() { delete static_cast<utils::TComObject<CLumoIconOverlayShellExt>*>(this); }

STDMETHODIMP CLumoIconOverlayShellExt::GetClassID(CLSID* class_id) { return class_id ? S_OK : E_POINTER; }
STDMETHODIMP CLumoIconOverlayShellExt::IsDirty() { return S_OK; }
STDMETHODIMP CLumoIconOverlayShellExt::Load(LPCOLESTR, DWORD) { return S_OK; }
STDMETHODIMP CLumoIconOverlayShellExt::Save(LPCOLESTR, BOOL) { return S_OK; }
STDMETHODIMP CLumoIconOverlayShellExt::SaveCompleted(LPCOLESTR) { return S_OK; }
STDMETHODIMP CLumoIconOverlayShellExt::GetCurFile(LPOLESTR*) { return S_OK; }

STDMETHODIMP CLumoIconOverlayShellExt::GetPriority(int* priority) {
  if (!priority) return E_POINTER;
  uint32_t p = 0;
  if (!PriorityOf(kind_, &p)) {
    *priority = kUnknownKindPriority;
    return S_FALSE;
  }
  state_.registry().SetPriorityOwner(p, this);
  priority_ = p;
  *priority = int(p);
  return S_OK;
}

STDMETHODIMP CLumoIconOverlayShellExt::GetOverlayInfo(LPWSTR icon_file, int capacity, int* index, DWORD* flags) {
  if (!icon_file || !index || !flags) return E_POINTER;
  if (capacity < 1) return E_INVALIDARG;
  icon_file[0] = L'\0';
  *index = 0;
  *flags = 0;
  if (icon_path_.empty() && kind_ < kOverlayKindCount) {
    std::wstring path;
    if (ReadRegistryString(state_.overlay_icons_root(), kOverlayIconsKey, kOverlayRegistrations[kind_].icon_value, 0,
                           &path)) {
      icon_path_ = path;
    }
  }
  if (icon_path_.empty()) return S_FALSE;  // asked again next time
  if (icon_path_.size() >= size_t(capacity)) return E_INVALIDARG;
  icon_path_.copy(icon_file, icon_path_.size());
  icon_file[icon_path_.size()] = L'\0';
  *index = kOverlayIconIndex;
  *flags = ISIOI_ICONFILE;
  return S_OK;
}

STDMETHODIMP CLumoIconOverlayShellExt::IsMemberOf(LPCWSTR path, DWORD attributes) {
  // The cheap answers first: Explorer asks for every item it draws.
  if (!state_.sync_active() || path == nullptr) return S_FALSE;
  const std::wstring root = state_.root();
  // "C:\Sync\..\Other" is no item of "C:\Sync": compared in its canonical form only.
  std::wstring item;
  if (!CanonicalShellItemPath(path, &item) || !IsRootOrInside(root, item)) return S_FALSE;
  CCriticalSectionLock hold(state_.registry().lock());
  return Claims(item, attributes, root) ? S_OK : S_FALSE;
}

bool CLumoIconOverlayShellExt::Claims(const std::wstring& item, DWORD attributes, const std::wstring& root) {
  if (kind_ >= kOverlayKindCount) return false;
  // An overlay with a lower priority number that claims the item takes it.
  if (state_.registry().AnyLowerPriorityClaims(priority_, [&](CLumoIconOverlayShellExt& other) {
        return other.Claims(item, attributes, root);
      })) {
    return false;
  }
  const FilePath cache = FilePath(root).Append(kCacheFolderName);
  if (cache.IsParent(FilePath(item)) || EqualsIgnoreCase(cache.value(), item) == 0) return false;
  LogPrintfW(kLogSourceShellExt, kLogModule, L"pwszPath=%ws Addtributes=%d", item.c_str(), int(attributes));

  if (kind_ == kOverlayNormal) return true;  // the root or inside it, claimed by no other overlay
  const std::set<std::wstring>& states = state_.registry().states(kind_);
  const std::wstring lower = ToLowerCase(item);
  if (states.count(lower) != 0 || HasStateBelow(states, lower)) return true;
  return IsRoot(root, item) && !states.empty();
}

bool CLumoIconOverlayShellExt::HasStateBelow(const std::set<std::wstring>& states, const std::wstring& lower_item) {
  // Paths below the item begin with its text (the program and Explorer both write '\'), so
  // only the set's entries from that prefix on need the component test.
  const FilePath folder(lower_item);
  const std::wstring prefix = folder.StripTrailingSeparators().value();
  for (auto it = states.lower_bound(prefix); it != states.end() && it->compare(0, prefix.size(), prefix) == 0;
       ++it) {
    if (folder.IsParent(FilePath(*it))) return true;
  }
  return false;
}

}  // namespace shellext
