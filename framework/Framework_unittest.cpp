#include "framework/Framework.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/FrameworkRecord.h"
#include "framework/PluginRegistry.h"
#include "framework/ZRCoreStartup.h"
#include "framework/ZRMsg.h"
#include "framework/testing/PumpMessages.h"

namespace {

// A plug-in object: any COM object will do; it counts the live ones.
int g_live_plugins = 0;
class CFakePlugin : public utils::CComRootBase, public IPersist {
 public:
  CFakePlugin() { ++g_live_plugins; }
  ~CFakePlugin() { --g_live_plugins; }
  static const utils::ComInterfaceEntry* InterfaceTable() {
    static const utils::ComInterfaceEntry kTable[] = {
        {&IID_IPersist, &utils::ComCast<CFakePlugin, IPersist>},
        {nullptr, nullptr},
    };
    return kTable;
  }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* out) override {
    *out = CLSID_NULL;
    return S_OK;
  }
};

IUnknown* NewPlugin() {
  IUnknown* plugin = nullptr;
  utils::TComObjectNoLock<CFakePlugin>::CreateInstance(IID_IUnknown, reinterpret_cast<void**>(&plugin));
  return plugin;
}

// Library operations of the test registry: module values stand for libraries.
HMODULE const kAgreeingLibrary = reinterpret_cast<HMODULE>(0x1000);
HMODULE const kRefusingLibrary = reinterpret_cast<HMODULE>(0x2000);
std::vector<HMODULE> g_freed;
std::vector<int> g_live_plugins_at_free;
bool FakeCanUnload(HMODULE module) { return module != kRefusingLibrary; }
void FakeFree(HMODULE module) {
  g_freed.push_back(module);
  g_live_plugins_at_free.push_back(g_live_plugins);
}
const CPluginRegistry::LibraryOps kFakeOps = {&FakeCanUnload, &FakeFree};

// What the GUI-side handlers of the framework's messages saw.
struct Observed {
  std::vector<std::wstring> unloaded_names;
  std::vector<GUID> unloaded_ids;
  std::vector<std::pair<LONG, LONG>> notices;
};
Observed* g_observed = nullptr;
void OnPluginUnloaded(DWORD, LPARAM param) {
  auto* record = reinterpret_cast<FWPluginUnloadedRecord*>(param);
  g_observed->unloaded_names.push_back(record->name);
  g_observed->unloaded_ids.push_back(record->identifier);
}
void OnNotify(DWORD, LPARAM param) {
  auto* record = reinterpret_cast<FWNotifyRecord*>(param);
  g_observed->notices.emplace_back(record->first, record->second);
}

struct MessageBoxCall {
  DWORD owner;
  std::wstring text;
  std::wstring caption;
};
std::vector<MessageBoxCall> g_boxes;
void RecordMessageBox(DWORD owner, const wchar_t* text, const wchar_t* caption) {
  g_boxes.push_back({owner, text, caption});
}

class FrameworkTest : public testing::Test {
 protected:
  void SetUp() override {
    g_live_plugins = 0;
    g_freed.clear();
    g_live_plugins_at_free.clear();
    g_boxes.clear();
    g_observed = &observed_;
    SetFrameworkMessageBox(&RecordMessageBox);
    ASSERT_EQ(S_OK, StartZRCore());
    ASSERT_EQ(S_OK, StartZRMsgBus());
    ASSERT_EQ(S_OK, GetZRMsg(&bus_));
    ASSERT_EQ(S_OK, bus_->AddHandler(kFWMsgPluginUnloaded, &OnPluginUnloaded));
    ASSERT_EQ(S_OK, bus_->AddHandler(kFWMsgNotify, &OnNotify));
    ASSERT_EQ(S_OK, utils::TComObject<CFramework>::Create(&framework_));
  }
  void TearDown() override {
    if (framework_) framework_->Release();
    GetFrameworkRecord().registry = nullptr;
    SetFrameworkMessageBox(nullptr);
    bus_->Release();
    ShutdownZRCore();
    EXPECT_EQ(0, g_live_plugins);
    g_observed = nullptr;
  }

  Observed observed_;
  IZRMsg* bus_ = nullptr;
  utils::TComObject<CFramework>* framework_ = nullptr;
};

TEST_F(FrameworkTest, VersionOwnerAndNotify) {
  wchar_t buffer[4];
  wmemset(buffer, L'#', 4);
  EXPECT_EQ(S_OK, framework_->GetVersion(buffer, 4));
  EXPECT_STREQ(L"1.0", buffer);
  EXPECT_EQ(S_OK, framework_->GetVersion(buffer, 2));
  EXPECT_STREQ(L"1", buffer);  // cut, and still terminated

  DWORD owner = 5;
  EXPECT_EQ(S_OK, framework_->GetOwner(&owner));
  EXPECT_EQ(0u, owner);

  EXPECT_EQ(S_OK, framework_->Notify(7, -8));
  EXPECT_EQ((std::vector<std::pair<LONG, LONG>>{{7, -8}}), observed_.notices);
}

