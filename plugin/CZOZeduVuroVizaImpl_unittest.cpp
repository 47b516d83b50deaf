#include "plugin/CZOZeduVuroVizaImpl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/testing/ScopedTempDir.h"
#include "Util/testing/TestProgram.h"

namespace {

// The host object the plug-in reports to: counts its slot 9 calls and keeps the last plug-in.
class CFakePluginHost : public utils::CComRootBase, public utils::TComDispatchStub<IPluginHost> {
 public:
  static const utils::ComInterfaceEntry* InterfaceTable() {
    static const utils::ComInterfaceEntry kTable[] = {
        {&IID_IDispatch, &utils::ComCast<CFakePluginHost, IDispatch>},
        {nullptr, nullptr},
    };
    return kTable;
  }
  STDMETHODIMP Slot07() override { return E_NOTIMPL; }
  STDMETHODIMP Slot08() override { return E_NOTIMPL; }
  // Counts the plug-in's done reports and records which plug-in made the latest one.
  STDMETHODIMP Slot09(IPlugin* plugin) override {
    ++done_calls;
    last_plugin = plugin;
    return S_OK;
  }

  int done_calls = 0;
  IPlugin* last_plugin = nullptr;  // not held
};

using FakeHost = utils::TComObject<CFakePluginHost>;

// The caller owns the reference Create hands out and must release it.
FakeHost* MakeHost() {
  FakeHost* host = nullptr;
  FakeHost::Create(&host);
  return host;
}

// How many processes this test program has started so far: the program runs in a job, which
// every process it starts joins at creation.
class ProcessCounter {
 public:
  ProcessCounter() {
    job_ = CreateJobObjectW(nullptr, nullptr);
    // Once this process is in the job, the processes it starts later join the job too. The result
    // is false when either step fails, which SetUp asserts against.
    assigned_ = job_ && AssignProcessToJobObject(job_, GetCurrentProcess());
  }
  bool ready() const { return assigned_; }
  DWORD Started() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
    QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr);
    // TotalProcesses counts every process that was ever in the job, including this one. Tests
    // compare counts before and after a call, so one start gives before + 1.
    return info.TotalProcesses - 1;  // this program itself
  }

 private:
  HANDLE job_ = nullptr;
  bool assigned_ = false;
};

ProcessCounter& Processes() {
  // There is one job for the whole program, created and joined on first use, so the count keeps
  // running across tests.
  static ProcessCounter counter;
  return counter;
}

// LumoJump.dll as the host finds it: in a folder with a space in its name, beside the tests'
// stand-in Lumo.exe, which writes one line per start to a marker file and releases a semaphore.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Processes().ready());
    // The space in the folder name checks that StartLumo quotes the path.
    folder_ = temp_.Child(L"Halvix Suite");
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
    // The copies must not overwrite anything: TRUE makes CopyFileW fail on an existing target.
    ASSERT_TRUE(CopyFileW((TestProgramFolder() + L"\\LumoJump.dll").c_str(), (folder_ + L"\\LumoJump.dll").c_str(), TRUE));
    ASSERT_TRUE(CopyFileW((TestProgramFolder() + L"\\fakelumo\\Lumo.exe").c_str(), lumo().c_str(), TRUE));

    // The semaphore name carries the process id and the initial count is 0, so WaitForStart blocks
    // until a start releases it.
    const std::wstring semaphore = L"LumoJumpTestStarted-" + std::to_wstring(GetCurrentProcessId());
    started_ = CreateSemaphoreW(nullptr, 0, 100, semaphore.c_str());
    ASSERT_NE(nullptr, started_);
    SetEnvironmentVariableW(L"LUMO_JUMP_TEST_STARTED", semaphore.c_str());
    SetEnvironmentVariableW(L"LUMO_JUMP_TEST_MARKER", marker().c_str());

    // The DLL is loaded from the copy so that the plug-in's own module path lies in the folder
    // with the space.
    module_ = LoadLibraryW((folder_ + L"\\LumoJump.dll").c_str());
    ASSERT_NE(nullptr, module_);
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    auto get_class_object = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    ASSERT_NE(nullptr, get_class_object);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, get_class_object(CLSID_CZOZeduVuroVizaImpl, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    // There is no outer object, and the new plug-in's reference is held in plugin_.
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IPlugin, reinterpret_cast<void**>(&plugin_)));
    factory->Release();
    host_ = MakeHost();
  }
  // The plug-in is released before FreeLibrary because its code lives in that module.
  void TearDown() override {
    if (plugin_) plugin_->Release();
    if (host_) host_->Release();
    if (module_) FreeLibrary(module_);
    if (started_) CloseHandle(started_);
  }

  std::wstring lumo() const { return folder_ + L"\\Lumo.exe"; }
  std::wstring marker() const { return temp_.Child(L"marker.txt"); }
  // Waits for the stand-in's next start.
  bool WaitForStart() { return WaitForSingleObject(started_, 15000) == WAIT_OBJECT_0; }
  std::vector<std::string> MarkerLines() const {
    std::vector<std::string> lines;
    const std::string text = ScopedTempDir::ReadText(marker());
    size_t at = 0, end;
    // Only lines ended by a newline count; a partial last line is dropped.
    while ((end = text.find('\n', at)) != std::string::npos) {
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }
  std::string QuotedLumo() const {
    const std::wstring quoted = L"\"" + lumo() + L"\"";
    // Narrows each character by its value, which is right only for ASCII.
    return std::string(quoted.begin(), quoted.end());  // the test folders are ASCII
  }

  // Calls IPlugin's slot `index` through the vtable, as the host does.
  template <class... Args>
  HRESULT CallSlot(size_t index, Args... args) {
    using Slot = HRESULT(STDMETHODCALLTYPE*)(IPlugin*, Args...);
    // A COM pointer's first field is its vtable. Indices 0-2 are IUnknown's and 3-6 are
    // IDispatch's, so Slot09 is vtable[9].
    void** vtable = *reinterpret_cast<void***>(plugin_);
    return reinterpret_cast<Slot>(vtable[index])(plugin_, args...);
  }

  ScopedTempDir temp_;
  std::wstring folder_;
  HANDLE started_ = nullptr;
  HMODULE module_ = nullptr;
  IPlugin* plugin_ = nullptr;
  FakeHost* host_ = nullptr;
};

