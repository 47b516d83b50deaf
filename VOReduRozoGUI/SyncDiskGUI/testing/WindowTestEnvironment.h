#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Util/Browser.h"
#include "Util/NetworkState.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/ProgramWindows.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/SyncDiskPorts.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"
#include "VOReduRozoGUI/platform/PlatformBoot.h"
#include "VOReduRozoGUI/platform/ResourcePackageLoader.h"
#include "VOReduRozoGUI/tessel/StringBundle.h"
#include "VOReduRozoGUI/xu/Animation.h"
#include "VOReduRozoGUI/xu/Window.h"
#include "VOReduRozoGUI/xu/testing/XuTesting.h"
#include "framework/testing/PumpMessages.h"
#include "services/sso/KORVAControl/AccountStore.h"
#include "services/sso/KORVAControl/LoginObjects.h"
#include "services/sso/KORVAControl/ValueStore.h"
#include "services/sso/LoginControlKeys.h"
#include "services/sso/SSOEventConnectPoint.h"
#include "services/sso/testing/RecordingLoginControl.h"
#include "services/sso/testing/SignOnDoubles.h"

// What the tests of the login window and the first-run wizard run them in: the shipped resource
// package booted as the program boots it, the core and its bus, the settings controller over a
// recording engine and a real login-control link whose control records the requests, doubles of
// the other window groups (the message box answers as scripted, tips are recorded), a network
// that is there unless a test says otherwise and a browser that only records. Test thread only.
namespace window_testing {

inline std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

// The UI text of a key of the platform's bundle.
inline std::wstring PlatformText(const wchar_t* key) {
  return tessel::WNStringBundle::LoadStringW(std::wstring(L"platform:") + key);
}

// Where a window's picture goes for review: beside the test program.
inline std::wstring ReviewPicturePath(const std::wstring& name) {
  const std::wstring package = LUMO_RESOURCE_PACKAGE_PATH;
  return package.substr(0, package.find_last_of(L"\\/") + 1) + name + L".png";
}

// The sign-up, forgotten-password and application pages, as the windows' links open them.
inline std::vector<std::wstring> SignOnPageUrls() {
  return {L"https://passport.morvane.com/Lumo_zczh", L"https://passport.morvane.com/Lumo_zhmm",
          L"https://passport.morvane.com/Lumo_sqzg"};
}

// The engine behind the controller: records what the windows make the controller ask, and
// answers every account's configuration with `config`.
class FakeEngine : public ISyncDiskEngine {
 public:
  struct Start {
    uint32_t value;
    std::wstring folder;
  };
  HRESULT Login(const KTSSO::KT_VUTICKET& ticket) override {
    tickets.push_back(ticket);
    return login_result;
  }
  void Logout() override { ++logouts; }
  HRESULT PauseAsync() override { return S_OK; }
  HRESULT ContinueAsync() override { return S_OK; }
  HRESULT StartSyncDiskAsync(uint32_t value, const std::wstring& folder) override {
    starts.push_back({value, folder});
    return S_OK;
  }
  HRESULT ForceCreateDirAndFinishLoginAsync() override { return S_OK; }
  BOOL GetCommonConfig(ConfigRecord& record) override {
    record = common;
    return TRUE;
  }
  BOOL GetVUConfig(uint32_t account, ConfigRecord& record) override {
    record = config;
    record.strVUNumber = std::to_wstring(account);
    return TRUE;
  }
  BOOL SetCommonConfig(ConfigRecord& record, uint32_t) override {
    common = record;
    return TRUE;
  }
  BOOL SetCurVUConfig(ConfigRecord& record) override {
    config = record;
    return TRUE;
  }
  void Destroy() override {}

  ConfigRecord common;
  ConfigRecord config;
  HRESULT login_result = S_OK;
  std::vector<KTSSO::KT_VUTICKET> tickets;
  std::vector<Start> starts;
  int logouts = 0;
};

// Sign-on with the real login-control link over a control that records requests.
class RecordingSignOn : public ISignOnLink, private KTSSO::IKTSSONotify {
 public:
  RecordingSignOn() { link_.SetControlSourceForTesting(&source_); }
  bool Initialize(HWND agent) override { return link_.Initialize(agent, this) != FALSE; }
  void Uninitialize() override {
    link_.ClearLoginAccount();
    link_.Uninitialize();
  }
  bool SavedAccounts(std::vector<SSOSavedAccountInfo>* accounts) override {
    return link_.GetSavedAccountList(accounts) != FALSE;
  }
  bool RequestTicketByConfig(const wchar_t* account) override { return link_.RequestSTByConfig(account) != FALSE; }
  void ClearLoginAccount() override { link_.ClearLoginAccount(); }
  KTSSO::CKTSSOEventConnectPoint* Link() override { return &link_; }

