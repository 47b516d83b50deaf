#include "shellext/ShellLinkWindow.h"

#include <gtest/gtest.h>
#include <shlguid.h>
#include <shlobj.h>

#include <future>
#include <memory>
#include <string>

#include "Util/CoreLog.h"
#include "Util/StringUtil.h"
#include "Util/testing/ScopedTempDir.h"
#include "shellext/ShellExtClassIds.h"
#include "shellext/ShellExtModule.h"
#include "shellext/testing/FakeLumoProcess.h"
#include "shellext/testing/ShellExtTestSupport.h"

namespace shellext {
namespace {

// The extension linked to fakelumo\Lumo.exe under names of the test's own. The module records
// the paths its notify thread passes on, unless a test asks for the shell's own notification.
class ShellLinkTest : public ::testing::Test {
 protected:
  ShellLinkTest() : names_(UniqueLinkNames()), root_(sync_folder_.path()) {}
  void TearDown() override {
    ReleaseOverlays();
    module_.reset();  // before the programs, so no tick sees them go
    for (auto& fake : fakes_) fake->Quit();
  }

  FakeLumoProcess& StartFake(const std::wstring& root, const std::vector<std::pair<int, std::wstring>>& states = {}) {
    fakes_.push_back(std::make_unique<FakeLumoProcess>(names_));
    FakeLumoProcess& fake = *fakes_.back();
    EXPECT_TRUE(fake.Start());
    if (!root.empty()) {
      EXPECT_TRUE(fake.Command(L"root 1 " + root));
    }
    for (const auto& state : states) {
      EXPECT_TRUE(fake.Command(L"state " + std::to_wstring(state.first) + L" " + state.second));
    }
    return fake;
  }

  CShellExtModule& MakeModule(bool shell_notify = false) {
    CShellNotifier::NotifyFunction notify;
    if (!shell_notify) notify = [this](const std::wstring& path) { log_.Add(path); };
    module_ = std::make_unique<CShellExtModule>(names_, notify);
    return *module_;
  }

  // Explorer's first call: the three overlays, made through the module (which starts the link
  // and, with a program running, registers at once).
  void MakeOverlays() {
    for (uint32_t kind = 0; kind < kOverlayKindCount; ++kind) {
      IClassFactory* factory = nullptr;
      ASSERT_EQ(S_OK, module_->GetClassObject(kOverlayClassIds[kind], IID_IClassFactory, reinterpret_cast<void**>(&factory)));
      ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IShellIconOverlayIdentifier,
                                              reinterpret_cast<void**>(&overlays_[kind])));
      factory->Release();
      int priority = 0;
      overlays_[kind]->GetPriority(&priority);
    }
  }
  // A program with `root` and `states`, and the extension linked to it as Explorer starts it.
  FakeLumoProcess& StartLinked(const std::wstring& root, const std::vector<std::pair<int, std::wstring>>& states = {},
                               bool shell_notify = false) {
    FakeLumoProcess& fake = StartFake(root, states);
    MakeModule(shell_notify);
    MakeOverlays();
    EXPECT_TRUE(fake.WaitForLine("registered"));
    return fake;
  }
  void ReleaseOverlays() {
    for (auto*& overlay : overlays_) {
      if (overlay) overlay->Release();
      overlay = nullptr;
    }
  }

  // Which overlays claim `path`: letters n (normal), s (synchronising), f (failed).
  std::string Claimants(const std::wstring& path) {
    std::string who;
    const char letters[] = {'n', 's', 'f'};
    for (uint32_t kind = 0; kind < kOverlayKindCount; ++kind) {
      if (overlays_[kind]->IsMemberOf(path.c_str(), 0) == S_OK) who.push_back(letters[kind]);
    }
    return who;
  }

  std::wstring Child(const std::wstring& name) const { return root_ + L"\\" + name; }

  shellext::ShellLinkNames names_;
  ScopedTempDir sync_folder_;
  const std::wstring root_;
  NotificationLog log_;
  std::vector<std::unique_ptr<FakeLumoProcess>> fakes_;
  std::unique_ptr<CShellExtModule> module_;
  IShellIconOverlayIdentifier* overlays_[kOverlayKindCount] = {};
};

