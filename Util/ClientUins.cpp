#include "Util/ClientUins.h"

#include <objbase.h>

namespace {

// The suite's local server and the interface of its client list.
const CLSID kClientListClass = {0xA7CC2FDB, 0xEED7, 0x4FDA, {0x88, 0x0E, 0xC7, 0x62, 0x57, 0x0C, 0xC0, 0x05}};
const IID kClientListInterface = {0x68E03E39, 0xA4C1, 0x4FE0, {0x87, 0xC4, 0x22, 0xB0, 0x29, 0xDF, 0x3E, 0x4D}};

HRESULT CreateSuiteClientList(IDispatch** list) {
  return CoCreateInstance(kClientListClass, nullptr, CLSCTX_LOCAL_SERVER, kClientListInterface,
                          reinterpret_cast<void**>(list));
}

ClientListFactory g_factory = &CreateSuiteClientList;

// Releases a COM pointer when it goes out of scope.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (p_ != nullptr) p_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T** receive() { return &p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

bool ReadUin(IDispatch* client, uint32_t* uin) {
  wchar_t name[] = L"Uin";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  if (FAILED(client->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return false;
  DISPPARAMS no_arguments = {nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  const HRESULT hr =
      client->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &no_arguments, &value, nullptr, nullptr);
  bool ok = false;
  if (SUCCEEDED(hr) && value.vt == VT_I4) {
    *uin = uint32_t(value.lVal);
    ok = true;
  } else if (SUCCEEDED(hr) && value.vt == VT_UI4) {
    *uin = value.ulVal;
    ok = true;
  }
  VariantClear(&value);
  return ok;
}

int CollectUins(IDispatch* list, std::vector<uint32_t>* uins) {
  DISPPARAMS no_arguments = {nullptr, nullptr, 0, 0};
  VARIANT enumerator_value;
  VariantInit(&enumerator_value);
  if (FAILED(list->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET | DISPATCH_METHOD,
                          &no_arguments, &enumerator_value, nullptr, nullptr))) {
    return 0;
  }
  ComRef<IEnumVARIANT> enumerator;
  IUnknown* unknown = enumerator_value.vt == VT_UNKNOWN ? enumerator_value.punkVal
                      : enumerator_value.vt == VT_DISPATCH ? enumerator_value.pdispVal
                                                           : nullptr;
  const bool have_enumerator =
      unknown != nullptr &&
      SUCCEEDED(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(enumerator.receive())));
  VariantClear(&enumerator_value);
  if (!have_enumerator) return 0;

  int appended = 0;
  for (;;) {
    VARIANT item;
    VariantInit(&item);
    ULONG fetched = 0;
    if (enumerator.get()->Next(1, &item, &fetched) != S_OK || fetched != 1) {
      VariantClear(&item);
      break;
    }
    uint32_t uin = 0;
    if (item.vt == VT_DISPATCH && item.pdispVal != nullptr && ReadUin(item.pdispVal, &uin)) {
      uins->push_back(uin);
      ++appended;
    }
    VariantClear(&item);
  }
  return appended;
}

}  // namespace

int QueryRunningClientUins(std::vector<uint32_t>* uins) {
  if (uins == nullptr) return 0;
  const HRESULT init = CoInitialize(nullptr);
  if (FAILED(init)) return 0;
  int appended = 0;
  {
    ComRef<IDispatch> list;
    if (SUCCEEDED(g_factory(list.receive())) && list.get() != nullptr) appended = CollectUins(list.get(), uins);
  }
  CoFreeUnusedLibrariesEx(0, 0);
  CoUninitialize();
  return appended;
}

void SetClientListFactoryForTesting(ClientListFactory factory) {
  g_factory = factory != nullptr ? factory : &CreateSuiteClientList;
}
