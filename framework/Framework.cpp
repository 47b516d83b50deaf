#include "framework/Framework.h"

#include <objbase.h>

#include <string>

#include "Util/ComClassFactory.h"
#include "Util/StringFormat.h"
#include "framework/FrameworkRecord.h"
#include "framework/PluginRegistry.h"
#include "framework/ZRMsg.h"

namespace {

IUnknown* AsUnknown(CFWServices* services) { return static_cast<IFWIcon*>(services); }

}  // namespace

const utils::ComInterfaceEntry* CFramework::InterfaceTable() {
  using utils::ComCast;
  static const utils::ComInterfaceEntry kTable[] = {
      {&IID_IFramework, &ComCast<CFramework, IFramework>},
      {&IID_IDispatch, &ComCast<CFramework, IDispatch>},
      {&IID_IProvideClassInfo, &ComCast<CFramework, IProvideClassInfo>},
      {nullptr, nullptr},
  };
  return kTable;
}

void CFramework::FinalRelease() {
  // The timer service holds this object by raw pointer.
  CTimerService::Instance().EraseTimerCallback(this, kUnloadTimerId);
  EmptyUnloadQueue();
  ReleaseServices();
}

HRESULT CFramework::QueryService(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!services_) return E_NOTIMPL;
  if (!IsEqualIID(iid, IID_IFWIcon) && !IsEqualIID(iid, IID_IFWTab) && !IsEqualIID(iid, IID_IFWStatusBar) &&
      !IsEqualIID(iid, IID_IFWCommonService)) {
    return E_NOTIMPL;
  }
  return AsUnknown(services_)->QueryInterface(iid, out);
}

HRESULT CFramework::GetVersion(wchar_t* buffer, LONG length) {
  if (!buffer) return E_POINTER;
  utils::CopyWideTruncated(buffer, L"1.0", length);
  return S_OK;
}

HRESULT CFramework::RequestUnload(IUnknown* plugin) {
  if (!plugin) return E_POINTER;
  plugin->AddRef();
  unload_queue_.push_back(plugin);
  CTimerService::Instance().SetTimeout(kUnloadDelayMs, this, kUnloadTimerId);
  return S_OK;
}

HRESULT CFramework::GetOwner(DWORD* out) {
  if (!out) return E_POINTER;
  *out = GetFrameworkRecord().owner;
  return S_OK;
}

HRESULT CFramework::Notify(LONG first, LONG second) {
  IZRMsg* bus = nullptr;
  if (FAILED(GetZRMsg(&bus))) return S_OK;
  FWNotifyRecord record = {first, second};
  bus->SendMsg(kFWMsgNotify, reinterpret_cast<LPARAM>(&record), TRUE);
  bus->Release();
  return S_OK;
}

HRESULT CFramework::Init() {
  if (!services_) {
    const HRESULT hr = CreateFWServices(&services_);
    if (FAILED(hr)) return hr;
  }
  IZRMsg* bus = nullptr;
  if (SUCCEEDED(GetZRMsg(&bus))) {
    bus->AddContextHandler(services_, kFWMsgCommonService, &CFWServices::CommonServiceHandler);
    bus->Release();
  }
  return S_OK;
}

HRESULT CFramework::Uninit() {
  if (CPluginRegistry* registry = GetFrameworkRecord().registry) registry->Clear();
  CTimerService::Instance().EraseTimerCallback(this, kUnloadTimerId);
  EmptyUnloadQueue();
  ReleaseServices();
  return S_OK;
}

void CFramework::ReleaseServices() {
  if (!services_) return;
  IZRMsg* bus = nullptr;
  if (SUCCEEDED(GetZRMsg(&bus))) {
    bus->RemoveContextHandler(services_, kFWMsgCommonService, &CFWServices::CommonServiceHandler);
    bus->Release();
  }
  AsUnknown(services_)->Release();
  services_ = nullptr;
}

void CFramework::EmptyUnloadQueue() {
  std::deque<IUnknown*> queue;
  queue.swap(unload_queue_);
  for (IUnknown* plugin : queue) plugin->Release();
}

void CFramework::OnTimer(UINT id) {
  if (id != kUnloadTimerId) return;
  CPluginRegistry* registry = GetFrameworkRecord().registry;
  std::deque<IUnknown*> pass;
  pass.swap(unload_queue_);
  std::deque<IUnknown*> kept;
  for (IUnknown* plugin : pass) {
    std::wstring name;
    GUID identifier = {};
    if (!registry || !registry->Lookup(plugin, &name, &identifier) || name.empty() ||
        !registry->CanUnload(plugin)) {
      kept.push_back(plugin);  // stays queued for a later request's pass
      continue;
    }
    FWPluginUnloadedRecord record = {};
    utils::CopyWideTruncated(record.name, name.c_str(), 261);
    record.identifier = identifier;
    IZRMsg* bus = nullptr;
    if (SUCCEEDED(GetZRMsg(&bus))) {
      bus->SendMsg(kFWMsgPluginUnloaded, reinterpret_cast<LPARAM>(&record), TRUE);
      bus->Release();
    }
    // The library goes only after the last reference into its code is released.
    IUnknown* identity = CPluginRegistry::IdentityOf(plugin);
    plugin->Release();
    registry->UnloadByIdentity(identity);
  }
  // Requests made by the handlers during this pass queue up behind the kept ones.
  for (IUnknown* plugin : unload_queue_) kept.push_back(plugin);
  unload_queue_.swap(kept);
  CoFreeUnusedLibraries();
}

HRESULT CreateFramework(REFIID iid, void** out) { return utils::TComObject<CFramework>::CreateInstance(iid, out); }

namespace {

DWORD g_framework_cookie = 0;
DWORD g_services_cookie = 0;

HRESULT RegisterOne(REFCLSID clsid, HRESULT (*get_factory)(REFIID, void**), DWORD* cookie) {
  IUnknown* factory = nullptr;
  HRESULT hr = get_factory(IID_IUnknown, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, cookie);
  factory->Release();
  return hr;
}

}  // namespace

HRESULT RegisterFrameworkClassObjects() {
  if (g_framework_cookie) return S_FALSE;
  HRESULT hr = RegisterOne(CLSID_Framework, &utils::ComGetClassFactoryOf<CFramework>, &g_framework_cookie);
  if (FAILED(hr)) {
    g_framework_cookie = 0;
    return hr;
  }
  hr = RegisterOne(CLSID_FWServices, &utils::ComGetClassFactoryOf<CFWServices>, &g_services_cookie);
  if (FAILED(hr)) {
    CoRevokeClassObject(g_framework_cookie);
    g_framework_cookie = 0;
    g_services_cookie = 0;
  }
  return hr;
}

void RevokeFrameworkClassObjects() {
  if (g_services_cookie) CoRevokeClassObject(g_services_cookie);
  if (g_framework_cookie) CoRevokeClassObject(g_framework_cookie);
  g_services_cookie = 0;
  g_framework_cookie = 0;
}