TEST_F(ShellLinkTest, RegistrationBringsTheRootAndEveryState) {
  core_log::ScopedLogCapture log;
  FakeLumoProcess& fake = StartLinked(root_, {{2, Child(L"a\\f.txt")}, {1, Child(L"S.TXT")}});
  // The registration took the records that came back while it waited, and so was answered in
  // time: a record sent now is handled after the registration finished.
  ASSERT_TRUE(fake.Command(L"send 1 0 " + Child(L"other.txt"), "sent 1"));
  EXPECT_TRUE(log.Contains("Find Window Succeed !!!"));
  EXPECT_FALSE(log.Contains("Register with window"));
  EXPECT_EQ(root_, module_->state().root());
  EXPECT_TRUE(module_->state().sync_active());
  EXPECT_EQ("f", Claimants(Child(L"a\\f.txt")));
  EXPECT_EQ("f", Claimants(Child(L"a")));
  EXPECT_EQ("s", Claimants(Child(L"s.txt")));
  EXPECT_EQ("n", Claimants(Child(L"other.txt")));
  EXPECT_TRUE(log_.WaitFor(root_));
  EXPECT_TRUE(log_.WaitFor(Child(L"a\\f.txt")));
}

TEST_F(ShellLinkTest, RootRecordNeedsFlagOneAndALocalFolder) {
  FakeLumoProcess& fake = StartLinked(root_, {{2, Child(L"f.txt")}});
  ScopedTempDir other;
  for (const std::wstring& refused : {L"send 2 0 " + other.path(), std::wstring(L"send 2 1 relative\\folder"),
                                      std::wstring(L"send 2 1 \\\\server\\share\\sync"), std::wstring(L"send 2 1 ")}) {
    ASSERT_TRUE(fake.Command(refused, "sent 1")) << refused;
    EXPECT_EQ(root_, module_->state().root()) << refused;
  }
  EXPECT_EQ("f", Claimants(Child(L"f.txt")));

  ASSERT_TRUE(fake.Command(L"send 2 1 " + other.path(), "sent 1"));
  EXPECT_EQ(other.path(), module_->state().root());
  EXPECT_EQ("", Claimants(Child(L"f.txt")));  // outside the new root
  EXPECT_EQ("n", Claimants(other.path()));     // the new root starts with no states
  EXPECT_TRUE(log_.WaitFor(other.path()));
}

TEST_F(ShellLinkTest, PauseAndContinueSwitchEveryOverlay) {
  FakeLumoProcess& fake = StartLinked(root_, {{1, Child(L"s.txt")}});
  ASSERT_TRUE(log_.WaitFor(root_));
  const size_t root_refreshes = log_.Count(root_);
  EXPECT_EQ("s", Claimants(Child(L"s.txt")));

  ASSERT_TRUE(fake.Command(L"send-number 3", "sent 1"));
  ASSERT_TRUE(fake.Command(L"send-number 3", "sent 1"));
  EXPECT_FALSE(module_->state().sync_active());
  EXPECT_EQ("", Claimants(Child(L"s.txt")));
  EXPECT_EQ("", Claimants(root_));
  EXPECT_TRUE(log_.WaitFor(root_, root_refreshes + 1));  // Explorer redraws the root

  ASSERT_TRUE(fake.Command(L"send-number 4", "sent 1"));
  EXPECT_TRUE(module_->state().sync_active());
  EXPECT_EQ("s", Claimants(Child(L"s.txt")));
}

TEST_F(ShellLinkTest, MalformedRecordsAreIgnored) {
  FakeLumoProcess& fake = StartLinked(root_);
  const wchar_t* malformed[] = {
      L"send-raw 1 10",    // short
      L"send-raw 1 2000",  // oversized
      L"send-raw 1 524",   // the right size, but no terminator in the path
      L"send-raw 2 524",
      L"send-raw 1 0",     // no data at all
      L"send-raw 2 3",
      L"send-raw 77 524",  // no such kind
      L"send-raw 3 0",     // the shape of the tray agent's requests (3 quit), not a pause
      L"send-raw 3 8",
  };
  for (const wchar_t* command : malformed) ASSERT_TRUE(fake.Command(command, "sent 1")) << command;
  EXPECT_EQ(root_, module_->state().root());
  EXPECT_TRUE(module_->state().sync_active());
  EXPECT_EQ("n", Claimants(root_));

  // The link still works.
  ASSERT_TRUE(fake.Command(L"send 1 2 " + Child(L"x.txt"), "sent 1"));
  EXPECT_EQ("f", Claimants(Child(L"x.txt")));
}

