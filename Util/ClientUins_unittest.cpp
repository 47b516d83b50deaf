#include "Util/ClientUins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Minimal IDispatch base for the fakes: reference counting and the methods they do not need.
class FakeDispatch : public IDispatch {
 public:
  virtual ~FakeDispatch() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      AddRef();
      *out = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }

 protected:
  ULONG refs_ = 1;
};

// A client whose "Uin" property answers with a given VARIANT.
class FakeClient : public FakeDispatch {
 public:
  explicit FakeClient(VARIANT value) : value_(value) {}
  ~FakeClient() override { VariantClear(&value_); }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (count != 1 || std::wstring(names[0]) != L"Uin") return DISP_E_UNKNOWNNAME;
    ids[0] = 7;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (id != 7 || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    return VariantCopy(result, &value_);
  }

 private:
  VARIANT value_;
};

class FakeEnum : public IEnumVARIANT {
 public:
  explicit FakeEnum(std::vector<VARIANT> items) : items_(std::move(items)) {}
  virtual ~FakeEnum() {
    for (auto& v : items_) VariantClear(&v);
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IEnumVARIANT) {
      AddRef();
      *out = static_cast<IEnumVARIANT*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    ULONG n = 0;
    while (n < count && next_ < items_.size()) {
      VariantInit(&out[n]);
      VariantCopy(&out[n], &items_[next_++]);
      ++n;
    }
    if (fetched != nullptr) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT**) override { return E_NOTIMPL; }

 private:
  ULONG refs_ = 1;
  std::vector<VARIANT> items_;
  size_t next_ = 0;
};

VARIANT Int(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}
VARIANT UInt(ULONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_UI4;
  x.ulVal = v;
  return x;
}
VARIANT Text(const wchar_t* s) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BSTR;
  x.bstrVal = SysAllocString(s);
  return x;
}
VARIANT Client(VARIANT uin) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_DISPATCH;
  x.pdispVal = new FakeClient(uin);
  return x;
}

// The list: its _NewEnum gives the items.
class FakeList : public FakeDispatch {
 public:
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                   UINT*) override {
    if (id != DISPID_NEWENUM) return DISP_E_MEMBERNOTFOUND;
    std::vector<VARIANT> items = {Client(Int(10001)), Client(UInt(4000000000u)), Client(Text(L"10003")), Int(5),
                                  Client(Int(-1))};
    result->vt = VT_UNKNOWN;
    result->punkVal = new FakeEnum(std::move(items));
    return S_OK;
  }
};

HRESULT MakeFakeList(IDispatch** list) {
  *list = new FakeList();
  return S_OK;
}
HRESULT NoServer(IDispatch** list) {
  *list = nullptr;
  return REGDB_E_CLASSNOTREG;
}

TEST(ClientUinsTest, CollectsIntegerUinsAndSkipsTheRest) {
  SetClientListFactoryForTesting(&MakeFakeList);
  std::vector<uint32_t> uins = {1};
  EXPECT_EQ(3, QueryRunningClientUins(&uins));
  EXPECT_EQ((std::vector<uint32_t>{1, 10001, 4000000000u, 0xFFFFFFFFu}), uins);
  SetClientListFactoryForTesting(nullptr);
}

TEST(ClientUinsTest, NoServerGivesNothing) {
  SetClientListFactoryForTesting(&NoServer);
  std::vector<uint32_t> uins;
  EXPECT_EQ(0, QueryRunningClientUins(&uins));
  EXPECT_TRUE(uins.empty());
  SetClientListFactoryForTesting(nullptr);
  EXPECT_EQ(0, QueryRunningClientUins(&uins));  // the suite's server is not registered here
  EXPECT_TRUE(uins.empty());
}

TEST(ClientUinsTest, AThreadInAnotherApartmentGetsNothing) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  SetClientListFactoryForTesting(&MakeFakeList);
  std::vector<uint32_t> uins;
  EXPECT_EQ(0, QueryRunningClientUins(&uins));
  EXPECT_TRUE(uins.empty());
  SetClientListFactoryForTesting(nullptr);
  CoUninitialize();
}

}  // namespace
