#pragma once

// The IDispatch event sink handed to the upload engine. It forwards dispatch id 9 events to
// its wrapper until the wrapper detaches; events after that are dropped.

#include <windows.h>
#include <oaidl.h>

#include <mutex>

namespace DiskTransfer {

class CDovWrapper;

class CDovUploadSink final : public IDispatch {
 public:
  explicit CDovUploadSink(CDovWrapper* wrapper);  // starts with one reference
  void Detach();  // waits for an event being delivered, then drops every later one

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override;

 private:
  virtual ~CDovUploadSink() = default;
  volatile LONG refs_ = 1;
  std::recursive_mutex lock_;
  CDovWrapper* wrapper_;
};

}  // namespace DiskTransfer
