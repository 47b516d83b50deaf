#pragma once

#include <windows.h>
#include <objbase.h>

namespace DiskTransfer {

// IUnknown for the transfer side's small COM objects: the engines' objects and the sinks that
// LumoTransfer advises on them. Each implements one interface `I` and answers IUnknown and the
// ids its class accepts with it. (LumoTransfer keeps its own helpers and does not link the base
// library's COM kit.) The count is interlocked: the engines release objects from their own
// threads. The last Release deletes the object.
template <class I>
class TComUnknown : public I {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || Answers(iid)) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG remaining = InterlockedDecrement(&refs_);
    if (remaining == 0) delete this;
    return static_cast<ULONG>(remaining);
  }

 protected:
  explicit TComUnknown(LONG initialReferences) : refs_(initialReferences) {}
  virtual ~TComUnknown() = default;
  TComUnknown(const TComUnknown&) = delete;
  TComUnknown& operator=(const TComUnknown&) = delete;

  // Whether an interface id other than IUnknown gives `I`.
  virtual bool Answers(REFIID iid) const = 0;

 private:
  volatile LONG refs_;
};

}  // namespace DiskTransfer