TEST_F(PluginTest, ActivationWithFlagZeroStartsNothing) {
  ASSERT_EQ(S_OK, CallSlot(7, HINSTANCE(nullptr), static_cast<IPluginHost*>(host_), LONG(0)));
  const DWORD before = Processes().Started();
  // Flag 0 answers S_OK and neither starts a process nor reports done.
  EXPECT_EQ(S_OK, CallSlot(9, LONG(0), LONG(0)));
  EXPECT_EQ(before, Processes().Started());
  EXPECT_EQ(0, host_->done_calls);
}

TEST_F(PluginTest, ActivationStartsLumoBesideThePluginAndHandsOver) {
  // The host's module handle is not the plug-in's: the folder still comes from the plug-in.
  ASSERT_EQ(S_OK, CallSlot(7, GetModuleHandleW(nullptr), static_cast<IPluginHost*>(host_), LONG(5)));
  const DWORD before = Processes().Started();
  EXPECT_EQ(kPluginHandedOver, CallSlot(9, LONG(1), LONG(0)));
  ASSERT_TRUE(WaitForStart());
  EXPECT_EQ(before + 1, Processes().Started());
  // The one marker line is the quoted path, the same command line StartLumo builds.
  EXPECT_EQ(std::vector<std::string>{QuotedLumo()}, MarkerLines());
  EXPECT_EQ(1, host_->done_calls);
  EXPECT_EQ(plugin_, host_->last_plugin);

  // Again: a second start (a running Lumo hands over to itself).
  EXPECT_EQ(kPluginHandedOver, CallSlot(9, LONG(1), LONG(7)));
  // The second start is awaited too; the marker file then holds two lines.
  ASSERT_TRUE(WaitForStart());
  EXPECT_EQ(2u, MarkerLines().size());
  EXPECT_EQ(2, host_->done_calls);
}

TEST_F(PluginTest, ActivationBeforeSlotSevenStillStartsLumo) {
  // Slot09 is called directly with no slot 7 before it, so there is no host to notify, yet Lumo is
  // still found beside the plug-in's module.
  EXPECT_EQ(kPluginHandedOver, plugin_->Slot09(1, 0));
  ASSERT_TRUE(WaitForStart());
  EXPECT_EQ(std::vector<std::string>{QuotedLumo()}, MarkerLines());
}

TEST_F(PluginTest, FailedStartStillHandsOver) {
  // Without Lumo.exe, CreateProcess fails, yet the answer and the done report stay the same.
  ASSERT_TRUE(DeleteFileW(lumo().c_str()));
  ASSERT_EQ(S_OK, plugin_->Slot07(nullptr, host_, 0));
  const DWORD before = Processes().Started();
  EXPECT_EQ(kPluginHandedOver, plugin_->Slot09(1, 0));
  EXPECT_EQ(before, Processes().Started());
  EXPECT_EQ(1, host_->done_calls);
}

