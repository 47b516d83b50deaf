#include "framework/TComFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "framework/TCore.h"

namespace {

// A component that counts its Init/Uninit calls and its live copies.
struct ComponentCounts {
  int live = 0;
  int inits = 0;
  int uninits = 0;
};
ComponentCounts g_counts;

class CComponent : public TCOMIUnknown {
 public:
  CComponent() { ++g_counts.live; }
  ~CComponent() { --g_counts.live; }
  HRESULT Init(void*) override {
    ++g_counts.inits;
    return S_OK;
  }
  HRESULT Uninit() override {
    ++g_counts.uninits;
    return S_OK;
  }
};

HRESULT CreateComponent(DWORD, TCOMIUnknown** out) {
  *out = TTComObject<CComponent>::New();
  return S_OK;
}

// The entries of a plug-in, as it keeps them: a static array.
const TComFactoryEntry kWebEntries[] = {
    {7, 0, L"KTWebFW.DLL", 0, &CreateComponent},
    {70, 0, L"KTWebFW.DLL", 0, &CreateComponent},
};
HRESULT GetWebEntries(const TComFactoryEntry** entries, DWORD* count) {
  *entries = kWebEntries;
  *count = 2;
  return S_OK;
}
const TComPluginDescriptor kWebPlugin = {L"KTWebFW.DLL", &GetWebEntries};

// The platform's service registry and event hooks, reduced to maps; loading "KTWebFW.DLL"
// makes the plug-in announce itself as the real library would.
class FakeHost : public ITComFactoryHost {
 public:
  struct Slot {
    Handler handler;
    void* context;
  };

  void CallService(const wchar_t* path, void* param) override {
    calls.push_back(std::wstring(path) + L"(" + static_cast<const wchar_t*>(param) + L")");
    if (std::wstring(path) == TComFactory::kLoadPluginService &&
        std::wstring(static_cast<const wchar_t*>(param)) == L"KTWebFW.DLL" && plugin_installed) {
      Fire(TComFactory::kPluginLoadedEvent, const_cast<TComPluginDescriptor*>(&kWebPlugin));
    }
  }
  DWORD RegisterFrameworkService(const wchar_t* path, Handler handler, void* context) override {
    if (services.count(path)) return 0;
    services[path] = {handler, context};
    return static_cast<DWORD>(services.size());
  }
  DWORD AddHook(const wchar_t* event, Handler handler, void* context) override {
    hooks[event] = {handler, context};
    return static_cast<DWORD>(hooks.size());
  }

  int Service(const wchar_t* path, void* param) {
    const Slot& slot = services.at(path);
    return slot.handler(slot.context, param);
  }
  int Fire(const wchar_t* event, void* param) {
    const Slot& slot = hooks.at(event);
    return slot.handler(slot.context, param);
  }

  bool plugin_installed = true;
  std::vector<std::wstring> calls;
  std::map<std::wstring, Slot> services;
  std::map<std::wstring, Slot> hooks;
};

class TComFactoryTest : public testing::Test {
 protected:
  void SetUp() override {
    g_counts = ComponentCounts();
    factory_.Subscribe(&host_);
  }
  void TearDown() override {
    factory_.Subscribe(nullptr);
    factory_.RemoveAllEntries();
    EXPECT_EQ(nullptr, AcquireTCore());
    EXPECT_EQ(0, g_counts.live);
  }

