// The login window built from the shipped layout, driven as the user drives it: saved accounts,
// the password edit, the checks before a request, every login result, Retry, deleting a saved
// account, and the whole road against the development server with our own sign-on components.
#include "VOReduRozoGUI/SyncDiskGUI/testing/DevServerSignOn.h"

#include "VOReduRozoGUI/SyncDiskGUI/login/LoginWnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Util/Digest.h"
#include "Util/testing/MessageBoxRecorder.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/ProgramLoopKeys.h"
#include "VOReduRozoGUI/SyncDiskGUI/wizard/FirstRunWindows.h"
#include "network/testing/ScriptedServer.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/WindowTestEnvironment.h"

namespace {

using window_testing::Narrow;
using window_testing::PlatformText;
using window_testing::ReviewPicturePath;
using window_testing::SavedAccount;

class LoginWndTest : public window_testing::WindowTest {
 protected:
  void TearDown() override {
    login_.reset();
    WindowTest::TearDown();
  }

  // Builds the window as Open does, without the modal run, and shows it.
  void Create() {
    login_ = std::make_unique<CLoginWnd>();
    ASSERT_TRUE(login_->CreateFromXtml(kLoginWndLayout, nullptr, L""));
    window()->Place();
    window()->ShowWindowCommand(SW_SHOW);
    Pump();
  }
  xu::Window* window() { return login_->GetWindowElement(); }
  xu::Element* Find(const wchar_t* name) { return window()->Find(name); }
  xu::Combo* AccountBox() { return Find(L"ID")->As<xu::Combo>(); }

  // Types into the account box in place of what it holds.
  void TypeAccount(const std::wstring& text) {
    AccountBox()->SetText(L"");
    ASSERT_TRUE(xu::test::TypeText(AccountBox(), text));
  }
  void TypePassword(const std::wstring& text) {
    ASSERT_TRUE(login_->input().HasEdit());
    for (wchar_t c : text) SendMessageW(login_->input().EditWindow(), WM_CHAR, c, 1);
  }
  void ClickLogin() { ASSERT_TRUE(xu::test::Click(Find(L"BtnLogin"))); }
  // The login result as the sign-on wrapper sends it.
  void Result(uint32_t code) {
    ASSERT_TRUE(PostZRMsg(EVT_LOGIN_RESULT, code));
    Pump();
  }
  // A request sent with the account (empty: the one in the box) and a typed password: the
  // window waits for the result.
  void StartLogin(const std::wstring& account) {
    if (!account.empty()) TypeAccount(account);
    TypePassword(L"secret");
    ClickLogin();
    ASSERT_TRUE(login_->logging_in());
  }
  bool IsClosed() { return window()->IsDestroyed(); }

