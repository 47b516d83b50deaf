#pragma once

#include <windows.h>
#include <objbase.h>

#include "Util/ComObject.h"

// Class objects: TComClassFactory<T> makes TComObject<T> instances; a table of
// {CLSID, class-object getter} rows serves DllGetClassObject and CoRegisterClassObject.
namespace utils {

template <class T>
class TComClassFactory : public CComRootBase, public IClassFactory {
 public:
  static const ComInterfaceEntry* InterfaceTable() {
    static const ComInterfaceEntry kTable[] = {
        {&IID_IClassFactory, &ComCast<TComClassFactory, IClassFactory>},
        {nullptr, nullptr},
    };
    return kTable;
  }

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return TComObject<T>::CreateInstance(riid, out);
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock) {
      ComModuleLock();
    } else {
      ComModuleUnlock();
    }
    return S_OK;
  }
};

struct ComClassEntry {
  const CLSID* clsid;  // null ends the table
  HRESULT (*get_class_object)(REFIID riid, void** out);
};

// A fresh class factory of T; it does not hold the module lock (LockServer does).
template <class T>
HRESULT ComGetClassFactoryOf(REFIID riid, void** out) {
  return TComObjectNoLock<TComClassFactory<T>>::CreateInstance(riid, out);
}

// DllGetClassObject over a table: CLASS_E_CLASSNOTAVAILABLE for a class not in it.
HRESULT ComGetClassObject(const ComClassEntry* table, REFCLSID clsid, REFIID riid, void** out);

}  // namespace utils
