// The whole sign-on road against the development server: our login control (KORVAControl.dll,
// found through its registered ProgID), our secure password edit (ZRSafeEdit.dat) and our
// network-manager library (KTNetworkMgr.dll), with the sign-on wrapper handing the ticket to a
// recording double of the controller and the engine behind it.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Util/testing/MessageBoxRecorder.h"
#include "Util/testing/ScopedTempDir.h"
#include "Util/testing/TestProgram.h"
#include "framework/testing/PumpMessages.h"
#include "services/safeedit/SafeEditLoader.h"
#include "services/sso/ControlHostWindow.h"
#include "services/sso/LoginBag.h"
#include "services/sso/SSOWrapper.h"
#include "services/sso/testing/RecordingLoginControl.h"
#include "services/sso/testing/SignOnDoubles.h"
#include "services/sso/testing/SignOnServerSetup.h"
#include "tools/devserver/testing/DevServerProcess.h"

namespace {
namespace sign_on_end_to_end_test {

using namespace KTSSO;

const uint32_t kAccount = 10001;
const DWORD kWaitMs = 30000;

using sso_testing::ScopedControlRegistration;
using sso_testing::ScopedSuiteValue;

class SignOnEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.ok());
    ASSERT_TRUE(server_.Start()) << server_.last_error();
    ASSERT_FALSE(server_.AddAccount(kAccount, "secret").empty());
    sign_on_host_.reset(new ScopedSuiteValue(L"SignOnServerHost", server_.host_port_w()));
    account_host_.reset(new ScopedSuiteValue(L"AccountServiceHost", server_.host_port_w()));
    ASSERT_TRUE(sign_on_host_->ok() && account_host_->ok());
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(registration_.ok());
    network_.reset(new Network::CKTNetworkMgr(std::vector<std::wstring>{TestSiblingFolder(L"netmgr")}));
    ASSERT_TRUE(network_->has_library_object());
    wrapper_.reset(new CSSOWrapper(&host_, network_.get(), [this](std::wstring* folder) {
      *folder = shared_.path() + L"\\";
      return true;
    }));
    wrapper_->SubscribeEvents();
    ASSERT_TRUE(wrapper_->Link().Initialize(parent_.get(), wrapper_.get()));
  }
  void TearDown() override {
    if (wrapper_) wrapper_->UnsubscribeEvents();
    wrapper_.reset();
    network_.reset();
  }

  // The password block of a typed password, read from our secure edit as the login window does.
  std::vector<uint8_t> TypePassword(const wchar_t* password) {
    SafeEditHolder holder;
    const RECT rect = {10, 10, 200, 34};
    std::vector<uint8_t> block(16, 0);
    if (CreateSafeEditFromModule(TestSiblingFolder(L"safeedit") + L"\\ZRSafeEdit.dat", &holder, rect, parent_.get())) {
      for (const wchar_t* c = password; *c; ++c) SendMessageW(holder.edit->GetWindow(), WM_CHAR, *c, 1);
      holder.edit->GetPasswordBlock(block.data());
    }
    ReleaseSafeEdit(&holder);
    return block;
  }

  bool WaitForResult(size_t count = 1) {
    return PumpMessagesUntil([&] { return bus_.Seen(EVT_LOGIN_RESULT).size() >= count; }, kWaitMs);
  }
  bool WaitForTickets(size_t count) {
    return PumpMessagesUntil([&] { return host_.tickets.size() >= count; }, kWaitMs);
  }

  // The control's count of error notices it showed itself.
  DWORD PopupsShown() {
    HWND host = FindWindowExW(parent_.get(), nullptr, kControlHostClassName, nullptr);
    utils::TComPtr<ILoginControl> control;
    if (FAILED(GetHostedControl(host, IID_ILoginControl, reinterpret_cast<void**>(control.Receive())))) return 99;
    CLoginBag out;
    DWORD shown = 98;
    if (control->DoOperation(100, nullptr, out.Receive()) == S_OK) out.GetDWord(L"dwKORVA_Diag_dwPopupsShown", &shown);
    return shown;
  }

  sso_testing::BusRecorder bus_;
  devserver::DevServerProcess server_;
  std::unique_ptr<ScopedSuiteValue> sign_on_host_;
  std::unique_ptr<ScopedSuiteValue> account_host_;
  ScopedMessageBoxRecorder boxes_;
  ScopedControlRegistration registration_;
  sso_testing::ScopedParentWindow parent_;
  ScopedTempDir shared_;
  sso_testing::RecordingLoginHost host_;
  std::unique_ptr<Network::CKTNetworkMgr> network_;
  std::unique_ptr<CSSOWrapper> wrapper_;
};

