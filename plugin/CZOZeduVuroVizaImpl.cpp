#include "plugin/CZOZeduVuroVizaImpl.h"

#include "Util/ThisModule.h"
#include "plugin/LumoLauncher.h"

const CLSID CLSID_CZOZeduVuroVizaImpl = {0x04E0FED5, 0x6CE0, 0x4255, {0x8D, 0x9C, 0x13, 0xB8, 0x59, 0x0A, 0x53, 0xFF}};

namespace {

HINSTANCE g_plugin_module = nullptr;

// What slot 14 reports to the host, and slot 13.
constexpr LONG kSlot14First = 400;
constexpr LONG kSlot14Second = 600;
constexpr LONG kSlot13Value = 1;

}  // namespace

void SetPluginModule(HINSTANCE module) { g_plugin_module = module; }

HINSTANCE PluginModule() { return g_plugin_module ? g_plugin_module : ThisModule(); }

const utils::ComInterfaceEntry* CCZOZeduVuroVizaImpl::InterfaceTable() {
  using Self = CCZOZeduVuroVizaImpl;
  static const utils::ComInterfaceEntry kTable[] = {
      {&IID_IPlugin, &utils::ComCastVia<Self, CPluginImplBase, IPlugin>},
      {&IID_IDispatch, &utils::ComCastVia<Self, CPluginImplBase, IDispatch>},
      {&IID_IPluginList, &utils::ComCast<Self, IPluginList>},
      {&IID_IProvideClassInfo, &utils::ComCast<Self, IProvideClassInfo>},
      {nullptr, nullptr},
  };
  return kTable;
}

STDMETHODIMP CCZOZeduVuroVizaImpl::Slot08() { return S_OK; }

STDMETHODIMP CCZOZeduVuroVizaImpl::Slot09(LONG flag, LONG) {
  if (flag == 0) return S_OK;
  // The folder comes from the plug-in's own module, so a host that activates the plug-in
  // before slot 7 still starts the right program. A failed start changes nothing in the
  // answer: the host goes by the code (StartLumo logs the failure).
  lumo_jump::StartLumo(lumo_jump::LumoPathBeside(PluginModule()));
  Slot11();
  return kPluginHandedOver;
}

STDMETHODIMP CCZOZeduVuroVizaImpl::Slot10(LONG) { return S_OK; }

STDMETHODIMP CCZOZeduVuroVizaImpl::Slot11() {
  NotifyHostDone();
  return S_OK;
}

STDMETHODIMP CCZOZeduVuroVizaImpl::Slot12(LONG, void** out) {
  if (out && *out) *out = nullptr;
  return E_FAIL;
}

STDMETHODIMP CCZOZeduVuroVizaImpl::Slot13(LONG* out) {
  if (!out) return E_POINTER;
  *out = kSlot13Value;
  return S_OK;
}

STDMETHODIMP CCZOZeduVuroVizaImpl::Slot14(LONG* first, LONG* second) {
  if (!first || !second) return E_POINTER;
  *first = kSlot14First;
  *second = kSlot14Second;
  return S_OK;
}

STDMETHODIMP CCZOZeduVuroVizaImpl::Slot15(LONG) { return S_OK; }
STDMETHODIMP CCZOZeduVuroVizaImpl::Slot16(LONG, LONG) { return S_OK; }
STDMETHODIMP CCZOZeduVuroVizaImpl::Slot18() { return S_OK; }
STDMETHODIMP CCZOZeduVuroVizaImpl::Slot19(LONG, LONG) { return S_OK; }

STDMETHODIMP CCZOZeduVuroVizaImpl::Slot07(LONG, IPlugin** plugin) {
  if (!plugin) return E_POINTER;
  *plugin = static_cast<IPlugin*>(static_cast<CPluginImplBase*>(this));
  (*plugin)->AddRef();
  return S_OK;
}
