#include "Util/ComClassFactory.h"

namespace utils {

HRESULT ComGetClassObject(const ComClassEntry* table, REFCLSID clsid, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  for (const ComClassEntry* row = table; row && row->clsid; ++row) {
    if (IsEqualCLSID(clsid, *row->clsid)) return row->get_class_object(riid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace utils
