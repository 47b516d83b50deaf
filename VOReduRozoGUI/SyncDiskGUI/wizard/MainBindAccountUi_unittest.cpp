// The wizard's bind step: the suite's quick-login entry, the logged-in account list, the three
// parts, Bind in each part, and every login result as a wizard step.
#include "VOReduRozoGUI/SyncDiskGUI/testing/DevServerSignOn.h"

#include "VOReduRozoGUI/SyncDiskGUI/wizard/MainBindAccountUi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Util/Digest.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/WizardTestFixture.h"
#include "services/config/KTCommonConfig.h"
#include "services/sso/KORVAControl/MachineLogins.h"

namespace {

using window_testing::Narrow;
using window_testing::PlatformText;
using window_testing::QuickLoginEntryBytes;
using window_testing::WizardTest;

// Each case goes through ParseQuickLoginEntry; for the taken ones the name, the number and the
// number text are checked, the last as the decimal form of the number.
TEST(QuickLoginEntryTest, OnlyAWholeTerminatedNumericEntryOfKindTwoIsTaken) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool taken;
    std::wstring name;
    uint32_t number;
  };
  // Sixteen digits fill the whole account field and leave no terminator, so this entry is
  // rejected.
  std::vector<uint8_t> unterminated = QuickLoginEntryBytes(L"n", L"1234567890123456");
  // Twenty name characters fill the name field with no terminator; the parser cuts the name to 19,
  // "abcdefghijklmnopqrs".
  std::vector<uint8_t> long_name = QuickLoginEntryBytes(L"abcdefghijklmnopqrst", L"10001");
  // The trailing arguments give the kind and the total size: 76 is exactly the smallest size
  // taken, and 75 is one byte short.
  const Case cases[] = {
      {"as our control writes it", QuickLoginEntryBytes(L"张三", L"10001"), true, L"张三", 10001},
      {"76 bytes", QuickLoginEntryBytes(L"n", L"4294967295", 2, 76), true, L"n", 4294967295u},
      {"short", QuickLoginEntryBytes(L"n", L"10001", 2, 75), false, L"", 0},
      {"empty", {}, false, L"", 0},
      {"another kind", QuickLoginEntryBytes(L"n", L"10001", 1), false, L"", 0},
      {"number not terminated", unterminated, false, L"", 0},
      {"not a number", QuickLoginEntryBytes(L"n", L"10001a"), false, L"", 0},
      {"no number", QuickLoginEntryBytes(L"n", L""), false, L"", 0},
      {"signed", QuickLoginEntryBytes(L"n", L"-10001"), false, L"", 0},
      {"too large", QuickLoginEntryBytes(L"n", L"4294967296"), false, L"", 0},
      {"zero", QuickLoginEntryBytes(L"n", L"0"), false, L"", 0},
      {"name without terminator", long_name, true, L"abcdefghijklmnopqrs", 10001},
  };
  for (const Case& c : cases) {
    QuickLoginEntry entry;
    EXPECT_EQ(c.taken, ParseQuickLoginEntry(c.bytes.data(), c.bytes.size(), &entry)) << c.what;
    if (!c.taken) continue;
    EXPECT_EQ(c.name, entry.name) << c.what;
    EXPECT_EQ(c.number, entry.account_number) << c.what;
    EXPECT_EQ(std::to_wstring(c.number), entry.account_text) << c.what;
  }
  // Null data fails the first check, so the null entry pointer is never written.
  EXPECT_FALSE(ParseQuickLoginEntry(nullptr, 600, nullptr));
}

TEST(AccountListHeightTest, OneTwoOrMoreAccounts) {
  EXPECT_EQ(66, AccountListHeight(1));
  EXPECT_EQ(129, AccountListHeight(2));
  EXPECT_EQ(192, AccountListHeight(3));
  // Every count above two shares the height 192.
  EXPECT_EQ(192, AccountListHeight(7));
}

class BindAccountTest : public WizardTest {
 protected:
  CSyncDiskGUIMainBindAccountUi& page() { return wizard_->bind_page(); }
  xu::ListView* List() { return Find(L"AccountListView")->As<xu::ListView>(); }
  // Characters go one by one as WM_CHAR straight to the secure edit's own window, where the
  // password is typed.
  void TypePassword(const std::wstring& text) {
    for (wchar_t c : text) SendMessageW(page().input().EditWindow(), WM_CHAR, c, 1);
  }
};

