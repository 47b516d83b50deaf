#include "Util/ComObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Util/ComClassFactory.h"
#include "Util/ComModule.h"

namespace {

// Two test interfaces with ids of their own.
const IID IID_ITestCounter = {0x6a1e3b10, 0x1c2d, 0x4e5f, {0x80, 0x91, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7}};
const IID IID_ITestName = {0x6a1e3b11, 0x1c2d, 0x4e5f, {0x80, 0x91, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7}};
const IID IID_INotImplemented = {0x6a1e3b12, 0x1c2d, 0x4e5f, {0x80, 0x91, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7}};
const CLSID CLSID_TestThing = {0x6a1e3b13, 0x1c2d, 0x4e5f, {0x80, 0x91, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7}};

struct ITestCounter : IUnknown {
  virtual int STDMETHODCALLTYPE Next() = 0;
};
struct ITestName : IDispatch {
  virtual const wchar_t* STDMETHODCALLTYPE Name() = 0;
};

std::atomic<int> g_live_things{0};
HRESULT g_final_construct_result = S_OK;

class CTestThing : public utils::CComRootBase,
                   public ITestCounter,
                   public utils::TComDispatchStub<ITestName> {
 public:
  CTestThing() { ++g_live_things; }
  ~CTestThing() { --g_live_things; }

  static const utils::ComInterfaceEntry* InterfaceTable() {
    static const utils::ComInterfaceEntry kTable[] = {
        {&IID_ITestCounter, &utils::ComCast<CTestThing, ITestCounter>},
        {&IID_ITestName, &utils::ComCast<CTestThing, ITestName>},
        {&IID_IDispatch, &utils::ComCastVia<CTestThing, ITestName, IDispatch>},
        {nullptr, nullptr},
    };
    return kTable;
  }
  HRESULT FinalConstruct() { return g_final_construct_result; }

  int STDMETHODCALLTYPE Next() override { return ++n_; }
  const wchar_t* STDMETHODCALLTYPE Name() override { return L"thing"; }

 private:
  int n_ = 0;
};

using Thing = utils::TComObject<CTestThing>;

class ComObjectTest : public testing::Test {
 protected:
  void SetUp() override {
    g_final_construct_result = S_OK;
    base_locks_ = utils::ComModuleLockCount();
  }
  void TearDown() override {
    EXPECT_EQ(0, g_live_things.load());
    EXPECT_EQ(base_locks_, utils::ComModuleLockCount());
  }
  LONG base_locks_ = 0;
};

TEST_F(ComObjectTest, QueryInterfaceFollowsTheTableWithOneIdentity) {
  ITestCounter* counter = nullptr;
  ASSERT_EQ(S_OK, Thing::CreateInstance(IID_ITestCounter, reinterpret_cast<void**>(&counter)));
  EXPECT_EQ(1, counter->Next());

  ITestName* name = nullptr;
  ASSERT_EQ(S_OK, counter->QueryInterface(IID_ITestName, reinterpret_cast<void**>(&name)));
  EXPECT_STREQ(L"thing", name->Name());

  IUnknown* unknown_from_counter = nullptr;
  IUnknown* unknown_from_name = nullptr;
  ASSERT_EQ(S_OK, counter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown_from_counter)));
  ASSERT_EQ(S_OK, name->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown_from_name)));
  EXPECT_EQ(unknown_from_counter, unknown_from_name);

  IDispatch* dispatch = nullptr;
  ASSERT_EQ(S_OK, counter->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  UINT type_infos = 7;
  EXPECT_EQ(S_OK, dispatch->GetTypeInfoCount(&type_infos));
  EXPECT_EQ(0u, type_infos);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(E_NOTIMPL, dispatch->GetTypeInfo(0, 0, &info));
  EXPECT_EQ(nullptr, info);

  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, counter->QueryInterface(IID_INotImplemented, &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(E_POINTER, counter->QueryInterface(IID_ITestName, nullptr));

  // Each successful query added one reference: five are out, the last release destroys.
  EXPECT_EQ(1, g_live_things.load());
  EXPECT_EQ(4u, dispatch->Release());
  EXPECT_EQ(3u, unknown_from_name->Release());
  EXPECT_EQ(2u, unknown_from_counter->Release());
  EXPECT_EQ(1u, name->Release());
  EXPECT_EQ(1, g_live_things.load());
  EXPECT_EQ(0u, counter->Release());
}

TEST_F(ComObjectTest, ObjectsHoldTheModuleLockWhileTheyLive) {
  Thing* thing = nullptr;
  ASSERT_EQ(S_OK, Thing::Create(&thing));
  EXPECT_EQ(base_locks_ + 1, utils::ComModuleLockCount());
  EXPECT_EQ(S_FALSE, utils::ComModuleCanUnloadNow());
  thing->Release();
  EXPECT_EQ(base_locks_, utils::ComModuleLockCount());

  utils::TComObjectNoLock<CTestThing>* sink = nullptr;
  ASSERT_EQ(S_OK, utils::TComObjectNoLock<CTestThing>::Create(&sink));
  EXPECT_EQ(base_locks_, utils::ComModuleLockCount());
  sink->Release();
}

TEST_F(ComObjectTest, FailedFinalConstructDestroysTheObject) {
  g_final_construct_result = E_OUTOFMEMORY;
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_OUTOFMEMORY, Thing::CreateInstance(IID_ITestCounter, &out));
  EXPECT_EQ(nullptr, out);
}

TEST_F(ComObjectTest, ReferencesCountedFromManyThreadsAreExact) {
  ITestCounter* counter = nullptr;
  ASSERT_EQ(S_OK, Thing::CreateInstance(IID_ITestCounter, reinterpret_cast<void**>(&counter)));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([counter] {
      for (int i = 0; i < 20000; ++i) {
        counter->AddRef();
        counter->Release();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(1, g_live_things.load());
  EXPECT_EQ(0u, counter->Release());
}

TEST_F(ComObjectTest, ClassFactoryCreatesInstancesAndLocksTheServer) {
  const utils::ComClassEntry table[] = {
      {&CLSID_TestThing, &utils::ComGetClassFactoryOf<CTestThing>},
      {nullptr, nullptr},
  };
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, utils::ComGetClassObject(table, IID_ITestCounter, IID_IClassFactory, &out));
  EXPECT_EQ(nullptr, out);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(S_OK, utils::ComGetClassObject(table, CLSID_TestThing, IID_IClassFactory,
                                           reinterpret_cast<void**>(&factory)));
  EXPECT_EQ(base_locks_, utils::ComModuleLockCount());  // a class object alone keeps nothing

  // Any outer object is refused before it is used.
  EXPECT_EQ(CLASS_E_NOAGGREGATION,
            factory->CreateInstance(reinterpret_cast<IUnknown*>(&factory), IID_ITestCounter, &out));
  EXPECT_EQ(nullptr, out);

  ITestName* name = nullptr;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_ITestName, reinterpret_cast<void**>(&name)));
  EXPECT_STREQ(L"thing", name->Name());
  EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_INotImplemented, &out));

  EXPECT_EQ(S_OK, factory->LockServer(TRUE));
  name->Release();
  EXPECT_EQ(S_FALSE, utils::ComModuleCanUnloadNow());
  EXPECT_EQ(S_OK, factory->LockServer(FALSE));
  factory->Release();
}

}  // namespace
