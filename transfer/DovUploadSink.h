#pragma once

// The IDispatch event sink handed to the upload engine. It forwards dispatch id 9 events to
// its wrapper until the wrapper detaches; events after that are dropped.

#include <windows.h>
#include <oaidl.h>

#include <mutex>

#include "transfer/ComUnknown.h"

namespace DiskTransfer {

class CDovWrapper;

class CDovUploadSink final : public TComUnknown<IDispatch> {
 public:
  explicit CDovUploadSink(CDovWrapper* wrapper);  // starts with one reference
  void Detach();  // waits for an event being delivered, then drops every later one

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) override;

 private:
  ~CDovUploadSink() override = default;
  bool Answers(REFIID iid) const override { return IsEqualIID(iid, IID_IDispatch); }
  std::recursive_mutex lock_;
  CDovWrapper* wrapper_;
};

}  // namespace DiskTransfer