  sso_testing::CRecordingLoginControl* control() const { return source_.control(); }
  // The control cannot be made: the link does not initialise.
  void FailControlCreation() { source_.failure = 1; }

 private:
  HRESULT OnSSONotify(HRESULT, LONG, DWORD) override { return S_OK; }

  sso_testing::CRecordingControlSource source_;
  KTSSO::CKTSSOEventConnectPoint link_;
};

// The tray group's message box and tips, recorded; the box answers from `answers` (-1 when
// they ran out, as a box closed without a button).
class RecordingTrayWindows : public ITrayWindows {
 public:
  struct Box {
    std::wstring text, title, caption;
    std::vector<std::pair<int, std::wstring>> buttons;
  };
  struct Tip {
    std::wstring text;
    std::wstring anchor;  // the anchor element's name
  };
  void InitTray() override {}
  void UninitTray() override { ++uninits; }
  void StopTrayAnimation() override {}
  int RunDirMissWnd() override { return dir_miss_answer; }
  void ShowMessageBox(const std::wstring&, const std::wstring& title, const std::wstring& text,
                      const std::wstring&) override {
    boxes.push_back({text, title, L"", {}});
  }
  int AskMessageBox(xu::Element*, const std::wstring& caption, const std::wstring& title, const std::wstring& text,
                    const std::vector<MsgBoxButton>& buttons) override {
    Box box{text, title, caption, {}};
    for (const MsgBoxButton& button : buttons) box.buttons.emplace_back(button.id, button.text);
    boxes.push_back(box);
    if (on_box) on_box();
    if (answers.empty()) return -1;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void ShowBubbleTip(xu::Element*, const std::wstring& text, xu::Element* anchor) override {
    tips.push_back({text, anchor ? anchor->Name() : L"(none)"});
  }

  std::vector<Box> boxes;
  std::deque<int> answers;
  std::function<void()> on_box;  // runs while a box "shows"
  std::vector<Tip> tips;
  int dir_miss_answer = 0;
  int uninits = 0;
};

// The first-run group, recorded (the tests run the windows themselves).
class RecordingFirstRun : public IFirstRunWindows {
 public:
  void ShowWizard(int step) override { wizard_steps.push_back(step); }
  void CloseWizard() override { ++closes; }
  int RunLoginWnd() override { return 0; }
  void ShowOpenLoginWnd() override {}
  void EndLoginWnd() override {}
  std::vector<int> wizard_steps;
  int closes = 0;
};

inline RouteTableAnswer& NetworkAnswer() {
  static RouteTableAnswer answer = RouteTableAnswer::kDefaultRoute;
  return answer;
}
inline DWORD& FakeMilliseconds() {
  static DWORD now = 0;
  return now;
}

// The web pages the windows opened.
inline std::vector<std::wstring>& OpenedPages() {
  static std::vector<std::wstring> pages;
  return pages;
}
inline HINSTANCE WINAPI RecordShellExecute(HWND, LPCWSTR, LPCWSTR file, LPCWSTR, LPCWSTR, INT) {
  OpenedPages().push_back(file ? file : L"");
  return reinterpret_cast<HINSTANCE>(42);
}

// A saved account of the login control, as an earlier login left it.
struct SavedAccount {
  uint32_t number;
  std::wstring text;
  bool with_password = true;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.ok());
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    BootSteps steps = DefaultBootSteps();
    steps.load_resource_package = [] { return LoadResourcePackageFrom(LUMO_RESOURCE_PACKAGE_PATH); };
    steps.show_failure = [this](const std::wstring& text, const std::wstring&) { boot_failure_ = text; };
    ASSERT_TRUE(BootPlatformWith(&host_, steps)) << Narrow(boot_failure_);
    booted_ = true;
    xu::Animation::SetDefaultDuration(0);
    previous_store_ = korva::SetControlValueStoreForTesting(&store_);
    NetworkAnswer() = RouteTableAnswer::kDefaultRoute;
    SetNetworkProbeForTesting([] { return NetworkAnswer(); }, [] { return FakeMilliseconds() += 1000; });
    OpenedPages().clear();
    browser_key_ = L"Software\\LumoWindowTest_" + std::to_wstring(GetCurrentProcessId());
    SetBrowserSystemForTesting(&RecordShellExecute, HKEY_CURRENT_USER, browser_key_);
    SetTrayWindows(&tray_);
    SetFirstRunWindows(&first_run_);
    InstallPorts();
  }