TEST_F(ShellLinkTest, RecordsCountOnlyFromTheProgramsPublishedWindow) {
  FakeLumoProcess& fake = StartLinked(root_);

  // The program itself, naming some other window as the sender.
  ASSERT_TRUE(fake.Command(L"send-from 00000000 1 2 " + Child(L"a.txt"), "sent 1"));
  ASSERT_TRUE(fake.Command(L"send-from 00012345 1 2 " + Child(L"a.txt"), "sent 1"));
  EXPECT_EQ("n", Claimants(Child(L"a.txt")));

  // The program's own window.
  ASSERT_TRUE(fake.Command(L"send 1 2 " + Child(L"a.txt"), "sent 1"));
  EXPECT_EQ("f", Claimants(Child(L"a.txt")));
}

TEST_F(ShellLinkTest, ProgramGoingAwayAndComingBack) {
  FakeLumoProcess& first = StartLinked(root_, {{2, Child(L"f.txt")}});
  ASSERT_TRUE(log_.WaitFor(root_));
  log_.Clear();

  first.Quit();
  // The next tick (every 5 s) finds the mutex gone and redraws the root without overlays.
  ASSERT_TRUE(log_.WaitFor(root_, 1, 2 * kLinkTimerPeriodMs));
  EXPECT_EQ(L"", module_->state().root());
  EXPECT_FALSE(module_->state().sync_active());
  EXPECT_EQ("", Claimants(Child(L"f.txt")));
  EXPECT_EQ("", Claimants(root_));

  ScopedTempDir new_root;
  FakeLumoProcess& second = StartFake(new_root.path(), {{1, new_root.Child(L"s.txt")}});
  ASSERT_TRUE(second.WaitForLine("registered", nullptr, 2 * kLinkTimerPeriodMs));
  EXPECT_EQ(new_root.path(), module_->state().root());
  EXPECT_TRUE(module_->state().sync_active());
  EXPECT_EQ("s", Claimants(new_root.Child(L"s.txt")));
}

TEST_F(ShellLinkTest, ProgramReplacedBetweenTwoTicks) {
  FakeLumoProcess& first = StartLinked(root_, {{2, Child(L"f.txt")}});
  first.Quit();
  ScopedTempDir new_root;
  FakeLumoProcess& second = StartFake(new_root.path());  // most likely before the next tick
  ASSERT_TRUE(second.WaitForLine("registered", nullptr, 2 * kLinkTimerPeriodMs));
  EXPECT_EQ(new_root.path(), module_->state().root());
  EXPECT_EQ("", Claimants(Child(L"f.txt")));
}