  ScopedMessageBoxRecorder system_boxes_;
  std::unique_ptr<CLoginWnd> login_;
};

TEST_F(LoginWndTest, WithoutSavedAccountsTheBoxIsEmptyWithTheDefaultFaceAndTheFocus) {
  Create();
  EXPECT_EQ(0, AccountBox()->ItemCount());
  EXPECT_EQ(L"platformres:avatar-default.png", Find(L"Face")->GetImage());
  EXPECT_TRUE(login_->input().HasEdit());
  // The place under the secure edit is a password field all the same, and the edit covers it
  // whole: one box, not a box inside a box.
  EXPECT_TRUE(GetWindowLongW(Find(L"PSW")->OwnHandle(), GWL_STYLE) & ES_PASSWORD);
  HWND outer = login_->input().EditWindow();
  while (GetParent(outer) && GetParent(outer) != window()->OwnHandle()) outer = GetParent(outer);
  RECT edit = {}, field = {};
  GetWindowRect(outer, &edit);
  GetWindowRect(Find(L"PSW")->OwnHandle(), &field);
  EXPECT_TRUE(EqualRect(&edit, &field)) << edit.left << "," << edit.top << " " << field.left << "," << field.top;
  EXPECT_TRUE(IsChild(AccountBox()->OwnHandle(), GetFocus()) || AccountBox()->OwnHandle() == GetFocus());
  EXPECT_FALSE(Find(L"StcWrong")->IsVisible());
  EXPECT_FALSE(Find(L"ApplyTip")->IsVisible());
  EXPECT_TRUE(system_boxes_.boxes().empty());
}

TEST_F(LoginWndTest, SavedAccountsFillTheBoxTheFirstIsSelectedAndThePasswordHasTheFocus) {
  SeedSavedAccounts({{10001, L"10001"}, {10002, L"lumo_user", false}});
  Create();
  ASSERT_EQ(2, AccountBox()->ItemCount());
  EXPECT_EQ(L"10001", AccountBox()->GetItem(0)->GetText());
  EXPECT_EQ(L"lumo_user", AccountBox()->GetItem(1)->GetText());
  EXPECT_TRUE(AccountBox()->GetItem(0)->IsDeletable());
  EXPECT_EQ(L"platformres:avatar-default.png", AccountBox()->GetItem(1)->GetImage());
  // Each row's face is an image object of its own, showing the picture.
  for (int i = 0; i < 2; ++i) {
    const xu::Element* face = AccountBox()->GetItem(i)->AttachedImage();
    ASSERT_TRUE(face) << i;
    EXPECT_EQ(xu::Kind::kImage, face->kind());
    EXPECT_TRUE(face->ImageBitmap()) << i;
    EXPECT_EQ(face->ImageBitmap(), AccountBox()->GetItem(i)->Picture()) << i;
  }
  EXPECT_NE(AccountBox()->GetItem(0)->AttachedImage(), AccountBox()->GetItem(1)->AttachedImage());
  EXPECT_EQ(0, AccountBox()->GetSelectedIndex());
  EXPECT_EQ(L"10001", AccountBox()->GetText());
  const HWND focus = GetFocus();
  EXPECT_TRUE(focus == login_->input().EditWindow() || IsChild(login_->input().EditWindow(), focus));
}

TEST_F(LoginWndTest, TheFaceFollowsTheAccountInTheBox) {
  SeedSavedAccounts({{10001, L"10001"}, {10003, L"lumo_user"}});
  // Face pictures of two accounts, as the sign-on wrapper downloads them.
  std::wstring face3, face2;
  controller().GetFacePicturePath(&face3, L"10003");
  controller().GetFacePicturePath(&face2, L"10002");
  for (const std::wstring& path : {face3, face2}) ScopedTempDir::WriteText(path, "png");
  Create();
  EXPECT_EQ(face3, AccountBox()->GetItem(1)->GetImage());
  const struct {
    const wchar_t* typed;
    std::wstring face;
  } cases[] = {
      {L"lumo_user", face3},  // a saved account's text: that account's number names the picture
      {L"10002", face2},      // any other text names the picture itself
      {L"10004", L"platformres:avatar-default.png"},
      {L"..\\..\\x", L"platformres:avatar-default.png"},
  };
  for (const auto& c : cases) {
    TypeAccount(c.typed);
    EXPECT_EQ(c.face, Find(L"Face")->GetImage()) << Narrow(c.typed);
  }
  for (const std::wstring& path : {face3, face2}) DeleteFileW(path.c_str());
}

TEST_F(LoginWndTest, TheLoginButtonSendsTheAccountWithThePasswordBlockAndWaits) {
  Create();
  StartLogin(L"10001");
  ASSERT_EQ(1u, control()->requests.size());
  const sso_testing::RecordedTicketRequest& request = control()->requests[0];
  EXPECT_EQ(L"10001", request.account);
  EXPECT_EQ(2u, request.kind);
  uint8_t md5[16];
  ComputeMd5("secret", 6, md5);
  EXPECT_EQ(std::vector<uint8_t>(md5, md5 + 16), request.credential);
  // Logging in: the inputs wait for the result.
  EXPECT_FALSE(Find(L"Frame")->IsEnabled());
  EXPECT_FALSE(IsWindowEnabled(login_->input().EditWindow()));
  EXPECT_FALSE(Find(L"StcWrong")->IsVisible());
  EXPECT_TRUE(tray_.tips.empty());
}

TEST_F(LoginWndTest, AMissingAccountOrPasswordShowsItsTipAndSendsNothing) {
  const struct {
    const wchar_t* account;
    const wchar_t* password;
    const wchar_t* tip;
    const wchar_t* anchor;
  } cases[] = {
      {L"", L"secret", L"INPUT_NUM_TIP", L"ID"},
      {L"10001", L"", L"INPUT_PSW_TIP", L"PSW"},
      {L"", L"", L"INPUT_NUM_TIP", L"ID"},
  };
  for (const auto& c : cases) {
    Create();
    tray_.tips.clear();
    if (*c.account) TypeAccount(c.account);
    TypePassword(c.password);
    ClickLogin();
    ASSERT_EQ(1u, tray_.tips.size()) << Narrow(c.tip);
    EXPECT_EQ(PlatformText(c.tip), tray_.tips[0].text);
    EXPECT_EQ(c.anchor, tray_.tips[0].anchor);
    EXPECT_TRUE(control()->requests.empty());
    EXPECT_TRUE(Find(L"Frame")->IsEnabled());
    window()->Close();
  }
}

TEST_F(LoginWndTest, EachFailedLoginResultShowsItsOwnLook) {
  const struct {
    uint32_t code;
    const wchar_t* wrong_text;  // null: the error line stays hidden
    bool apply_tip;
    bool password_kept;
    uint32_t outcome;
    bool saved_password_forgotten;
    size_t questions;
  } cases[] = {
      {EmLoginNameOrPswWrong, L"INPUT_ACCOUNTERROR", false, false, CLoginWnd::kOutcomeFailed, false, 0},
      {EmLoginNetError, nullptr, false, true, CLoginWnd::kOutcomeFailed, true, 1},
      {EmLoginNotApply, nullptr, true, true, CLoginWnd::kOutcomeClosed, true, 0},
      {EmLoginVerifyError, L"INPUT_LOGINERROR", false, true, CLoginWnd::kOutcomeClosed, true, 0},
      // Signed in, but syncing could not start here: the password was right and stays saved.
      {EmLoginStartFailed, L"INPUT_STARTERROR", false, true, CLoginWnd::kOutcomeFailed, false, 0},
      {3, nullptr, false, true, CLoginWnd::kOutcomeClosed, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    InstallPorts();
    tray_.boxes.clear();
    tray_.answers = {1};  // Cancel
    SeedSavedAccounts({{10001, L"10001"}});
    Create();
    ASSERT_EQ(1u, SavedNow()[0].saved_password);
    StartLogin(L"");
    ASSERT_EQ(L"10001", control()->requests.at(0).account);
    Result(c.code);
    EXPECT_TRUE(Find(L"Frame")->IsEnabled());
    EXPECT_TRUE(IsWindowEnabled(login_->input().EditWindow()));
    EXPECT_EQ(c.wrong_text != nullptr, Find(L"StcWrong")->IsVisible());
    if (c.wrong_text) {
      EXPECT_EQ(PlatformText(c.wrong_text), Find(L"StcWrong")->GetText());
    }
    EXPECT_EQ(c.apply_tip, Find(L"ApplyTip")->IsVisible());
    EXPECT_EQ(c.password_kept ? 6 : 0, login_->input().PasswordLength());
    EXPECT_EQ(c.outcome, login_->outcome());
    EXPECT_EQ(c.saved_password_forgotten ? 0u : 1u, SavedNow()[0].saved_password);
    ASSERT_EQ(c.questions, tray_.boxes.size());
    if (c.questions) {
      const window_testing::RecordingTrayWindows::Box& box = tray_.boxes[0];
      EXPECT_EQ(PlatformText(L"NETERROR_DESP"), box.text);
      EXPECT_EQ(PlatformText(L"NETERROR_TITLE"), box.title);
      EXPECT_EQ(PlatformText(L"MSGBOX_CAPTION"), box.caption);
      ASSERT_EQ(2u, box.buttons.size());
      EXPECT_EQ(std::make_pair(0, PlatformText(L"NETERROR_BTN_RETRY")), box.buttons[0]);
      EXPECT_EQ(std::make_pair(1, PlatformText(L"CANCEL")), box.buttons[1]);
    }
    EXPECT_FALSE(IsClosed());
    EXPECT_EQ(1u, control()->requests.size()) << "nothing is sent again without Retry";
    window()->Close();
  }
}

TEST_F(LoginWndTest, WithoutANetworkRetryAsksAgainUntilTheNetworkIsBack) {
  Create();
  TypeAccount(L"10001");
  TypePassword(L"secret");
  window_testing::NetworkAnswer() = RouteTableAnswer::kNoDefaultRoute;
  tray_.answers = {0, 0};
  // The second question finds the network back.
  tray_.on_box = [this] {
    if (tray_.boxes.size() == 2) window_testing::NetworkAnswer() = RouteTableAnswer::kDefaultRoute;
  };
  ClickLogin();
  EXPECT_TRUE(control()->requests.empty());
  ASSERT_TRUE(PumpMessagesUntil([&] { return !control()->requests.empty(); }, 5000));
  EXPECT_EQ(2u, tray_.boxes.size());
  EXPECT_EQ(L"10001", control()->requests[0].account);
  EXPECT_EQ(16u, control()->requests[0].credential.size());
  EXPECT_EQ(CLoginWnd::kOutcomeFailed, login_->outcome());
  EXPECT_TRUE(login_->logging_in());
}

TEST_F(LoginWndTest, DeletingASavedAccountFromTheListForgetsIt) {
  SeedSavedAccounts({{10001, L"10001"}, {10002, L"10002"}});
  Create();
  ASSERT_TRUE(xu::test::DeleteComboItem(AccountBox(), 0));
  ASSERT_EQ(1u, SavedNow().size());
  EXPECT_EQ(10002u, SavedNow()[0].account.account_number);
  ASSERT_EQ(1u, login_->saved_accounts().size());

  // An entry that names no saved account leaves the saved ones alone.
  Ref<xu::ComboItem> other = xu::ComboItem::Create();
  other->SetText(L"77777");
  other->SetDeletable(true);
  AccountBox()->AddItem(other.get());
  ASSERT_TRUE(xu::test::DeleteComboItem(AccountBox(), 1));
  EXPECT_EQ(1u, SavedNow().size());
  EXPECT_EQ(1u, login_->saved_accounts().size());
}

TEST_F(LoginWndTest, ASuccessfulLoginStartsSyncingOrOpensTheWizardAtTheFolderStep) {
  ScopedTempDir folder;
  const struct {
    const char* what;
    uint32_t login_count;
    bool folder_exists;
    std::vector<int> wizard_steps;
    size_t starts;
    bool closed;
    uint32_t state;
  } cases[] = {
      {"known account", 1, true, {}, 1, true, kGuiSyncing},
      {"first login on this computer", 0, true, {7}, 0, true, kGuiSignedIn},
      {"sync folder missing, signed out", 1, false, {}, 0, false, kGuiSignedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallPorts();
    first_run_.wizard_steps.clear();
    engine_->config.uiLoginCount = c.login_count;
    engine_->config.strLocalPath = c.folder_exists ? folder.path() : folder.path() + L"\\missing";
    tray_.dir_miss_answer = 0;  // the folder-missing window: sign out
    Create();
    StartLogin(L"10001");
    Result(EmLoginOK);
    EXPECT_EQ(CLoginWnd::kOutcomeLoggedIn, login_->outcome());
    EXPECT_EQ(c.wizard_steps, first_run_.wizard_steps);
    ASSERT_EQ(c.starts, engine_->starts.size());
    if (c.starts) {
      EXPECT_EQ(0u, engine_->starts[0].value);
      EXPECT_EQ(L"", engine_->starts[0].folder);
    }
    EXPECT_EQ(c.closed, IsClosed());
    EXPECT_EQ(c.state, controller().login_state());
    if (!IsClosed()) window()->Close();
  }
}

TEST_F(LoginWndTest, CapsLockOnShowsItsTipWhenThePasswordEditReportsAKey) {
  Create();
  BYTE keys[256] = {};
  for (const bool on : {false, true}) {
    tray_.tips.clear();
    ASSERT_TRUE(GetKeyboardState(keys));
    keys[VK_CAPITAL] = on ? 1 : 0;
    ASSERT_TRUE(SetKeyboardState(keys));
    SendMessageW(login_->input().EditWindow(), WM_KEYDOWN, 'A', 1);
    if (on) {
      ASSERT_EQ(1u, tray_.tips.size());
      EXPECT_EQ(PlatformText(L"INPUT_CAPS_LOCK_OPEN"), tray_.tips[0].text);
      EXPECT_EQ(L"PSW", tray_.tips[0].anchor);
    } else {
      EXPECT_TRUE(tray_.tips.empty());
    }
  }
  keys[VK_CAPITAL] = 0;
  SetKeyboardState(keys);
}

TEST_F(LoginWndTest, TheLinksOpenTheirWebPages) {
  Create();
  Find(L"ApplyTip")->Show(true);
  for (const wchar_t* link : {L"SignUp", L"ForgetPassword", L"Apply"}) ASSERT_TRUE(xu::test::Click(Find(link)));
  EXPECT_EQ(window_testing::SignOnPageUrls(), window_testing::OpenedPages());
}

TEST_F(LoginWndTest, WithoutSignOnThePasswordIsOffAndOnlyClosingIsLeft) {
  sign_on_->FailControlCreation();
  Create();
  EXPECT_FALSE(Find(L"PSW")->IsEnabled());
  EXPECT_FALSE(login_->input().HasEdit());
  EXPECT_EQ(1u, system_boxes_.boxes().size());  // the control's own creation failure
  TypeAccount(L"10001");
  ClickLogin();
  EXPECT_EQ(PlatformText(L"INPUT_PSW_TIP"), tray_.tips.at(0).text);
}

TEST_F(LoginWndTest, TheProgramsLoginWindowRunsModallyAndAnswersItsOutcome) {
  IFirstRunWindows* windows = ProgramFirstRunWindows();
  xu::test::OnModal([](xu::Window& window) { xu::test::Click(window.Find(L"Cancel")); });
  EXPECT_EQ(0, windows->RunLoginWnd());
  EXPECT_EQ(0u, xu::test::PendingModalActions());

  xu::test::OnModal([this, windows](xu::Window& window) {
    xu::test::TypeText(window.Find(L"ID"), L"10001");
    xu::test::Click(window.Find(L"BtnLogin"));  // no password: a tip, nothing sent
    windows->EndLoginWnd();
  });
  EXPECT_EQ(0, windows->RunLoginWnd());
  EXPECT_EQ(PlatformText(L"INPUT_PSW_TIP"), tray_.tips.at(0).text);
}

// Escape through Lumo.exe's own loop closes the login window as its close box does, from the
// account box and from the password field alike.
TEST_F(LoginWndTest, EscapeClosesTheWindowThroughTheProgramsLoop) {
  IFirstRunWindows* windows = ProgramFirstRunWindows();
  for (const wchar_t* focus : {L"ID", L"PSW"}) {
    SCOPED_TRACE(Narrow(focus));
    int outcome = -1;
    HWND shown = nullptr;
    // Inside the window's loop, once it shows: the focus goes to the field.
    xu::test::OnModal([&](xu::Window& window) {
      shown = window.OwnHandle();
      xu::Element* field = window.Find(focus);
      ASSERT_TRUE(field);
      HWND target = field->OwnHandle();
      if (HWND inner = GetWindow(target, GW_CHILD)) target = inner;  // the box's own edit
      SetFocus(target);
    });
    ProgramLoopKeys keys;
    keys.ThenModal([&] { outcome = windows->RunLoginWnd(); })
        .Then([] {})  // after the window's own first message (the focus above)
        .Press({VK_ESCAPE});
    ASSERT_TRUE(keys.Run());
    EXPECT_EQ(0, outcome) << "closed, as by the close box";
    EXPECT_FALSE(IsWindow(shown));
  }
}

TEST_F(LoginWndTest, TheWindowAsItLooksWithASavedAccountAndAnError) {
  SeedSavedAccounts({{10001, L"10001"}});
  Create();
  TypePassword(L"secret");
  ClickLogin();
  Result(EmLoginNameOrPswWrong);
  TypePassword(L"secret");
  EXPECT_TRUE(xu::test::Capture(window()->OwnHandle(), ReviewPicturePath(L"LoginWnd-window")));
  // The server's and this computer's faults have lines of their own.
  for (uint32_t code : {EmLoginVerifyError, EmLoginStartFailed}) {
    ClickLogin();
    Result(code);
    EXPECT_TRUE(xu::test::Capture(window()->OwnHandle(),
                                  ReviewPicturePath(code == EmLoginVerifyError ? L"LoginWnd-window-server-error"
                                                                               : L"LoginWnd-window-start-error")));
  }
}

// The whole road with the program's own sign-on (our login control against the development
// server, the sign-on wrapper) and an engine that reports what the real one would.
class LoginWndEndToEndTest : public LoginWndTest {
 protected:
  void SetUp() override {
    LoginWndTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(server_.Start());
    auto engine = std::make_unique<window_testing::FakeEngine>();
    engine_ = engine.get();
    engine_->config.uiLoginCount = 1;
    engine_->config.strLocalPath = folder_.path();
    controller().SetPortsForTesting(std::move(engine), MakeProductSignOn(&controller()));
    sign_on_ = nullptr;
  }
  void TearDown() override {
    EndProductSignOn();
    LoginWndTest::TearDown();
  }

  window_testing::DevServerSignOn server_;
  ScopedTempDir folder_;
};

TEST_F(LoginWndEndToEndTest, TheRightPasswordSignsInAndStartsSyncing) {
  Create();
  TypeAccount(L"10001");
  TypePassword(L"secret");
  ClickLogin();
  ASSERT_TRUE(PumpMessagesUntil([&] { return !engine_->tickets.empty(); }, 30000));
  EXPECT_EQ(10001u, engine_->tickets[0].account.account_number);
  // The engine signed in with the ticket and says so, as CKTSycnDisk does.
  ASSERT_TRUE(PostZRMsg(EVT_ENGINE_LOGIN_RESULT, 0));
  ASSERT_TRUE(PumpMessagesUntil([&] { return IsClosed(); }, 30000));
  EXPECT_EQ(CLoginWnd::kOutcomeLoggedIn, login_->outcome());
  ASSERT_EQ(1u, engine_->starts.size());
  EXPECT_EQ(kGuiSyncing, controller().login_state());
  EXPECT_TRUE(tray_.boxes.empty());
}

TEST_F(LoginWndEndToEndTest, AWrongPasswordShowsItsErrorAndClearsThePassword) {
  Create();
  TypeAccount(L"10001");
  TypePassword(L"wrong");
  ClickLogin();
  ASSERT_TRUE(PumpMessagesUntil([&] { return Find(L"StcWrong")->IsVisible(); }, 30000));
  EXPECT_EQ(PlatformText(L"INPUT_ACCOUNTERROR"), Find(L"StcWrong")->GetText());
  EXPECT_EQ(0, login_->input().PasswordLength());
  EXPECT_EQ(CLoginWnd::kOutcomeFailed, login_->outcome());
  EXPECT_TRUE(Find(L"Frame")->IsEnabled());
  EXPECT_TRUE(engine_->tickets.empty());
  EXPECT_TRUE(system_boxes_.boxes().empty()) << "the control showed a notice of its own";
}

// A sign-on server that answers with a fault, or one that is down, is shown as what it is: the
// server's line, or the network's question with Retry; never "wrong account or password".
TEST_F(LoginWndEndToEndTest, AServerAtFaultOrDownIsShownAsWhatItIs) {
  {
    lumo_test::ScriptedServer at_fault([](lumo_test::ScriptedPeer& peer, int) {
      std::string head, body;
      if (peer.ReadHttpRequest(&head, &body)) peer.Write("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n");
    });
    sso_testing::ScopedSuiteValue host(L"SignOnServerHost", L"127.0.0.1:" + std::to_wstring(at_fault.port()));
    ASSERT_TRUE(host.ok());
    Create();
    TypeAccount(L"10001");
    TypePassword(L"secret");
    ClickLogin();
    ASSERT_TRUE(PumpMessagesUntil([&] { return Find(L"StcWrong")->IsVisible(); }, 30000));
    EXPECT_EQ(PlatformText(L"INPUT_LOGINERROR"), Find(L"StcWrong")->GetText());
    EXPECT_TRUE(tray_.boxes.empty());
    window()->Close();
  }

  server_.StopServer();
  tray_.answers = {1};  // Cancel
  Create();
  TypeAccount(L"10001");
  TypePassword(L"secret");
  ClickLogin();
  ASSERT_TRUE(PumpMessagesUntil([&] { return !tray_.boxes.empty(); }, 30000));
  EXPECT_EQ(PlatformText(L"NETERROR_TITLE"), tray_.boxes[0].title);
  EXPECT_EQ(PlatformText(L"NETERROR_BTN_RETRY"), tray_.boxes[0].buttons.at(0).second);
  EXPECT_FALSE(Find(L"StcWrong")->IsVisible());
  EXPECT_EQ(6, login_->input().PasswordLength()) << "the password is kept for Retry";
  EXPECT_TRUE(engine_->tickets.empty());
  EXPECT_TRUE(system_boxes_.boxes().empty()) << "the control showed a notice of its own";
}

}  // namespace