TEST_F(SignOnEndToEndTest, TheRightPasswordSignsOnAndTheTicketReachesTheEngine) {
  std::vector<uint8_t> block = TypePassword(L"secret");
  wrapper_->Link().set_popup_allowed(0);
  ASSERT_TRUE(wrapper_->Link().RequestST(L"10001", block.data()));
  ASSERT_TRUE(WaitForTickets(1));
  const KT_VUTICKET& ticket = host_.tickets[0];
  EXPECT_EQ(kAccount, ticket.account.account_number);
  EXPECT_STREQ(L"10001", ticket.account.account_text);
  EXPECT_EQ(158u, ticket.application);
  EXPECT_EQ(32u, ticket.ticket_length);  // the server's credential

  // The engine logs in with it and says so; the windows hear the login result.
  ASSERT_TRUE(PostZRMsg(EVT_ENGINE_LOGIN_RESULT, 0));
  ASSERT_TRUE(WaitForResult());
  EXPECT_EQ(std::vector<DWORD>{EmLoginOK}, bus_.Seen(EVT_LOGIN_RESULT));

  // The account service took the ticket's credential: the details and the face picture came.
  ASSERT_TRUE(PumpMessagesUntil([&] { return !bus_.Seen(EVT_FACE_DOWNLOADED).empty(); }, kWaitMs));
  EXPECT_EQ(std::vector<DWORD>{0}, bus_.Seen(EVT_FACE_DOWNLOADED));
  const SSOLoginInfo info = wrapper_->LoginInfo();
  EXPECT_EQ(10240u, info.details[0]);  // 10 GiB in MiB
  EXPECT_EQ(1u, info.details[2]);
  const std::string face = ScopedTempDir::ReadText(shared_.Child(L"VUFace\\10001.png"));
  ASSERT_GT(face.size(), 8u);
  EXPECT_EQ(std::string("\x89PNG", 4), face.substr(0, 4));
  EXPECT_EQ(0u, PopupsShown());

  // The account is saved with its remembered credential: the next start signs on without the
  // password, and so does the bind page's quick login.
  std::vector<SSOSavedAccountInfo> saved;
  wrapper_->Link().GetSavedAccountList(&saved);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(kAccount, saved[0].account.account_number);
  EXPECT_EQ(1u, saved[0].saved_password);
  ASSERT_TRUE(wrapper_->Link().RequestSTByConfig(L"10001"));
  ASSERT_TRUE(WaitForTickets(2));
  EXPECT_EQ(32u, host_.tickets[1].ticket_length);
  EXPECT_NE(0, std::memcmp(host_.tickets[0].ticket_bytes, host_.tickets[1].ticket_bytes, 32));
  wrapper_->Link().GetLoggedAccountList();
  ASSERT_FALSE(wrapper_->Link().logged_accounts().empty());
  ASSERT_TRUE(wrapper_->Link().RequestSTForBind(L"10001"));
  ASSERT_TRUE(WaitForTickets(3));
  EXPECT_EQ(kAccount, host_.tickets[2].account.account_number);
}

TEST_F(SignOnEndToEndTest, AWrongPasswordIsRefusedWithoutANoticeOfTheControlsOwn) {
  std::vector<uint8_t> block = TypePassword(L"wrong");
  wrapper_->Link().set_popup_allowed(0);
  ASSERT_TRUE(wrapper_->Link().RequestST(L"10001", block.data()));
  ASSERT_TRUE(WaitForResult());
  EXPECT_EQ(std::vector<DWORD>{EmLoginNameOrPswWrong}, bus_.Seen(EVT_LOGIN_RESULT));
  EXPECT_TRUE(host_.tickets.empty());
  ASSERT_EQ(1u, host_.reports.size());
  EXPECT_EQ(std::make_pair(1, 2), host_.reports[0]);
  EXPECT_EQ(2, wrapper_->Link().last_error_type());
  EXPECT_EQ(0u, PopupsShown());
  EXPECT_TRUE(boxes_.boxes().empty());
}

}  // namespace sign_on_end_to_end_test
}  // namespace
