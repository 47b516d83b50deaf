#pragma once

#include <windows.h>
#include <objbase.h>
#include <ocidl.h>

#include <new>
#include <utility>

#include "Util/ComModule.h"

// The small COM kit every COM object of the system is built from (the program's framework
// objects, the shell extension, the host plug-in):
//
//   class CThing : public utils::CComRootBase, public IThing, public IOther {
//    public:
//     static const utils::ComInterfaceEntry* InterfaceTable();  // {IID, cast} rows, null-ended
//     // IThing and IOther methods; no IUnknown methods here.
//   };
//   utils::TComObject<CThing>::CreateInstance(IID_IThing, &out);
//
// TComObject<T> supplies IUnknown for all of T's interfaces, counts references with interlocked
// operations (so an object may be released from any thread) and holds the module lock while it
// lives; TComObjectNoLock<T> does not hold the module lock (class factories, internal sinks).
namespace utils {

struct ComInterfaceEntry {
  const IID* iid;  // null ends the table
  void* (*cast)(void* object);  // from T* (as void*) to the interface pointer
};

// Cast helpers for the table: ComCast<T, I> for an interface T derives from once,
// ComCastVia<T, Via, I> to pick one path where I is reachable through several (IDispatch).
template <class T, class I>
void* ComCast(void* object) {
  return static_cast<I*>(static_cast<T*>(object));
}
template <class T, class Via, class I>
void* ComCastVia(void* object) {
  return static_cast<I*>(static_cast<Via*>(static_cast<T*>(object)));
}

// IUnknown answers with the table's first row; unknown ids give E_NOINTERFACE and a null out.
HRESULT ComQueryInterfaceFromTable(void* object, const ComInterfaceEntry* table, REFIID riid, void** out);

// The reference count and the construction hooks of a COM class.
class CComRootBase {
 public:
  // Runs once after construction, with one reference held; a failure destroys the object.
  HRESULT FinalConstruct() { return S_OK; }
  // Runs once before destruction.
  void FinalRelease() {}
  // How QueryInterface answers: from the class's table. A class that must see every call (to
  // log it) declares its own static InternalQueryInterface, which hides this one.
  static HRESULT InternalQueryInterface(void* object, const ComInterfaceEntry* table, REFIID riid, void** out) {
    return ComQueryInterfaceFromTable(object, table, riid, out);
  }

 protected:
  CComRootBase() = default;
  ~CComRootBase() = default;
  CComRootBase(const CComRootBase&) = delete;
  CComRootBase& operator=(const CComRootBase&) = delete;

  ULONG InternalAddRef() { return static_cast<ULONG>(InterlockedIncrement(&ref_count_)); }
  ULONG InternalRelease() { return static_cast<ULONG>(InterlockedDecrement(&ref_count_)); }

 private:
  volatile LONG ref_count_ = 0;
};

template <class T, bool kHoldsModuleLock>
class TComObjectImpl final : public T {
 public:
  template <class... Args>
  explicit TComObjectImpl(Args&&... args) : T(std::forward<Args>(args)...) {
    if (kHoldsModuleLock) ComModuleLock();
  }
  ~TComObjectImpl() {
    T::FinalRelease();
    if (kHoldsModuleLock) ComModuleUnlock();
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
    return T::InternalQueryInterface(static_cast<T*>(this), T::InterfaceTable(), riid, out);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return T::InternalAddRef(); }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG remaining = T::InternalRelease();
    if (remaining == 0) delete this;
    return remaining;
  }

  // A new object with one reference held by *out, after FinalConstruct succeeded.
  template <class... Args>
  static HRESULT Create(TComObjectImpl** out, Args&&... args) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* object = new (std::nothrow) TComObjectImpl(std::forward<Args>(args)...);
    if (!object) return E_OUTOFMEMORY;
    object->AddRef();
    const HRESULT hr = object->FinalConstruct();
    if (FAILED(hr)) {
      object->Release();
      return hr;
    }
    *out = object;
    return S_OK;
  }

  // A new object asked for `riid`; *out holds the only reference on success.
  template <class... Args>
  static HRESULT CreateInstance(REFIID riid, void** out, Args&&... args) {
    if (!out) return E_POINTER;
    *out = nullptr;
    TComObjectImpl* object = nullptr;
    HRESULT hr = Create(&object, std::forward<Args>(args)...);
    if (FAILED(hr)) return hr;
    hr = object->QueryInterface(riid, out);
    object->Release();
    return hr;
  }
};

template <class T>
using TComObject = TComObjectImpl<T, true>;
template <class T>
using TComObjectNoLock = TComObjectImpl<T, false>;

// Releases and clears an interface pointer.
template <class I>
void ComRelease(I** p) {
  if (*p) {
    (*p)->Release();
    *p = nullptr;
  }
}

// IDispatch for dual interfaces without a type library: no type information, no late binding.
// Callers of this system use the vtable only.
template <class I>
class TComDispatchStub : public I {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
};

// IProvideClassInfo without a type library.
class CComProvideClassInfoStub : public IProvideClassInfo {
 public:
  STDMETHODIMP GetClassInfo(ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
};

}  // namespace utils
