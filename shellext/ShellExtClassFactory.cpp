/*
 * Maps a requested class id to a factory kind and hands out a class factory tied to the shared
 * extension state and that kind. The factory's CreateInstance builds a context-menu object for the
 * menu kind. For an overlay kind it builds an overlay object only after the shared state accepts
 * the calling thread as the overlay thread. FormatGuidForLog turns class and interface ids into
 * the text the log lines print.
 */
#include "shellext/ShellExtClassFactory.h"

#include "Util/StringFormat.h"
#include "Util/CriticalSectionLock.h"
#include "shellext/LumoContexMenuShellExt.h"
#include "shellext/LumoIconOverlayShellExt.h"
#include "shellext/ShellExtClassIds.h"
#include "shellext/ShellExtLog.h"
#include "shellext/ShellExtState.h"

namespace shellext {

namespace {

// Overlay ids map to their index in kOverlayClassIds, so kinds 0 to 2 equal the overlay kinds; the
// menu id maps to kFactoryContextMenu, which is 4 and lies outside the overlay range.
bool FactoryKindOf(REFCLSID clsid, uint32_t* kind) {
  for (uint32_t i = 0; i < kOverlayKindCount; ++i) {
    if (IsEqualCLSID(clsid, kOverlayClassIds[i])) {
      *kind = i;
      return true;
    }
  }
  if (IsEqualCLSID(clsid, CLSID_LumoContextMenu)) {
    *kind = kFactoryContextMenu;
    return true;
  }
  return false;
}

}  // namespace

std::wstring FormatGuidForLog(const GUID& guid) {
  wchar_t text[40] = {};
  // Only Data2 and Data3 get dashes, and the eight Data4 bytes run together, so the first overlay
  // id logs as 0ecae043-56d4-4f2e-9fff22a319e66968, which is 35 characters and fits the 40-char
  // buffer with its terminator.
  utils::SafeSnwprintf(text, 40, L"%08x-%04x-%04x-%02x%02x%02x%02x%02x%02x%02x%02x", unsigned(guid.Data1),
                       unsigned(guid.Data2), unsigned(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2],
                       guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

const utils::ComInterfaceEntry* CShellExtClassFactory::InterfaceTable() {
  // The table ends at the null entry, and IClassFactory is its only interface.
  static const utils::ComInterfaceEntry kTable[] = {
      {&IID_IClassFactory, &utils::ComCast<CShellExtClassFactory, IClassFactory>},
      {nullptr, nullptr},
  };
  return kTable;
}

STDMETHODIMP CShellExtClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  LogPrintfW(kLogSourceClassFactory, kLogModule, L"CShellExtClassFactory::CreateInstance riid=%s",
             FormatGuidForLog(riid).c_str());
  *out = nullptr;
  // *out is already cleared here, so a caller sees null after an aggregation refusal.
  if (outer) return CLASS_E_NOAGGREGATION;
  if (kind_ == kFactoryContextMenu) {
    return utils::TComObject<CLumoContexMenuShellExt>::CreateInstance(riid, out, state_);
  }
  // The menu branch above never asks this, so menus are made on any thread, while a false claim
  // refuses the overlay before any object exists.
  if (!state_.ClaimOverlayThread(GetCurrentThreadId())) return CLASS_E_CLASSNOTAVAILABLE;
  return utils::TComObject<CLumoIconOverlayShellExt>::CreateInstance(riid, out, state_, kind_);
}

STDMETHODIMP CShellExtClassFactory::LockServer(BOOL) { return E_NOTIMPL; }

HRESULT GetShellExtClassObject(CShellExtState& state, REFCLSID clsid, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  uint32_t kind = 0;
  if (!FactoryKindOf(clsid, &kind)) return CLASS_E_CLASSNOTAVAILABLE;
  if (kind == kFactoryContextMenu) {
    // The lock only guards reading the state's root, which is merely logged when empty; the
    // factory is made either way.
    CCriticalSectionLock hold(state.global_lock());
    if (state.root().empty()) LogPrintfW(kLogSourceClassFactory, kLogModule, L"Lumo.exe没有起来……");
  }
  // The factory keeps a reference to state, so the state must outlive every factory handed out.
  return utils::TComObjectNoLock<CShellExtClassFactory>::CreateInstance(riid, out, state, kind);
}

}  // namespace shellext
