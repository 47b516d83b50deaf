#pragma once

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VOReduRozoGUI/SyncDiskGUI/program/ProgramWindows.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/ProxySettingUi.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SettingWindows.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskGUISettingUi.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/SyncDiskPorts.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"
#include "VOReduRozoGUI/platform/PlatformBoot.h"
#include "VOReduRozoGUI/platform/ResourcePackageLoader.h"
#include "VOReduRozoGUI/xu/Window.h"
#include "VOReduRozoGUI/xu/testing/XuTesting.h"

// The engine as the settings pages see it: every configuration write is recorded (the record as
// it was handed over and the column mask); reads answer from `rows`.
class RecordingEngine : public ISyncDiskEngine {
 public:
  struct CommonWrite {
    ConfigRecord record;
    uint32_t mask;
  };

  HRESULT Login(const KTSSO::KT_VUTICKET&) override { return 0; }
  void Logout() override { ++logouts; }
  HRESULT PauseAsync() override { return 0; }
  HRESULT ContinueAsync() override { return 0; }
  HRESULT StartSyncDiskAsync(uint32_t, const std::wstring&) override { return 0; }
  HRESULT ForceCreateDirAndFinishLoginAsync() override { return 0; }
  BOOL GetCommonConfig(ConfigRecord& record) override { return GetVUConfig(0, record); }
  BOOL GetVUConfig(uint32_t account, ConfigRecord& record) override {
    const auto it = rows.find(account);
    if (it == rows.end()) return FALSE;
    record = it->second;
    return TRUE;
  }
  BOOL SetCommonConfig(ConfigRecord& record, uint32_t mask) override {
    common_writes.push_back({record, mask});
    return TRUE;
  }
  BOOL SetCurVUConfig(ConfigRecord& record) override {
    account_writes.push_back(record);
    return TRUE;
  }
  void Destroy() override {}

  std::vector<uint32_t> CommonMasks() const {
    std::vector<uint32_t> masks;
    for (const CommonWrite& write : common_writes) masks.push_back(write.mask);
    return masks;
  }

  std::map<uint32_t, ConfigRecord> rows;
  std::vector<CommonWrite> common_writes;
  std::vector<ConfigRecord> account_writes;
  int logouts = 0;
};

// Sign-on as the settings pages see it: the link is never made; what the pages ask of it is
// recorded.
class RecordingSignOnPort : public ISignOnLink {
 public:
  bool Initialize(HWND) override { return true; }
  void Uninitialize() override {}
  bool SavedAccounts(std::vector<SSOSavedAccountInfo>*) override { return false; }
  bool RequestTicketByConfig(const wchar_t*) override { return false; }
  void ClearLoginAccount() override { ++clears; }
  bool RemoveSavedAccountPsw(uint32_t account) override {
    forgotten_passwords.push_back(account);
    return true;
  }
  KTSSO::CKTSSOEventConnectPoint* Link() override { return nullptr; }

  int clears = 0;
  std::vector<uint32_t> forgotten_passwords;
};

// The message boxes and the login window as the settings pages see them: each box is recorded
// and answered with `answer`; each login window run is counted.
class RecordingWindows : public ITrayWindows, public IFirstRunWindows {
 public:
  struct Box {
    std::wstring caption, title, text;
    std::vector<MsgBoxButton> buttons;
    xu::Element* parent = nullptr;
  };

  void InitTray() override {}
  void UninitTray() override {}
  void StopTrayAnimation() override {}
  int RunDirMissWnd() override { return 0; }
  void ShowMessageBox(const std::wstring& caption, const std::wstring& title, const std::wstring& text,
                      const std::wstring& button) override {
    boxes.push_back({caption, title, text, {{0, button}}, nullptr});
  }
  int AskMessageBox(xu::Element* parent, const std::wstring& caption, const std::wstring& title,
                    const std::wstring& text, const std::vector<MsgBoxButton>& buttons) override {
    boxes.push_back({caption, title, text, buttons, parent});
    return answer;
  }
  void ShowWizard(int step) override { wizard_steps.push_back(step); }
  void CloseWizard() override {}
  int RunLoginWnd() override {
    ++login_windows;
    // A modal window's own loop: what was posted meanwhile is handled before it returns.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return 0;
  }
  void ShowOpenLoginWnd() override {}
  void EndLoginWnd() override {}

