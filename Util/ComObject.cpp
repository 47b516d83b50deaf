#include "Util/ComObject.h"

namespace utils {

HRESULT ComQueryInterfaceFromTable(void* object, const ComInterfaceEntry* table, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!object || !table || !table[0].iid) return E_NOINTERFACE;
  void* found = nullptr;
  if (IsEqualIID(riid, IID_IUnknown)) {
    found = table[0].cast(object);  // one identity for every interface
  } else {
    for (const ComInterfaceEntry* row = table; row->iid; ++row) {
      if (IsEqualIID(riid, *row->iid)) {
        found = row->cast(object);
        break;
      }
    }
  }
  if (!found) return E_NOINTERFACE;
  static_cast<IUnknown*>(found)->AddRef();
  *out = found;
  return S_OK;
}

}  // namespace utils