TEST_F(PluginTest, SlotsAnswerAsTheHostExpects) {
  // Slots 8, 18, 10, 15, 16 and 19 do nothing and answer S_OK.
  for (size_t slot : {8u, 18u}) EXPECT_EQ(S_OK, CallSlot(slot)) << slot;
  for (size_t slot : {10u, 15u}) EXPECT_EQ(S_OK, CallSlot(slot, LONG(3))) << slot;
  for (size_t slot : {16u, 19u}) EXPECT_EQ(S_OK, CallSlot(slot, LONG(3), LONG(4))) << slot;

  // A non-null sentinel shows whether Slot12 clears the out value.
  void* object = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(E_FAIL, CallSlot(12, LONG(0), &object));
  EXPECT_EQ(nullptr, object);
  // When *out is already null here, or the out pointer is null below, Slot12 writes nothing and
  // still answers E_FAIL.
  EXPECT_EQ(E_FAIL, CallSlot(12, LONG(0), &object));
  EXPECT_EQ(E_FAIL, CallSlot(12, LONG(0), static_cast<void**>(nullptr)));

  LONG value = 0;
  EXPECT_EQ(S_OK, CallSlot(13, &value));
  EXPECT_EQ(1, value);
  LONG first = 0, second = 0;
  EXPECT_EQ(S_OK, CallSlot(14, &first, &second));
  EXPECT_EQ(400, first);
  EXPECT_EQ(600, second);
  // A null out pointer gives E_POINTER for either slot.
  EXPECT_EQ(E_POINTER, CallSlot(13, static_cast<LONG*>(nullptr)));
  EXPECT_EQ(E_POINTER, CallSlot(14, &first, static_cast<LONG*>(nullptr)));
}

TEST_F(PluginTest, SlotSeventeenReportsToTheHostGivenInSlotSeven) {
  // Before slot 7 there is no host: slots 17 and 11 answer S_OK and report nothing.
  EXPECT_EQ(S_OK, CallSlot(17));  // no host yet: nothing to call
  EXPECT_EQ(S_OK, CallSlot(11));
  ASSERT_EQ(S_OK, plugin_->Slot07(nullptr, host_, 0));
  EXPECT_EQ(S_OK, CallSlot(17));
  EXPECT_EQ(1, host_->done_calls);
  EXPECT_EQ(plugin_, host_->last_plugin);
  EXPECT_EQ(S_OK, CallSlot(11));
  EXPECT_EQ(2, host_->done_calls);
}

TEST_F(PluginTest, SlotSevenHoldsOneHostAtATime) {
  FakeHost* second = MakeHost();
  ASSERT_EQ(S_OK, plugin_->Slot07(nullptr, host_, 0));
  // AddRef returns the new count, so subtracting one gives the count before the call: 2 means the
  // test's reference plus the plug-in's.
  EXPECT_EQ(2u, host_->AddRef() - 1);  // the test's and the plug-in's
  host_->Release();
  ASSERT_EQ(S_OK, plugin_->Slot07(nullptr, second, 0));
  // Replacing the host released the first one, so its count is back to 1.
  EXPECT_EQ(1u, host_->AddRef() - 1);  // the old host was let go
  host_->Release();
  plugin_->Release();
  plugin_ = nullptr;
  // The plug-in's destructor released the second host, so the test's Release brings it to 0.
  // plugin_ was set to null so that TearDown does not release it again.
  EXPECT_EQ(0u, second->Release());  // the plug-in let go of the new one
}

TEST_F(PluginTest, PluginListHandsOutThePluginItself) {
  IPluginList* list = nullptr;
  ASSERT_EQ(S_OK, plugin_->QueryInterface(IID_IPluginList, reinterpret_cast<void**>(&list)));
  IPlugin* listed = nullptr;
  EXPECT_EQ(S_OK, list->Slot07(0, &listed));
  IPlugin* queried = nullptr;
  ASSERT_EQ(S_OK, list->QueryInterface(IID_IPlugin, reinterpret_cast<void**>(&queried)));
  // The list's Slot07 hands out the very IPlugin pointer that QueryInterface returns.
  EXPECT_EQ(queried, listed);
  EXPECT_EQ(plugin_, listed);
  EXPECT_EQ(E_POINTER, list->Slot07(0, nullptr));
  listed->Release();
  queried->Release();
  list->Release();
}

// The guid a type description describes.
GUID GuidOf(ITypeInfo* info) {
  TYPEATTR* attributes = nullptr;
  // Returning GUID_NULL on failure makes the comparison fail instead of reading through a null
  // pointer.
  if (FAILED(info->GetTypeAttr(&attributes))) return GUID_NULL;
  const GUID guid = attributes->guid;
  info->ReleaseTypeAttr(attributes);
  return guid;
}