TEST_F(BindAccountTest, WithoutLoggedInAccountsTheInputPartIsShownAtOnce) {
  // With no logged-in accounts ShowSelect finds accounts_ empty and switches to the input part at
  // once, with the back link hidden.
  Show(3);
  EXPECT_EQ(CSyncDiskGUIMainBindAccountUi::kModeInput, page().mode());
  EXPECT_TRUE(Visible(L"InputAccount"));
  EXPECT_FALSE(Visible(L"SelectAccount"));
  EXPECT_FALSE(Visible(L"UseLoggedAccount"));
  EXPECT_TRUE(page().input().IsEditShown());
  // The place under the secure edit is a password field all the same.
  EXPECT_TRUE(GetWindowLongW(Find(L"EditPassword")->OwnHandle(), GWL_STYLE) & ES_PASSWORD);
  EXPECT_EQ(PlatformText(L"MAIN_BIND_VU_TITLE"), Find(L"StcDesp")->GetText());
}

TEST_F(BindAccountTest, TheLoggedInAccountsAreListedInAFrameOfTheirHeight) {
  const std::vector<window_testing::LoggedAccount> all = {
      {10001, L"10001", L"张三"}, {10002, L"10002", L"李四"}, {10003, L"10003", L"王五"}, {10004, L"10004", L"赵六"}};
  const struct {
    size_t count;
    int height;
  } cases[] = {{1, 66}, {2, 129}, {3, 192}, {4, 192}};
  // Each count runs in a fresh wizard, closed at the end of the loop, so the frame height reflects
  // only that list: 1 gives 66, 2 give 129, 3 and 4 give 192.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    SetLoggedAccounts(std::vector<window_testing::LoggedAccount>(all.begin(), all.begin() + c.count));
    Show(3);
    EXPECT_EQ(CSyncDiskGUIMainBindAccountUi::kModeSelect, page().mode());
    EXPECT_EQ(0u, page().quick_login_match());
    EXPECT_TRUE(Visible(L"SelectAccount"));
    EXPECT_FALSE(Visible(L"InputAccount"));
    EXPECT_FALSE(page().input().IsEditShown());
    EXPECT_EQ(c.height, Find(L"ListViewContain")->GetSize().cy);
    EXPECT_EQ(430, Find(L"ListViewContain")->GetSize().cx);
    ASSERT_EQ(static_cast<int>(c.count), List()->ItemCount());
    EXPECT_EQ(0, List()->SelectedIndex());
    // Row 0 is the first account as DrawRow writes it: nickname, then the account text in
    // parentheses.
    EXPECT_EQ(L"张三(10001)", List()->Row(0)->Find(L"Name")->GetText());
    EXPECT_EQ(L"platformres:avatar-default.png", List()->Row(0)->Find(L"Face")->GetImage());
    EXPECT_EQ(PlatformText(L"MAIN_BIND_VU_TITLE"), Find(L"StcDesp")->GetText());
    wizard_->Close();
  }
}

TEST_F(BindAccountTest, AClickedRowIsTheOneSelectedAndBound) {
  SetLoggedAccounts({{10001, L"10001", L"a"}, {10002, L"10002", L"b"}});
  Show(3);
  // Selecting row 1 and clicking the wizard's bind button sends one request, for the second
  // account, 10002.
  ASSERT_TRUE(xu::test::Select(List(), 1));
  EXPECT_EQ(1, List()->SelectedIndex());
  EXPECT_FALSE(List()->IsSelected(0));
  ASSERT_TRUE(xu::test::Click(Find(L"BtnBind")));
  ASSERT_EQ(1u, control()->requests.size());
  EXPECT_EQ(L"10002", control()->requests[0].account);
  // List requests carry kind 0 and no credential: the account is bound without a password.
  EXPECT_EQ(0u, control()->requests[0].kind);
  EXPECT_FALSE(control()->requests[0].had_credential);
  // The wizard shows that it is logging in; the list waits.
  EXPECT_TRUE(Visible(L"PanelLogin"));
  EXPECT_FALSE(Enabled(L"BtnBind"));
  EXPECT_FALSE(Enabled(L"SelectAccount"));
}