  // A fresh engine and sign-on behind the controller, which starts signed out with an account
  // bound before (the sign-on link initialises on first use).
  void InstallPorts() {
    controller().UnInitSSO();
    auto engine = std::make_unique<FakeEngine>();
    engine_ = engine.get();
    engine_->common.uiLoginCount = 1;
    engine_->config.uiLoginCount = 1;
    auto sign_on = std::make_unique<RecordingSignOn>();
    sign_on_ = sign_on.get();
    controller().SetPortsForTesting(std::move(engine), std::move(sign_on));
    controller().common_config() = engine_->common;
    controller().current_config() = ConfigRecord();
    controller().set_login_state(kGuiSignedOut);
  }

  // For a test that installed the product sign-on: ends it before the test's server and its
  // clean-up go, and puts the recording ports back. Signing on starts a download of the account's
  // face picture whose end reaches the GUI thread as a posted notice. Still queued when the test
  // ended, it was delivered while a later test pumped messages and placed the picture in the
  // shared data folder after the server's clean-up had removed it: that test found the account's
  // face instead of the default one. Ending the sign-on cancels its download, and a cancelled
  // download delivers nothing and leaves no file.
  void EndProductSignOn() { InstallPorts(); }

  void TearDown() override {
    xu::test::ClearModalActions();
    if (booted_) xu::CloseAllWindows();
    controller().UnInitSSO();
    SetTrayWindows(nullptr);
    SetFirstRunWindows(nullptr);
    SetBrowserSystemForTesting(nullptr, nullptr, L"");
    RegDeleteTreeW(HKEY_CURRENT_USER, browser_key_.c_str());
    SetNetworkProbeForTesting(nullptr, nullptr);
    korva::SetControlValueStoreForTesting(previous_store_);
    if (booted_) ShutdownPlatformHost(&host_);
  }

  static CSyncDiskSettingImp& controller() { return SyncDiskSetting(); }
  KTSSO::CKTSSOEventConnectPoint& link() { return *sign_on_->Link(); }
  sso_testing::CRecordingLoginControl* control() { return sign_on_->control(); }

  // Saves accounts in the login control as earlier logins did (before the link reads them).
  void SeedSavedAccounts(const std::vector<SavedAccount>& accounts) {
    utils::TComPtr<KTSSO::ILoginAccountList> list = korva::CLoginAccountList::Make();
    for (const SavedAccount& account : accounts) {
      utils::TComPtr<KTSSO::ILoginDataBag> entry = korva::CLoginDataBag::Make();
      korva::CLoginDataBag* bag = korva::CLoginDataBag::From(entry.get());
      using Kind = korva::LoginValue::Kind;
      bag->PutText(KTSSO::keys::kSavedAccountValue, account.text);
      bag->PutText(KTSSO::keys::kNickName, L"n" + account.text);
      bag->PutNumber(KTSSO::keys::kAccountUin, Kind::kDWord, account.number);
      bag->PutNumber(KTSSO::keys::kSavedPassword, Kind::kBool, account.with_password ? 1 : 0);
      if (account.with_password) {
        bag->PutNumber(KTSSO::keys::kSavedCredentialType, Kind::kByte, 1);
        bag->PutBytes(KTSSO::keys::kSavedCredential, std::vector<uint8_t>(40, 7));
      }
      korva::CLoginAccountList::From(list.get())->AppendBag(entry.get());
    }
    utils::TComPtr<KTSSO::ILoginAccountStore> store = korva::CLoginAccountStore::Make();
    ASSERT_EQ(S_OK, store->SaveList(KTSSO::kSavedListKind, KTSSO::kLumoServiceId, list.get()));
  }

  // The saved accounts as the link lists them now.
  std::vector<SSOSavedAccountInfo> SavedNow() {
    std::vector<SSOSavedAccountInfo> saved;
    link().GetSavedAccountList(&saved);
    return saved;
  }

  // Delivers the messages already posted (bus messages included).
  static void Pump() { PumpPendingMessages(); }

  sso_testing::BusRecorder bus_;
  PlatformHost host_;
  std::wstring boot_failure_;
  bool booted_ = false;
  korva::CMemoryValueStore store_;
  korva::IValueStore* previous_store_ = nullptr;
  std::wstring browser_key_;
  RecordingTrayWindows tray_;
  RecordingFirstRun first_run_;
  FakeEngine* engine_ = nullptr;
  RecordingSignOn* sign_on_ = nullptr;
};

}  // namespace window_testing