  std::vector<Box> boxes;
  int answer = -1;
  int login_windows = 0;
  std::vector<int> wizard_steps;
};

// The shipped resource package booted as the program boots it, the settings controller with a
// recording engine and sign-on and a fresh state (signed out, default records, AutoLogin 0), and the
// process's settings window closed again after each test.
class SettingWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootSteps steps = DefaultBootSteps();
    steps.load_resource_package = [] { return LoadResourcePackageFrom(LUMO_RESOURCE_PACKAGE_PATH); };
    steps.show_failure = [](const std::wstring&, const std::wstring&) { ADD_FAILURE() << "the boot failed"; };
    ASSERT_TRUE(BootPlatformWith(&host_, steps));
    auto engine = std::make_unique<RecordingEngine>();
    engine_ = engine.get();
    auto sign_on = std::make_unique<RecordingSignOnPort>();
    sign_on_ = sign_on.get();
    CSyncDiskSettingImp& controller = SyncDiskSetting();
    controller.SetPortsForTesting(std::move(engine), std::move(sign_on));
    controller.common_config() = ConfigRecord();
    controller.current_config() = ConfigRecord();
    controller.set_login_state(kGuiSignedOut);
    SetStoredAutoLogin(0);
    GetProxyPageState() = ProxyPageState();
    SetTrayWindows(&windows_);
    SetFirstRunWindows(&windows_);
    InstallSettingWindows();
  }
  void TearDown() override {
    SettingWindow().Close();
    xu::test::ClearModalActions();
    SyncDiskSetting().SetPortsForTesting(nullptr, nullptr);
    SetTrayWindows(nullptr);
    SetFirstRunWindows(nullptr);
    SetSettingWindows(nullptr);
    ShutdownPlatformHost(&host_);
  }

  static void SetStoredAutoLogin(DWORD value) {
    SHSetValueW(HKEY_CURRENT_USER, kLumoRegistryKey, L"AutoLogin", REG_DWORD, &value, sizeof(value));
  }
  static DWORD StoredAutoLogin() {
    DWORD value = 0xFFFF;
    DWORD size = sizeof(value);
    SHGetValueW(HKEY_CURRENT_USER, kLumoRegistryKey, L"AutoLogin", nullptr, &value, &size);
    return value;
  }

  // The open settings window's element `name` as a T (null when missing).
  template <class T = xu::Element>
  static T* Find(const std::wstring& name) {
    xu::Window* window = SettingWindow().window();
    xu::Element* element = window ? window->Find(name) : nullptr;
    return element ? element->As<T>() : nullptr;
  }
  static void Select(const wchar_t* tab) { xu::test::Click(Find(tab)); }
  // Chooses `tab` again (through another tab), so its page shows the stored values anew.
  static void Reselect(const wchar_t* tab) {
    Select(std::wstring(tab) == L"Tab_General" ? L"Tab_Account" : L"Tab_General");
    Select(tab);
  }
  static void PressOK() { ASSERT_TRUE(xu::test::Click(Find(L"PageOK"))); }
  static void PressCancel() { ASSERT_TRUE(xu::test::Click(Find(L"PageCancel"))); }

  // The settings window's layout built but never shown, for driving one page object directly.
  // The test closes it.
  static Ref<xu::Window> BuildUnshownLayout() {
    Ref<xu::Element> root;
    EXPECT_EQ(S_OK, CreateElementFromXtml(L"platformxtml:VOReduRozoGUISetting.xml|SyncDiskGUISetting", nullptr, &root));
    return Ref<xu::Window>(root ? root->As<xu::Window>() : nullptr);
  }

  // Writes the open settings window's picture beside the test program, once it is painted.
  static void Capture(const std::wstring& name) {
    xu::Window* window = SettingWindow().window();
    ASSERT_TRUE(window);
    std::wstring path = LUMO_RESOURCE_PACKAGE_PATH;
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + name + L".png";
    EXPECT_TRUE(xu::test::Capture(window->OwnHandle(), path));
  }

  PlatformHost host_;
  RecordingEngine* engine_ = nullptr;
  RecordingSignOnPort* sign_on_ = nullptr;
  RecordingWindows windows_;
};