TEST_F(BindAccountTest, TheQuickLoginEntryOfALoggedInAccountIsOfferedAlone) {
  SetLoggedAccounts({{10001, L"10001", L"a"}, {10002, L"10002", L"b"}});
  // The entry names 10002, one of the two logged-in accounts, so the list shrinks to that one row
  // with the entry's nickname and the one-row frame height, 66.
  quick_login_ = QuickLoginEntryBytes(L"快捷", L"10002");
  Show(3);
  EXPECT_EQ(1u, page().quick_login_match());
  ASSERT_EQ(1u, page().accounts().size());
  EXPECT_EQ(10002u, page().accounts()[0].account_number);
  // The account type is copied from the matched logged-in account, not from the entry's bytes.
  EXPECT_EQ(1, page().accounts()[0].account_type);
  EXPECT_EQ(L"快捷(10002)", List()->Row(0)->Find(L"Name")->GetText());
  EXPECT_EQ(PlatformText(L"MAIN_BIND_KT_TITLE"), Find(L"StcDesp")->GetText());
  EXPECT_EQ(66, Find(L"ListViewContain")->GetSize().cy);
  // Bind takes the entry's account whatever the list's selection.
  List()->ClearSelection();
  EXPECT_EQ(1, page().Bind());
  ASSERT_EQ(1u, control()->requests.size());
  EXPECT_EQ(L"10002", control()->requests[0].account);
}

TEST_F(BindAccountTest, AQuickLoginEntryThatNamesNoLoggedInAccountIsIgnored) {
  SetLoggedAccounts({{10001, L"10001", L"a"}, {10002, L"10002", L"b"}});
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"another kind", QuickLoginEntryBytes(L"n", L"10002", 3)},
      {"no such account", QuickLoginEntryBytes(L"n", L"10003")},
      {"short", QuickLoginEntryBytes(L"n", L"10002", 2, 70)},
      {"not a number", QuickLoginEntryBytes(L"n", L"1000x")},
  };
  // Each entry fails either the parse (kind 3, 70 bytes, a non-digit) or the match (10003 is not
  // logged in), so both accounts stay listed under the ordinary title.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    quick_login_ = c.bytes;
    Show(3);
    EXPECT_EQ(0u, page().quick_login_match());
    EXPECT_EQ(2u, page().accounts().size());
    EXPECT_EQ(PlatformText(L"MAIN_BIND_VU_TITLE"), Find(L"StcDesp")->GetText());
    wizard_->Close();
  }
}

// The program's own road: the entry as our login control leaves it in the suite's shared
// configuration file, read through the process's shared configuration object.
TEST_F(BindAccountTest, TheQuickLoginEntryIsReadFromTheSharedConfiguration) {
  // The configuration file lives in a temporary folder, so the test writes none of the real
  // settings.
  ScopedTempDir folder;
  const std::wstring file = folder.Child(L"KTConfig.dat");
  KTConfigFile::SetConfigFilePathForTesting(file.c_str());
  auto config = std::make_unique<KTConfigFile::CKTCommonConfig>();
  // Restore resets the shared object and the file path on every exit, a failed ASSERT included, so
  // later tests do not inherit them.
  struct Restore {
    ~Restore() {
      KTConfigFile::SetSharedCommonConfig(nullptr);
      KTConfigFile::SetConfigFilePathForTesting(nullptr);
    }
  } restore;
  // An empty reader sends ShowSelect to the shared configuration object.
  CSyncDiskGUIMainBindAccountUi::SetQuickLoginReaderForTesting(nullptr);
  SetLoggedAccounts({{10001, L"10001", L"a"}, {10002, L"10002", L"b"}});
  korva::MachineLogin login;
  login.account = 10002;
  login.account_text = L"10002";
  login.nickname = L"快捷";
  // The record is built by the same code the login control uses, so the parser is checked against
  // the layout of its real writer.
  const std::vector<uint8_t> record = korva::BuildQuickLoginRecord(login);
  ASSERT_TRUE(config->Set(korva::kQuickLoginValueName, record.data(), static_cast<DWORD>(record.size())));

  // Each call installs the given shared object, opens step 3 in a fresh wizard and reports whether
  // the entry matched.
  const auto matched = [this](KTConfigFile::CKTCommonConfig* shared) {
    KTConfigFile::SetSharedCommonConfig(shared);
    Show(3);
    const uint32_t match = page().quick_login_match();
    wizard_->Close();
    return match;
  };
  EXPECT_EQ(0u, matched(nullptr)) << "before the program made the shared object there is no entry";
  EXPECT_EQ(1u, matched(config.get()));
  // A value longer than the 600 bytes the page reads is no entry.
  std::vector<uint8_t> longer = record;
  // Padding the record to 601 bytes takes it past the page's 600-byte buffer.
  longer.resize(601);
  ASSERT_TRUE(config->Set(korva::kQuickLoginValueName, longer.data(), static_cast<DWORD>(longer.size())));
  EXPECT_EQ(0u, matched(config.get()));
}

