/*
 * Holds the host from slot 7 with a reference of its own, drops it on destruction, and reports
 * done through it.
 */
#include "plugin/PluginImplBase.h"

CPluginImplBase::~CPluginImplBase() { utils::ComRelease(&host_); }

STDMETHODIMP CPluginImplBase::Slot07(HINSTANCE module, IPluginHost* host, LONG value) {
  // AddRef comes first, so passing the current host again never frees it.
  if (host) host->AddRef();
  utils::ComRelease(&host_);
  host_ = host;
  module_ = module;
  value_ = value;
  return S_OK;
}

STDMETHODIMP CPluginImplBase::Slot17() {
  NotifyHostDone();
  return S_OK;
}

void CPluginImplBase::NotifyHostDone() {
  if (host_) host_->Slot09(this);
}
