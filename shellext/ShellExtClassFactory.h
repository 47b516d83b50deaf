#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "Util/ComObject.h"

// CShellExtClassFactory makes the extension's objects for Explorer: the three overlays (only
// on the one thread that made the first overlay) and the context menu. GetShellExtClassObject
// is DllGetClassObject without the link start-up. Any thread.
namespace shellext {

class CShellExtState;

// The factory kinds: the three overlay kinds, and the context menu.
enum ShellExtFactoryKind : uint32_t {
  kFactoryOverlayNormal = 0,
  kFactoryOverlaySynchronising = 1,
  kFactoryOverlayFailed = 2,
  kFactoryContextMenu = 4,
};

class CShellExtClassFactory : public utils::CComRootBase, public IClassFactory {
 public:
  static const utils::ComInterfaceEntry* InterfaceTable();

  // An overlay asked for on another thread than the first overlay's gets
  // CLASS_E_CLASSNOTAVAILABLE; aggregation is refused; an interface the new object lacks
  // destroys it and answers its E_NOINTERFACE.
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override;
  // Not supported: the module never unloads while Explorer runs.
  STDMETHODIMP LockServer(BOOL lock) override;

  uint32_t kind() const { return kind_; }

 protected:
  CShellExtClassFactory(CShellExtState& state, uint32_t kind) : state_(state), kind_(kind) {}

 private:
  CShellExtState& state_;
  const uint32_t kind_;
};

// A factory for `clsid` (CLASS_E_CLASSNOTAVAILABLE for a class the extension does not serve),
// asked for `riid`.
HRESULT GetShellExtClassObject(CShellExtState& state, REFCLSID clsid, REFIID riid, void** out);

// "%08x-%04x-%04x-%02x%02x%02x%02x%02x%02x%02x%02x", as the log shows class and interface ids.
std::wstring FormatGuidForLog(const GUID& guid);

}  // namespace shellext