TEST_F(BindAccountTest, TheLinksSwitchBetweenTheListAndTheInputPart) {
  SetLoggedAccounts({{10001, L"10001", L"a"}});
  Show(3);
  // ApplyTip is shown by hand first, so the test can see that the link hides it.
  Find(L"ApplyTip")->Show(true);
  ASSERT_TRUE(xu::test::Click(Find(L"UseOtherAccount")));
  EXPECT_EQ(CSyncDiskGUIMainBindAccountUi::kModeInput, page().mode());
  EXPECT_TRUE(Visible(L"InputAccount"));
  // With one logged-in account, the input part's back link is visible.
  EXPECT_TRUE(Visible(L"UseLoggedAccount"));
  EXPECT_FALSE(Visible(L"ApplyTip"));
  EXPECT_TRUE(page().input().IsEditShown());
  ASSERT_TRUE(xu::test::Click(Find(L"UseLoggedAccount")));
  EXPECT_EQ(CSyncDiskGUIMainBindAccountUi::kModeSelect, page().mode());
  EXPECT_TRUE(Visible(L"SelectAccount"));
  EXPECT_FALSE(page().input().IsEditShown());
}

TEST_F(BindAccountTest, AlreadySignedInTheBindStepShowsTheBoundAccount) {
  controller().current_config().strVUNumber = L"10001";
  controller().current_config().strUserName = L"张三";
  controller().set_login_state(kGuiSignedIn);
  // A signed-in controller makes step 3 open the bound part with the controller's name and number.
  Show(3);
  EXPECT_EQ(CSyncDiskGUIMainBindAccountUi::kModeBound, page().mode());
  EXPECT_TRUE(Visible(L"BindedAccount"));
  EXPECT_EQ(L"张三(10001)", Find(L"BindedName")->GetText());
  EXPECT_EQ(L"platformres:avatar-default.png", Find(L"BindedImage")->GetImage());
  // Nothing to bind: no request, no logging-in look.
  EXPECT_EQ(0, page().Bind());
  EXPECT_TRUE(control()->requests.empty());
  EXPECT_TRUE(Enabled(L"BindedAccount"));
}