  TComFactory& factory_ = TComFactory::Instance();
  FakeHost host_;
};

TEST_F(TComFactoryTest, AddAndFind) {
  const TComFactoryEntry ipc = {3, 0, nullptr, 0, &CreateComponent};
  const TComFactoryEntry second_ipc = {3, 0, L"other", 0, &CreateComponent};
  EXPECT_EQ(-1, factory_.AddEntry(nullptr));
  EXPECT_EQ(0, factory_.AddEntry(&ipc));
  EXPECT_EQ(-1, factory_.AddEntry(&second_ipc));
  EXPECT_EQ(&ipc, factory_.FindEntry(3));
  EXPECT_EQ(&ipc, factory_.GetEntry(3));
  EXPECT_EQ(nullptr, factory_.FindEntry(4));

  // The IPC client registers through the framework service.
  const TComFactoryEntry service_entry = {30, 0, nullptr, 0, &CreateComponent};
  EXPECT_EQ(0, host_.Service(TComFactory::kRegisterTComService, const_cast<TComFactoryEntry*>(&service_entry)));
  EXPECT_EQ(&service_entry, factory_.FindEntry(30));

  factory_.RegisterBuiltins();
  factory_.RegisterBuiltins();  // once only
  const TComFactoryEntry* builtin = factory_.FindEntry(1);
  ASSERT_NE(nullptr, builtin);
  EXPECT_EQ(nullptr, builtin->plugin_name);
  EXPECT_TRUE(host_.calls.empty());  // nothing was loaded for ids that exist or are built in
}

TEST_F(TComFactoryTest, SimultaneousRegistrationsOfOneIdLetExactlyOneIn) {
  for (int round = 0; round < 20; ++round) {
    std::vector<TComFactoryEntry> entries(8, TComFactoryEntry{500u + round, 0, nullptr, 0, &CreateComponent});
    std::atomic<int> accepted{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (auto& entry : entries) {
      threads.emplace_back([&, e = &entry] {
        while (!go) std::this_thread::yield();
        if (factory_.AddEntry(e) == 0) ++accepted;
      });
    }
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(1, accepted.load()) << round;
    factory_.RemoveAllEntries();
  }
}

TEST_F(TComFactoryTest, UnknownIdOfAKnownPluginLoadsIt) {
  const TComFactoryEntry* entry = factory_.GetEntry(7);
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(&kWebEntries[0], entry);
  EXPECT_EQ(&kWebEntries[1], factory_.FindEntry(70));
  EXPECT_EQ(std::vector<std::wstring>{L"framework/LoadPlugin(KTWebFW.DLL)"}, host_.calls);

  // Announcing again skips the duplicates.
  EXPECT_EQ(0, host_.Fire(TComFactory::kPluginLoadedEvent, const_cast<TComPluginDescriptor*>(&kWebPlugin)));
  EXPECT_EQ(&kWebEntries[0], factory_.GetEntry(7));
  EXPECT_EQ(1u, host_.calls.size());

  // Ids that no plug-in provides, or that are built in, load nothing.
  EXPECT_EQ(nullptr, factory_.GetEntry(99));
  EXPECT_EQ(nullptr, factory_.GetEntry(3));
  EXPECT_EQ(1u, host_.calls.size());
}

TEST_F(TComFactoryTest, PluginThatDoesNotLoadLeavesTheIdAbsent) {
  host_.plugin_installed = false;
  EXPECT_EQ(nullptr, factory_.GetEntry(7));
  EXPECT_EQ(1u, host_.calls.size());
  factory_.Subscribe(nullptr);  // without a host nothing can be loaded
  EXPECT_EQ(nullptr, factory_.GetEntry(7));
  EXPECT_EQ(1u, host_.calls.size());
}

TEST_F(TComFactoryTest, TCoreCreatesThroughTheFactoryAndPluginUnloadDropsItsObjects) {
  ASSERT_EQ(S_OK, BootstrapTCore());
  EXPECT_EQ(E_FAIL, BootstrapTCore());
  IZRCore* tcore = AcquireTCore();
  ASSERT_NE(nullptr, tcore);

  TCOMIUnknown* component = nullptr;
  ASSERT_EQ(S_OK, tcore->GetOrCreateObject(7, &component, TRUE, nullptr));  // loads the plug-in
  component->Release();
  EXPECT_EQ(1, g_counts.live);
  EXPECT_EQ(1, g_counts.inits);
  EXPECT_EQ(E_FAIL, tcore->CreateObject(99, &component));

  const TComFactoryEntry own = {8, 0, nullptr, 0, &CreateComponent};
  ASSERT_EQ(0, factory_.AddEntry(&own));
  ASSERT_EQ(S_OK, tcore->GetOrCreateObject(8, &component, TRUE, nullptr));
  component->Release();

  // The plug-in's name, in any case, removes its entries and its objects only.
  EXPECT_EQ(0, host_.Fire(TComFactory::kPluginUnloadEvent, const_cast<wchar_t*>(L"ktwebfw.dll")));
  EXPECT_EQ(nullptr, factory_.FindEntry(7));
  EXPECT_EQ(nullptr, factory_.FindEntry(70));
  EXPECT_EQ(&own, factory_.FindEntry(8));
  EXPECT_EQ(1, g_counts.uninits);
  EXPECT_EQ(1, g_counts.live);
  EXPECT_EQ(E_FAIL, tcore->GetObject(7, &component));
  tcore->Release();

  // At exit the table goes with its objects; the plug-in's static records are left alone.
  factory_.RemoveAllEntries();
  EXPECT_EQ(0, g_counts.live);
  EXPECT_EQ(nullptr, factory_.FindEntry(1));
  factory_.RemoveAllEntries();  // nothing is deleted twice
  EXPECT_EQ(7u, kWebEntries[0].id);
}

}  // namespace