// Calls the method named `name` through IDispatch with `arguments` (in the order the method
// takes them).
HRESULT CallByName(IDispatch* dispatch, const wchar_t* name, std::vector<VARIANT> arguments) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  const HRESULT found = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(found)) return found;
  // Invoke expects the arguments last first: for Slot14(first, second), rgvarg[0] is second.
  std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());  // IDispatch's order
  // No named arguments are passed.
  DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  VARIANT result;
  VariantInit(&result);
  const HRESULT called =
      dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  VariantClear(&result);
  return called;
}

VARIANT LongOut(LONG* value) {
  VARIANT v;
  VariantInit(&v);
  // The value goes by reference, so the callee writes into the test's LONG through plVal.
  v.vt = VT_I4 | VT_BYREF;
  v.plVal = value;
  return v;
}

TEST_F(PluginTest, DescribesItsInterfacesWithTheTypeLibraryItCarries) {
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(S_OK, plugin_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  // The IDispatch comes by way of CPluginImplBase's IPlugin, so it is the same pointer as plugin_.
  EXPECT_EQ(static_cast<IDispatch*>(plugin_), dispatch);
  // The count starts at 9 so that a value left untouched shows up.
  UINT count = 9;
  EXPECT_EQ(S_OK, dispatch->GetTypeInfoCount(&count));
  EXPECT_EQ(1u, count);
  ITypeInfo* type = nullptr;
  ASSERT_EQ(S_OK, dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, &type));
  EXPECT_TRUE(IsEqualGUID(IID_IPlugin, GuidOf(type)));
  type->Release();
  // There is one type info, so index 1 is out of range.
  EXPECT_EQ(DISP_E_BADINDEX, dispatch->GetTypeInfo(1, LOCALE_USER_DEFAULT, &type));

  // The slots answer through IDispatch as through the vtable.
  LONG one = 0, first = 0, second = 0;
  EXPECT_EQ(S_OK, CallByName(dispatch, L"Slot13", {LongOut(&one)}));
  EXPECT_EQ(1, one);
  EXPECT_EQ(S_OK, CallByName(dispatch, L"Slot14", {LongOut(&first), LongOut(&second)}));
  EXPECT_EQ(400, first);
  EXPECT_EQ(600, second);
  // A name that is not in the type library is refused.
  EXPECT_EQ(DISP_E_UNKNOWNNAME, CallByName(dispatch, L"Launch", {}));
  dispatch->Release();

  IPluginList* list = nullptr;
  ASSERT_EQ(S_OK, plugin_->QueryInterface(IID_IPluginList, reinterpret_cast<void**>(&list)));
  ASSERT_EQ(S_OK, list->GetTypeInfo(0, LOCALE_USER_DEFAULT, &type));
  EXPECT_TRUE(IsEqualGUID(IID_IPluginList, GuidOf(type)));
  type->Release();
  list->Release();

  IProvideClassInfo* info = nullptr;
  ASSERT_EQ(S_OK, plugin_->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&info)));
  ASSERT_EQ(S_OK, info->GetClassInfo(&type));
  EXPECT_TRUE(IsEqualGUID(CLSID_CZOZeduVuroVizaImpl, GuidOf(type)));
  type->Release();
  info->Release();

  IUnknown* unknown = nullptr;
  // The class factory interface is not offered, and the out pointer is cleared on refusal.
  EXPECT_EQ(E_NOINTERFACE, plugin_->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&unknown)));
  EXPECT_EQ(nullptr, unknown);
}

TEST_F(PluginTest, ModuleStaysWhileAnObjectLivesAndCarriesItsName) {
  using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();
  auto can_unload = reinterpret_cast<CanUnloadFn>(reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
  ASSERT_NE(nullptr, can_unload);
  // DllCanUnloadNow answers S_FALSE while the plug-in lives. SetUp already released the factory,
  // so S_OK follows once plugin_ is released.
  EXPECT_EQ(S_FALSE, can_unload());
  plugin_->Release();
  plugin_ = nullptr;
  EXPECT_EQ(S_OK, can_unload());

  wchar_t name[32] = {};
  // Reads string resource 100; LoadStringW returns 8, the length of "LumoJump" without its
  // terminator.
  EXPECT_EQ(8, LoadStringW(module_, 100, name, 32));
  EXPECT_STREQ(L"LumoJump", name);
  EXPECT_NE(nullptr, GetProcAddress(module_, "DllMain"));
}

}  // namespace