TEST_F(BindAccountTest, BindInEachPart) {
  SetLoggedAccounts({{10001, L"10001", L"a"}});
  // Each row gives the step to show, what to type, the control's answer to a request, Bind's
  // expected return, the expected bubble tip with its anchor, and the request kind, where 99 means
  // no request at all.
  const struct {
    const char* what;
    int step;
    bool clear_selection;
    const wchar_t* account;  // typed in the input part
    const wchar_t* password;
    HRESULT control_answer;
    int result;
    const wchar_t* tip;  // null: none
    const wchar_t* tip_anchor;
    DWORD request_kind;  // 99: no request
  } cases[] = {
      {"list", 3, false, nullptr, nullptr, S_OK, 1, nullptr, nullptr, 0},
      {"list, refused", 3, false, nullptr, nullptr, E_FAIL, 0, L"LOGIN_FAIL", L"SelectAccount", 0},
      {"list, nothing selected", 3, true, nullptr, nullptr, S_OK, 0, nullptr, nullptr, 99},
      {"input", 4, false, L"10002", L"secret", S_OK, 1, nullptr, nullptr, 2},
      {"input, refused", 4, false, L"10002", L"secret", E_FAIL, 0, nullptr, nullptr, 2},
      {"input, no account", 4, false, L"", L"secret", S_OK, 0, L"INPUT_NUM_TIP", L"EditName", 99},
      {"input, no password", 4, false, L"10002", L"", S_OK, 0, L"INPUT_PSW_TIP", L"EditPassword", 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The request log, the control's answer and the tips are reset for each case, and the wizard
    // is closed at the end of each.
    control()->requests.clear();
    control()->request_result = c.control_answer;
    tray_.tips.clear();
    Show(c.step);
    // Clearing the selection leaves Bind no row, so it returns 0 before sending any request.
    if (c.clear_selection) List()->ClearSelection();
    if (c.account) {
      // TypeText may fail only when the account to type is empty.
      ASSERT_TRUE(xu::test::TypeText(Find(L"EditName"), c.account) || !*c.account);
    }
    if (c.password) TypePassword(c.password);
    EXPECT_EQ(c.result, page().Bind());
    // The logging-in look disables a part, so waiting must hold exactly when Bind returned 1.
    const bool waiting = !Enabled(L"SelectAccount") || !Enabled(L"InputAccount");
    EXPECT_EQ(c.result == 1, waiting);
    if (c.tip) {
      ASSERT_EQ(1u, tray_.tips.size());
      EXPECT_EQ(PlatformText(c.tip), tray_.tips[0].text);
      EXPECT_EQ(c.tip_anchor, tray_.tips[0].anchor);
    } else {
      EXPECT_TRUE(tray_.tips.empty());
    }
    if (c.request_kind == 99) {
      EXPECT_TRUE(control()->requests.empty());
    } else {
      ASSERT_EQ(1u, control()->requests.size());
      EXPECT_EQ(c.request_kind, control()->requests[0].kind);
      // The list path binds the listed 10001; the input path binds the typed 10002.
      EXPECT_EQ(c.step == 3 ? L"10001" : L"10002", control()->requests[0].account);
    }
    wizard_->Close();
  }
}

TEST_F(BindAccountTest, EachLoginResultMovesTheWizardToItsStep) {
  const struct {
    uint32_t code;
    std::vector<int> steps;
    bool wrong_line;
    bool apply_tip;
    size_t questions;
    uint32_t state;
    const wchar_t* fail_line;  // the login-failed line's text (null: the line stays hidden)
  } cases[] = {
      {EmLoginOK, {7}, false, false, 0, kGuiSignedIn, nullptr},
      {EmLoginNameOrPswWrong, {9}, true, false, 0, kGuiSignedOut, nullptr},
      {EmLoginVerifyError, {5}, false, false, 0, kGuiSignedOut, L"INPUT_LOGINERROR"},
      {EmLoginNetError, {5}, false, false, 1, kGuiSignedOut, L"MAIN_LOGIN_FAIL"},
      {EmLoginNotApply, {9}, false, true, 0, kGuiSignedOut, nullptr},
      {EmLoginStartFailed, {5}, false, false, 0, kGuiSignedOut, L"INPUT_STARTERROR"},
      {3, {}, false, false, 0, kGuiSignedOut, nullptr},
  };
  // Each case types 10002 and "secret", starts the login, then feeds the result code and checks
  // the steps, the lines, the questions, the state and the login-failed line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    InstallPorts();
    tray_.boxes.clear();
    // The only question asked, the retry box after a network error, gets Cancel, so no second
    // attempt runs.
    tray_.answers = {1};  // Cancel
    Show(4);
    ASSERT_TRUE(xu::test::TypeText(Find(L"EditName"), L"10002"));
    TypePassword(L"secret");
    ASSERT_TRUE(xu::test::Click(Find(L"BtnBind")));
    ASSERT_TRUE(Visible(L"PanelLogin"));
    forwarding_.steps.clear();
    Result(c.code);
    EXPECT_EQ(c.steps, forwarding_.steps);
    EXPECT_TRUE(Enabled(L"InputAccount"));
    EXPECT_EQ(c.wrong_line, Visible(L"StcWrong"));
    EXPECT_EQ(c.apply_tip, Visible(L"ApplyTip"));
    // Only the wrong-password answer empties the edit; every other code keeps the six characters
    // of "secret".
    EXPECT_EQ(c.code == EmLoginNameOrPswWrong ? 0 : 6, page().input().PasswordLength());
    // Only the network error asks a question.
    EXPECT_EQ(c.questions, tray_.boxes.size());
    EXPECT_EQ(c.state, controller().login_state());
    if (c.code == EmLoginOK) {
      EXPECT_TRUE(Visible(L"SelectDir"));
    }
    EXPECT_EQ(c.fail_line != nullptr, Visible(L"StcLoginFail"));
    if (c.fail_line) {
      EXPECT_EQ(PlatformText(c.fail_line), Find(L"StcLoginFail")->GetText());
    }
    wizard_->Close();
  }
}

