#include "framework/FWServices.h"

#include "framework/FrameworkRecord.h"
#include "framework/ZRMsg.h"

namespace {

HRESULT ShowText(BSTR text, const wchar_t* caption) {
  ShowFrameworkMessageBox(GetFrameworkRecord().owner, text, caption);
  return S_OK;
}

}  // namespace

const utils::ComInterfaceEntry* CFWServices::InterfaceTable() {
  using utils::ComCast;
  using utils::ComCastVia;
  static const utils::ComInterfaceEntry kTable[] = {
      {&IID_IFWIcon, &ComCast<CFWServices, IFWIcon>},
      {&IID_IFWTab, &ComCast<CFWServices, IFWTab>},
      {&IID_IFWStatusBar, &ComCast<CFWServices, IFWStatusBar>},
      {&IID_IFWCommonService, &ComCast<CFWServices, IFWCommonService>},
      {&IID_IDispatch, &ComCastVia<CFWServices, IFWIcon, IDispatch>},
      {&IID_IProvideClassInfo, &ComCast<CFWServices, IProvideClassInfo>},
      {nullptr, nullptr},
  };
  return kTable;
}

HRESULT CFWServices::SetImage(BSTR text) { return ShowText(text, L"FWService::SetImage"); }
HRESULT CFWServices::SetIconTip(BSTR text) { return ShowText(text, L"FWService::SetIconTip"); }
HRESULT CFWServices::SetTabText(BSTR text) { return ShowText(text, L"FWService::SetTabText"); }
HRESULT CFWServices::SetTabRichText(BSTR text, LONG) { return ShowText(text, L"FWService::SetTabRichText"); }
HRESULT CFWServices::SetSBText(BSTR text) { return ShowText(text, L"FWService::SetSBText"); }
HRESULT CFWServices::SetSBRichText(BSTR text, LONG) { return ShowText(text, L"FWService::SetSBRichText"); }

HRESULT CFWServices::QueryValue(DWORD kind, DWORD* out) {
  IZRMsg* bus = nullptr;
  if (FAILED(GetZRMsg(&bus))) return S_OK;
  FWCommonServiceQuery query = {0, kind, out};
  bus->SendMsg(kFWMsgCommonService, reinterpret_cast<LPARAM>(&query), TRUE);
  bus->Release();
  return S_OK;
}

HRESULT CFWServices::PostQueryValue(DWORD kind, DWORD* out) {
  IZRMsg* bus = nullptr;
  if (FAILED(GetZRMsg(&bus))) return S_OK;
  auto* query = new FWCommonServiceQuery{1, kind, out};
  bus->PostOwnedMsg(kFWMsgCommonService, reinterpret_cast<LPARAM>(query),
                    ZRMsgRecordTypeOf<FWCommonServiceQuery>(), TRUE);
  bus->Release();
  return S_OK;
}

void CFWServices::CommonServiceHandler(void*, DWORD msg_id, LPARAM param) {
  if (msg_id != kFWMsgCommonService || !param) return;
  auto* query = reinterpret_cast<FWCommonServiceQuery*>(param);
  if (query->kind == kFWQuerySharedValue && query->out) *query->out = GetFrameworkSharedValue();
  if (query->owned) delete query;
}

HRESULT CreateFWServices(CFWServices** out) {
  if (!out) return E_POINTER;
  utils::TComObject<CFWServices>* services = nullptr;
  const HRESULT hr = utils::TComObject<CFWServices>::Create(&services);
  *out = services;
  return hr;
}
