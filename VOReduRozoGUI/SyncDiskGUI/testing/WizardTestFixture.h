#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Util/testing/MessageBoxRecorder.h"
#include "VOReduRozoGUI/SyncDiskGUI/wizard/MainUi.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/WindowTestEnvironment.h"

// The first-run wizard under test: the program's ShowFirstRunUi reaches it (and is recorded),
// ExitApp is recorded, the quick-login entry comes from the test.
namespace window_testing {

// The first-run group with the wizard under test behind it.
class ForwardingFirstRun : public IFirstRunWindows {
 public:
  void ShowWizard(int step) override {
    steps.push_back(step);
    if (wizard) wizard->ShowWizard(step);
  }
  void CloseWizard() override {
    if (wizard) wizard->Close();
  }
  int RunLoginWnd() override { return 0; }
  void ShowOpenLoginWnd() override {}
  void EndLoginWnd() override {}

  CSyncDiskGUIMainUi* wizard = nullptr;
  std::vector<int> steps;
};

// An account logged in elsewhere in the suite, as the login control lists it.
struct LoggedAccount {
  uint32_t number;
  std::wstring text;
  std::wstring nickname;
};

// The suite's quick-login entry naming `account` (as our login control writes it).
inline std::vector<uint8_t> QuickLoginEntryBytes(const std::wstring& name, const std::wstring& account,
                                                 uint32_t kind = 2, size_t size = 600) {
  std::vector<uint8_t> bytes(std::max<size_t>(size, 76), 0);
  for (size_t i = 0; i < name.size() && i < 20; ++i) std::memcpy(&bytes[i * 2], &name[i], 2);
  for (size_t i = 0; i < account.size() && i < 16; ++i) std::memcpy(&bytes[40 + i * 2], &account[i], 2);
  std::memcpy(&bytes[72], &kind, 4);
  bytes.resize(size);
  return bytes;
}

inline int& ExitAppCalls() {
  static int calls = 0;
  return calls;
}

class WizardTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    SetFirstRunWindows(&forwarding_);
    wizard_ = std::make_unique<CSyncDiskGUIMainUi>();
    forwarding_.wizard = wizard_.get();
    ExitAppCalls() = 0;
    SetExitAppHandler([] { ++ExitAppCalls(); });
    quick_login_.clear();
    CSyncDiskGUIMainBindAccountUi::SetQuickLoginReaderForTesting([this](std::vector<uint8_t>* bytes) {
      if (quick_login_.empty()) return false;
      *bytes = quick_login_;
      return true;
    });
  }
  void TearDown() override {
    CSyncDiskGUIMainBindAccountUi::SetQuickLoginReaderForTesting(nullptr);
    SetExitAppHandler(nullptr);
    forwarding_.wizard = nullptr;
    wizard_.reset();
    WindowTest::TearDown();
  }

  // The accounts the login control reports as logged in on the machine.
  void SetLoggedAccounts(const std::vector<LoggedAccount>& accounts) {
    control()->logged_list = korva::CLoginAccountList::Make();
    korva::CLoginAccountList* list = korva::CLoginAccountList::From(control()->logged_list.get());
    for (const LoggedAccount& account : accounts) {
      utils::TComPtr<KTSSO::ILoginDataBag> item = korva::CLoginDataBag::Make();
      utils::TComPtr<KTSSO::ILoginAccountList> names = korva::CLoginAccountList::Make();
      korva::CLoginAccountList::From(names.get())->AppendText(account.text);
      korva::CLoginDataBag* bag = korva::CLoginDataBag::From(item.get());
      bag->PutNumber(KTSSO::keys::kAccountType, korva::LoginValue::Kind::kByte, 1);
      bag->PutNumber(KTSSO::keys::kAccountUin, korva::LoginValue::Kind::kDWord, account.number);
      bag->PutListValue(KTSSO::keys::kAccountValueList, names.get());
      bag->PutText(KTSSO::keys::kNickName, account.nickname);
      list->AppendBag(item.get());
    }
  }

  void Show(int step) {
    wizard_->ShowWizard(step);
    Pump();
  }
  xu::Element* Find(const wchar_t* name) { return wizard_->window()->Find(name); }
  bool Visible(const wchar_t* name) { return Find(name)->IsVisible(); }
  bool Enabled(const wchar_t* name) { return Find(name)->IsEnabled(); }
  // The login result as the sign-on wrapper sends it.
  void Result(uint32_t code) {
    ASSERT_TRUE(PostZRMsg(EVT_LOGIN_RESULT, code));
    Pump();
  }

  ScopedMessageBoxRecorder system_boxes_;
  ForwardingFirstRun forwarding_;
  std::unique_ptr<CSyncDiskGUIMainUi> wizard_;
  std::vector<uint8_t> quick_login_;
};

}  // namespace window_testing