TEST_F(FrameworkTest, QueryServiceHandsOutTheFourServiceInterfacesOnly) {
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOTIMPL, framework_->QueryService(IID_IFWIcon, &out));  // before Init
  EXPECT_EQ(nullptr, out);
  ASSERT_EQ(S_OK, framework_->Init());

  IUnknown* identity = nullptr;
  for (const IID* iid : {&IID_IFWIcon, &IID_IFWTab, &IID_IFWStatusBar, &IID_IFWCommonService}) {
    IUnknown* service = nullptr;
    ASSERT_EQ(S_OK, framework_->QueryService(*iid, reinterpret_cast<void**>(&service)));
    ASSERT_NE(nullptr, service);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(S_OK, service->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    if (!identity) identity = unknown;
    EXPECT_EQ(identity, unknown);  // one services object behind all four
    unknown->Release();
    service->Release();
  }
  for (const IID* iid : {&IID_IFramework, &IID_IDispatch, &IID_IUnknown}) {
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOTIMPL, framework_->QueryService(*iid, &out));
    EXPECT_EQ(nullptr, out);
  }
  EXPECT_EQ(S_OK, framework_->Uninit());
  EXPECT_EQ(E_NOTIMPL, framework_->QueryService(IID_IFWIcon, &out));
}

TEST_F(FrameworkTest, TextSettersShowTheTextWithTheOperationAsCaption) {
  ASSERT_EQ(S_OK, framework_->Init());
  IFWIcon* icon = nullptr;
  IFWTab* tab = nullptr;
  IFWStatusBar* bar = nullptr;
  ASSERT_EQ(S_OK, framework_->QueryService(IID_IFWIcon, reinterpret_cast<void**>(&icon)));
  ASSERT_EQ(S_OK, framework_->QueryService(IID_IFWTab, reinterpret_cast<void**>(&tab)));
  ASSERT_EQ(S_OK, framework_->QueryService(IID_IFWStatusBar, reinterpret_cast<void**>(&bar)));
  BSTR text = SysAllocString(L"hello");
  EXPECT_EQ(S_OK, icon->SetImage(text));
  EXPECT_EQ(S_OK, icon->SetIconTip(text));
  EXPECT_EQ(S_OK, tab->SetTabText(text));
  EXPECT_EQ(S_OK, tab->SetTabRichText(text, 3));
  EXPECT_EQ(S_OK, bar->SetSBText(text));
  EXPECT_EQ(S_OK, bar->SetSBRichText(nullptr, 3));
  SysFreeString(text);
  const std::vector<std::wstring> captions = {
      L"FWService::SetImage",   L"FWService::SetIconTip", L"FWService::SetTabText",
      L"FWService::SetTabRichText", L"FWService::SetSBText", L"FWService::SetSBRichText"};
  ASSERT_EQ(captions.size(), g_boxes.size());
  for (size_t i = 0; i < captions.size(); ++i) {
    EXPECT_EQ(captions[i], g_boxes[i].caption);
    EXPECT_EQ(0u, g_boxes[i].owner);
    EXPECT_EQ(i + 1 < captions.size() ? L"hello" : L"", g_boxes[i].text);
  }
  icon->Release();
  tab->Release();
  bar->Release();
}

TEST_F(FrameworkTest, CommonServiceQueriesAnswerOnTheBusThread) {
  ASSERT_EQ(S_OK, framework_->Init());
  ASSERT_EQ(S_OK, framework_->Init());  // a second Init neither duplicates nor fails
  IFWCommonService* service = nullptr;
  ASSERT_EQ(S_OK, framework_->QueryService(IID_IFWCommonService, reinterpret_cast<void**>(&service)));
  DWORD value = 77;
  EXPECT_EQ(S_OK, service->QueryValue(kFWQuerySharedValue, &value));
  EXPECT_EQ(0u, value);
  value = 77;
  EXPECT_EQ(S_OK, service->QueryValue(5, &value));  // other kinds are not answered
  EXPECT_EQ(77u, value);
  EXPECT_EQ(S_OK, service->QueryValue(kFWQuerySharedValue, nullptr));
  // A posted query answers through its pointer once the bus thread handles it.
  value = 77;
  EXPECT_EQ(S_OK, service->PostQueryValue(kFWQuerySharedValue, &value));
  EXPECT_EQ(77u, value);
  PumpPendingMessages();
  EXPECT_EQ(0u, value);
  value = 77;
  EXPECT_EQ(S_OK, service->PostQueryValue(5, &value));  // other kinds are not answered
  PumpPendingMessages();
  EXPECT_EQ(77u, value);

  // A second framework subscribes its own services object to the same message: a posted query
  // reaches both, and each frees what it was handed.
  utils::TComObject<CFramework>* second = nullptr;
  ASSERT_EQ(S_OK, utils::TComObject<CFramework>::Create(&second));
  ASSERT_EQ(S_OK, second->Init());
  value = 77;
  EXPECT_EQ(S_OK, service->PostQueryValue(kFWQuerySharedValue, &value));
  PumpPendingMessages();
  EXPECT_EQ(0u, value);
  EXPECT_EQ(S_OK, second->Uninit());
  second->Release();
  // Posted queries still queued when the services object goes are freed by the bus.
  EXPECT_EQ(S_OK, service->PostQueryValue(kFWQuerySharedValue, nullptr));
  service->Release();
  EXPECT_EQ(S_OK, framework_->Uninit());
  PumpPendingMessages();
}

