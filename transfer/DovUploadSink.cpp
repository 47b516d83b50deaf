#include "transfer/DovUploadSink.h"

#include "transfer/DovEngineInterfaces.h"
#include "transfer/DovWrapper.h"

namespace DiskTransfer {

CDovUploadSink::CDovUploadSink(CDovWrapper* wrapper) : TComUnknown(1), wrapper_(wrapper) {}

void CDovUploadSink::Detach() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  wrapper_ = nullptr;
}

HRESULT CDovUploadSink::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return E_NOTIMPL;
}
HRESULT CDovUploadSink::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT CDovUploadSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT CDovUploadSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
  if (id != kDispidDovEvent || !params || params->cArgs < 1 || !params->rgvarg) return S_OK;
  const VARIANT& arg = params->rgvarg[params->cArgs - 1];
  IUnknown* unknown = nullptr;
  if (arg.vt == VT_DISPATCH) unknown = arg.pdispVal;
  if (arg.vt == VT_UNKNOWN) unknown = arg.punkVal;
  if (!unknown) return S_OK;
  IDovUploadEvent* event = nullptr;
  if (FAILED(unknown->QueryInterface(kIidDovUploadEvent, reinterpret_cast<void**>(&event))) || !event) return S_OK;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (wrapper_) wrapper_->OnEngineEvent(event);
  }
  event->Release();
  return S_OK;
}

}  // namespace DiskTransfer