TEST_F(ShellLinkTest, HungProgramDoesNotHoldUpClassObjects) {
  FakeLumoProcess& fake = StartFake(root_);
  ASSERT_TRUE(fake.Command(L"hang"));
  MakeModule();
  IClassFactory* menus = nullptr;
  ASSERT_EQ(S_OK, module_->GetClassObject(CLSID_LumoContextMenu, IID_IClassFactory, reinterpret_cast<void**>(&menus)));
  menus->Release();
  ASSERT_TRUE(fake.WaitForLine("hung"));  // the link window waits in its registration

  auto other_thread = std::async(std::launch::async, [this] {
    IClassFactory* factory = nullptr;
    HRESULT hr = module_->GetClassObject(kOverlayClassIds[0], IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    IUnknown* overlay = nullptr;
    hr = factory->CreateInstance(nullptr, IID_IShellIconOverlayIdentifier, reinterpret_cast<void**>(&overlay));
    factory->Release();
    if (overlay) overlay->Release();
    return hr;
  });
  // Well inside the registration's 5-second limit.
  ASSERT_EQ(std::future_status::ready, other_thread.wait_for(std::chrono::seconds(3)));
  EXPECT_EQ(S_OK, other_thread.get());

  ASSERT_TRUE(fake.Command(L"unhang"));
  ASSERT_TRUE(fake.WaitForLine("registered", nullptr, 3 * kLinkTimerPeriodMs));
}

TEST_F(ShellLinkTest, TwoLinksInOneProcessEachRegisterTheirOwnWindow) {
  FakeLumoProcess& fake = StartFake(root_);
  MakeModule();
  CShellExtModule second(names_, [](const std::wstring&) {});
  module_->StartLinkThreads();
  second.StartLinkThreads();
  std::string a, b;
  ASSERT_TRUE(fake.WaitForLine("registered", &a));
  ASSERT_TRUE(fake.WaitForLine("registered", &b));
  EXPECT_NE(a, b);
  wchar_t class_a[256] = {}, class_b[256] = {};
  GetClassNameW(module_->link_window().window(), class_a, 256);
  GetClassNameW(second.link_window().window(), class_b, 256);
  EXPECT_NE(std::wstring(class_a), std::wstring(class_b));
  EXPECT_EQ(0, std::wstring(class_a).find(L"LumoShellWindowClass-"));
  EXPECT_EQ(root_, second.state().root());
}

// A window of the test thread that counts the shell's SHCNE_UPDATEITEM notifications for
// paths below a folder.
class ShellNotificationWatcher {
 public:
  explicit ShellNotificationWatcher(const std::wstring& folder) {
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = &WindowProc;
    window_class.lpszClassName = L"LumoTestShellNotificationWatcher";
    RegisterClassW(&window_class);
    window_ = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, this);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SHParseDisplayName(folder.c_str(), nullptr, &folder_, 0, nullptr);
    SHChangeNotifyEntry entry = {folder_, TRUE};
    registration_ = SHChangeNotifyRegister(window_, SHCNRF_ShellLevel | SHCNRF_InterruptLevel, SHCNE_UPDATEITEM,
                                           kMessage, 1, &entry);
  }
  ~ShellNotificationWatcher() {
    if (registration_) SHChangeNotifyDeregister(registration_);
    if (window_) DestroyWindow(window_);
    CoTaskMemFree(folder_);
  }
  bool registered() const { return registration_ != 0; }
  size_t Count(const std::wstring& path) const {
    size_t n = 0;
    for (const auto& seen : seen_) n += EqualsIgnoreCase(seen, path) == 0 ? 1 : 0;
    return n;
  }
  // Dispatches this thread's messages until `path` was seen.
  bool WaitFor(const std::wstring& path) {
    return PumpMessagesUntil([&] { return Count(path) > 0; });
  }

 private:
  static constexpr UINT kMessage = WM_APP + 7;
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<ShellNotificationWatcher*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == kMessage && self) {
      auto* pidls = reinterpret_cast<PIDLIST_ABSOLUTE*>(wparam);
      wchar_t path[MAX_PATH] = {};
      if (pidls && pidls[0] && SHGetPathFromIDListW(pidls[0], path)) self->seen_.push_back(path);
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HWND window_ = nullptr;
  PIDLIST_ABSOLUTE folder_ = nullptr;
  ULONG registration_ = 0;
  std::vector<std::wstring> seen_;
};

TEST_F(ShellLinkTest, BurstOfRecordsForOnePathIsOneShellNotification) {
  const std::wstring burst = Child(L"burst.txt");
  const std::wstring other = Child(L"other.txt");
  const std::wstring later = Child(L"later.txt");
  for (const auto& file : {burst, other, later}) ASSERT_TRUE(ScopedTempDir::WriteText(file, "x"));
  ShellNotificationWatcher watcher(root_);
  ASSERT_TRUE(watcher.registered());

  FakeLumoProcess& fake = StartLinked(root_, {}, /*shell_notify=*/true);

  // Records sent faster than one 100 ms pass, taken in one pass.
  module_->state().notifier().HoldForTesting(true);
  for (int state : {1, 1, 0, 2, 1}) {
    ASSERT_TRUE(fake.Command(L"send 1 " + std::to_wstring(state) + L" " + burst, "sent 1"));
  }
  ASSERT_TRUE(fake.Command(L"send 1 0 " + other, "sent 1"));
  module_->state().notifier().HoldForTesting(false);
  ASSERT_TRUE(watcher.WaitFor(other));
  // A later pass: whatever the burst caused is in by the time this one arrives.
  ASSERT_TRUE(fake.Command(L"send 1 0 " + later, "sent 1"));
  ASSERT_TRUE(watcher.WaitFor(later));
  EXPECT_EQ(1u, watcher.Count(burst));
  EXPECT_EQ(1u, watcher.Count(other));
  EXPECT_EQ("s", Claimants(burst));
}

}  // namespace
}  // namespace shellext