TEST_F(BindAccountTest, RetryAfterANetworkErrorBindsAgainAndShowsTheLoginRunning) {
  SetLoggedAccounts({{10001, L"10001", L"a"}});
  Show(3);
  ASSERT_TRUE(xu::test::Click(Find(L"BtnBind")));
  // Retry makes OnLoginResult call Bind again, which gives steps 5 then 6, a second request, and
  // the logging-in panel in place of the failure line.
  tray_.answers = {0};  // Retry
  forwarding_.steps.clear();
  Result(EmLoginNetError);
  EXPECT_EQ((std::vector<int>{5, 6}), forwarding_.steps);
  EXPECT_EQ(2u, control()->requests.size());
  EXPECT_TRUE(Visible(L"PanelLogin"));
  EXPECT_FALSE(Visible(L"StcLoginFail"));
}

TEST_F(BindAccountTest, ReBindSignsOutAndOpensTheInputPart) {
  controller().set_login_state(kGuiSignedIn);
  // Step 8 shows the bound account; ReBind signs out once through the engine and goes to step 4,
  // the input part.
  Show(8);
  forwarding_.steps.clear();
  ASSERT_TRUE(xu::test::Click(Find(L"ReBind")));
  EXPECT_EQ(std::vector<int>{4}, forwarding_.steps);
  EXPECT_EQ(kGuiSignedOut, controller().login_state());
  EXPECT_EQ(1, engine_->logouts);
  EXPECT_EQ(CSyncDiskGUIMainBindAccountUi::kModeInput, page().mode());
  EXPECT_TRUE(Visible(L"BtnBind"));
}

TEST_F(BindAccountTest, TheLinksOpenTheirWebPages) {
  Show(4);
  Find(L"ApplyTip")->Show(true);
  // Each of the three links opens its page; the apply link is clickable here because ApplyTip was
  // shown by hand.
  for (const wchar_t* link : {L"SignUp", L"ForgetPassword", L"Apply"}) ASSERT_TRUE(xu::test::Click(Find(link)));
  EXPECT_EQ(window_testing::SignOnPageUrls(), window_testing::OpenedPages());
}

// The bind step's whole road with the program's own sign-on (our login control against the
// development server, the sign-on wrapper) and an engine that reports what the real one would.
class BindAccountEndToEndTest : public BindAccountTest {
 protected:
  // Swaps in the product's sign-on and a fake engine, and points the shared configuration at the
  // fixture's own object, so the quick-login entry is read the way the program reads it.
  void SetUp() override {
    BindAccountTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(server_.Start());
    CSyncDiskGUIMainBindAccountUi::SetQuickLoginReaderForTesting(nullptr);
    KTConfigFile::SetSharedCommonConfig(&shared_config_);
    auto engine = std::make_unique<window_testing::FakeEngine>();
    engine_ = engine.get();
    controller().SetPortsForTesting(std::move(engine), MakeProductSignOn(&controller()));
    sign_on_ = nullptr;
  }
  void TearDown() override {
    // Teardown undoes the setup in reverse order.
    EndProductSignOn();
    KTConfigFile::SetSharedCommonConfig(nullptr);
    BindAccountTest::TearDown();
  }
  // 0 before the wizard has moved to any step.
  int LastStep() const { return forwarding_.steps.empty() ? 0 : forwarding_.steps.back(); }
  void ClickBind() { ASSERT_TRUE(xu::test::Click(Find(L"BtnBind"))); }
  // The ticket reached the engine, which then says that it signed in, as CKTSycnDisk does; the
  // wizard goes on to the folder step.
  void EngineSignsIn() {
    // Waits up to 30 seconds for the ticket to reach the fake engine, then posts the engine's
    // sign-in message and waits for step 7.
    ASSERT_TRUE(PumpMessagesUntil([&] { return !engine_->tickets.empty(); }, 30000));
    EXPECT_EQ(window_testing::DevServerSignOn::kAccount, engine_->tickets[0].account.account_number);
    ASSERT_TRUE(PostZRMsg(EVT_ENGINE_LOGIN_RESULT, 0));
    ASSERT_TRUE(PumpMessagesUntil([&] { return LastStep() == 7; }, 30000));
    EXPECT_TRUE(Visible(L"SelectDir"));
    EXPECT_EQ(kGuiSignedIn, controller().login_state());
    EXPECT_TRUE(tray_.boxes.empty());
    EXPECT_TRUE(system_boxes_.boxes().empty()) << "the control showed a notice of its own";
  }