TEST_F(FrameworkTest, UnloadTimerUnloadsKnownPluginsAndKeepsTheOthers) {
  CPluginRegistry registry(kFakeOps);
  GetFrameworkRecord().registry = &registry;
  IUnknown* agreeing = NewPlugin();
  IUnknown* refusing = NewPlugin();
  IUnknown* unknown = NewPlugin();
  IUnknown* nameless = NewPlugin();
  const GUID id = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
  CPluginInfo* info = registry.AddPlugin(agreeing, kAgreeingLibrary);
  info->SetName(L"KTWebFW");
  info->SetIdentifier(&id);
  registry.AddPlugin(refusing, kRefusingLibrary)->SetName(L"Stubborn");
  registry.AddPlugin(nameless, kAgreeingLibrary);

  for (IUnknown* plugin : {agreeing, refusing, unknown, nameless}) {
    EXPECT_EQ(S_OK, framework_->RequestUnload(plugin));
    plugin->Release();  // the queue holds them now
  }
  EXPECT_EQ(4, g_live_plugins);
  EXPECT_TRUE(CTimerService::Instance().IsArmed(framework_, CFramework::kUnloadTimerId));

  framework_->OnTimer(101);  // not the unload timer
  EXPECT_EQ(4u, framework_->unload_queue_size());

  ASSERT_TRUE(PumpMessagesUntil([&] { return framework_->unload_queue_size() == 3; }));
  EXPECT_EQ(std::vector<std::wstring>{L"KTWebFW"}, observed_.unloaded_names);
  ASSERT_EQ(1u, observed_.unloaded_ids.size());
  EXPECT_TRUE(IsEqualGUID(id, observed_.unloaded_ids[0]));
  EXPECT_EQ(3, g_live_plugins);
  // Its library went after its object: the three others were all that lived then.
  EXPECT_EQ(std::vector<HMODULE>{kAgreeingLibrary}, g_freed);
  EXPECT_EQ(std::vector<int>{3}, g_live_plugins_at_free);

  // The kept ones stay queued until Uninit lets them go; Uninit also clears the registry.
  refusing->AddRef();
  EXPECT_TRUE(registry.Lookup(refusing, nullptr, nullptr));
  EXPECT_EQ(S_OK, framework_->Uninit());
  EXPECT_EQ(0u, framework_->unload_queue_size());
  EXPECT_EQ(1, g_live_plugins);
  EXPECT_FALSE(registry.Lookup(refusing, nullptr, nullptr));
  refusing->Release();
  EXPECT_FALSE(CTimerService::Instance().IsArmed(framework_, CFramework::kUnloadTimerId));
}

TEST_F(FrameworkTest, WithoutARegistryNothingIsUnloaded) {
  IUnknown* plugin = NewPlugin();
  EXPECT_EQ(S_OK, framework_->RequestUnload(plugin));
  plugin->Release();
  framework_->OnTimer(CFramework::kUnloadTimerId);
  EXPECT_EQ(1u, framework_->unload_queue_size());
  EXPECT_TRUE(observed_.unloaded_names.empty());
  // Releasing the framework cancels its timer and lets the queue go.
  framework_->Release();
  framework_ = nullptr;
  EXPECT_EQ(0, g_live_plugins);
  PumpPendingMessages();
}

TEST(FrameworkClassObjectsTest, CreatableByClassIdWhileRegistered) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  ASSERT_EQ(S_OK, RegisterFrameworkClassObjects());
  IFramework* framework = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Framework, nullptr, CLSCTX_INPROC_SERVER, IID_IFramework,
                                   reinterpret_cast<void**>(&framework)));
  wchar_t version[8] = {};
  EXPECT_EQ(S_OK, framework->GetVersion(version, 8));
  EXPECT_STREQ(L"1.0", version);
  IProvideClassInfo* class_info = nullptr;
  ASSERT_EQ(S_OK, framework->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&class_info)));
  ITypeInfo* type_info = nullptr;
  EXPECT_EQ(E_NOTIMPL, class_info->GetClassInfo(&type_info));
  class_info->Release();
  framework->Release();

  IFWTab* tab = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FWServices, nullptr, CLSCTX_INPROC_SERVER, IID_IFWTab,
                                   reinterpret_cast<void**>(&tab)));
  tab->Release();

  RevokeFrameworkClassObjects();
  EXPECT_NE(S_OK, CoCreateInstance(CLSID_Framework, nullptr, CLSCTX_INPROC_SERVER, IID_IFramework,
                                   reinterpret_cast<void**>(&framework)));
  CoUninitialize();
}

}  // namespace
