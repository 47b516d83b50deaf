#pragma once

// The few COM lines both engine DLLs need: a module-wide object count and a class factory.

#include <windows.h>
#include <unknwn.h>

namespace DiskTransfer {

// Live objects and server locks of this DLL (DllCanUnloadNow answers from it).
void ModuleAddRef();
void ModuleRelease();
bool ModuleInUse();

// Keeps this DLL loaded until the process ends, whoever frees it. Each engine DLL carries its own
// copy of the thread library, which takes a thread-local slot when the DLL's first thread starts
// and never gives it back: a DLL loaded and freed with every transfer manager (the download
// engine is) cost the process one slot each time, and a thread of the DLL still on its way out
// would run code no longer there. Called before the first engine object is made.
void KeepModuleLoaded();

// Creates T (which starts with one reference) and hands out the requested interface.
template <class T>
class CClassFactory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // a static object
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    KeepModuleLoaded();
    T* object = new T();
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) ModuleAddRef(); else ModuleRelease();
    return S_OK;
  }
};

}  // namespace DiskTransfer