  window_testing::DevServerSignOn server_;
  KTConfigFile::CKTCommonConfig shared_config_;  // the suite's file, where our control writes
};

TEST_F(BindAccountEndToEndTest, AWrongPasswordEndsTheLoginAndTheRightOneBinds) {
  Show(4);
  ASSERT_TRUE(xu::test::TypeText(Find(L"EditName"), L"10001"));
  TypePassword(L"wrong");
  // The wrong password ends at step 9 with the edit emptied and no ticket; the same page then
  // binds with the right password.
  ClickBind();
  EXPECT_TRUE(Visible(L"PanelLogin"));
  ASSERT_TRUE(PumpMessagesUntil([&] { return LastStep() == 9; }, 30000));
  EXPECT_TRUE(Visible(L"StcWrong"));
  EXPECT_FALSE(Visible(L"PanelLogin"));
  EXPECT_TRUE(Enabled(L"BtnBind"));
  EXPECT_EQ(0, page().input().PasswordLength());
  EXPECT_TRUE(engine_->tickets.empty());

  TypePassword(L"secret");
  ClickBind();
  ASSERT_NO_FATAL_FAILURE(EngineSignsIn());
}

// Another program of the suite, signed in with its own link to our control; signed out again
// when it ends.
class OtherProgramSignOn : private KTSSO::IKTSSONotify {
 public:
  // A hidden popup STATIC window gives Initialize the window it needs.
  OtherProgramSignOn()
      : window_(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr)) {}
  ~OtherProgramSignOn() {
    // The link is signed out and uninitialized before its window is destroyed.
    link_.ClearLoginAccount();
    link_.Uninitialize();
    if (window_) DestroyWindow(window_);
  }
  void SignIn(const wchar_t* account, const char* password) {
    ASSERT_TRUE(link_.Initialize(window_, this));
    uint8_t block[kMd5DigestSize];
    // The password is handed to RequestST as its MD5 digest; the call then waits up to 30 seconds
    // for the link to report that it is logged in.
    ComputeMd5(password, strlen(password), block);
    ASSERT_TRUE(link_.RequestST(account, block));
    ASSERT_TRUE(PumpMessagesUntil([&] { return link_.logged_in(); }, 30000));
  }

 private:
  // Notifications are acknowledged and otherwise ignored.
  HRESULT OnSSONotify(HRESULT, LONG, DWORD) override { return S_OK; }

  HWND window_;
  KTSSO::CKTSSOEventConnectPoint link_;
};

// The control leaves the suite's quick-login entry for the other program's login: the bind step
// offers that account alone and binds it without a password.
TEST_F(BindAccountEndToEndTest, AnAccountSignedInByAnotherProgramBindsWithoutAPassword) {
  OtherProgramSignOn other;
  // The other program's login leaves a quick-login entry for 10001 in the shared configuration,
  // which the bind step then offers alone.
  ASSERT_NO_FATAL_FAILURE(other.SignIn(L"10001", "secret"));

  Show(3);
  EXPECT_EQ(1u, page().quick_login_match());
  ASSERT_EQ(1u, page().accounts().size());
  EXPECT_EQ(L"10001", std::wstring(page().accounts()[0].account_text));
  EXPECT_EQ(PlatformText(L"MAIN_BIND_KT_TITLE"), Find(L"StcDesp")->GetText());
  // Binding the quick-login account sends no password and still ends at the folder step.
  ClickBind();
  EXPECT_TRUE(Visible(L"PanelLogin"));
  ASSERT_NO_FATAL_FAILURE(EngineSignsIn());
}

}  // namespace
