// The Account page: the bound or unbound view by the login state, the logout question and what
// its answers do, and the login button that hands over to the login window.
#include "VOReduRozoGUI/SyncDiskGUI/settings/AccountSettingUi.h"

#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayWindows.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/SettingWindowTest.h"
#include "VOReduRozoGUI/tessel/StringBundle.h"
#include "framework/testing/PumpMessages.h"

namespace {

// The account is numbered 10001 with a name and a local path, and the login count is 1, so the
// login button opens the login window and not the wizard (compare
// SignInBeforeAnyAccountWasBoundOpensTheWizard).
class AccountPageTest : public SettingWindowTest {
 protected:
  void SetUp() override {
    SettingWindowTest::SetUp();
    ConfigRecord& current = SyncDiskSetting().current_config();
    current.strVUNumber = L"10001";
    current.strUserName = L"\u5F20\u4E09";
    current.strLocalPath = L"D:\\Lumo\\10001";
    SyncDiskSetting().common_config().uiLoginCount = 1;
  }
  void OpenAccountTab() {
    SettingWindow().Show();
    Select(L"Tab_Account");
  }
};

// Each state is set and the tab reselected so Refresh runs again; only kGuiSyncing and
// kGuiSigningIn show the bound view, whose account text is the name followed by the number in
// parentheses.
TEST_F(AccountPageTest, TheViewFollowsTheLoginState) {
  const struct {
    uint32_t state;
    bool bound;
  } cases[] = {{kGuiSignedOut, false}, {kGuiSyncing, true}, {kGuiSignedIn, false}, {kGuiSigningIn, true}};
  OpenAccountTab();
  for (const auto& c : cases) {
    SyncDiskSetting().set_login_state(c.state);
    Reselect(L"Tab_Account");
    EXPECT_EQ(c.bound, Find(L"BindedAccountPage")->IsVisible()) << c.state;
    EXPECT_EQ(!c.bound, Find(L"NoBindedAccountPage")->IsVisible()) << c.state;
    if (c.bound) {
      EXPECT_EQ(L"\u5F20\u4E09(10001)", Find(L"StcAccount")->GetText());
    }
  }
}

TEST_F(AccountPageTest, TheLogoutQuestionNamesTheAccountShortened) {
  SyncDiskSetting().set_login_state(kGuiSyncing);
  // This name begins with %s and is long enough to be shortened: the title must carry the
  // shortened name with the %s left as plain text.
  SyncDiskSetting().current_config().strUserName = L"%s\u5F20\u4E09\u674E\u56DB\u738B\u4E94\u8D75\u516D";
  OpenAccountTab();
  ASSERT_TRUE(xu::test::Click(Find(L"BtnLogout")));
  // The question is checked as windows_ recorded it: caption, title, text, two buttons with ids 0
  // and 1, and a parent.
  ASSERT_EQ(1u, windows_.boxes.size());
  const RecordingWindows::Box& box = windows_.boxes[0];
  EXPECT_EQ(LoadPlatformText(L"MSGBOX_CAPTION"), box.caption);
  EXPECT_EQ(tessel::WNStringBundle::Format(LoadPlatformText(L"MSGBOX_LOGOUT_TITLE"),
                                           {L"%s\u5F20\u4E09\u674E\u56DB\u738B\u4E94..."}),
            box.title)
      << "the name is a value, never a format";
  EXPECT_EQ(LoadPlatformText(L"MSGBOX_LOGOUT_DESP"), box.text);
  ASSERT_EQ(2u, box.buttons.size());
  EXPECT_EQ(0, box.buttons[0].id);
  EXPECT_EQ(LoadPlatformText(L"OK"), box.buttons[0].text);
  EXPECT_EQ(1, box.buttons[1].id);
  EXPECT_EQ(LoadPlatformText(L"CANCEL"), box.buttons[1].text);
  // The parent is the page's root element, the one OnLogout passes to AskMessageBox.
  EXPECT_EQ(SettingWindow().account_page()->GetRootElement(), box.parent);
}

// Answer 0 is the logout button, 1 is cancel, and -1 matches neither; only 0 logs out the engine,
// clears the sign-on account and forgets the saved password of 10001.
TEST_F(AccountPageTest, OnlyTheLogoutAnswerLogsOutAndForgetsTheSavedPassword) {
  const struct {
    int answer;
    bool logs_out;
  } cases[] = {{0, true}, {1, false}, {-1, false}};
  OpenAccountTab();
  for (const auto& c : cases) {
    // Counters and the forgotten list are reset each round so each case counts only its own click.
    SyncDiskSetting().set_login_state(kGuiSyncing);
    engine_->logouts = 0;
    sign_on_->clears = 0;
    sign_on_->forgotten_passwords.clear();
    windows_.answer = c.answer;
    Reselect(L"Tab_Account");
    xu::test::Click(Find(L"BtnLogout"));
    EXPECT_EQ(c.logs_out ? 1 : 0, engine_->logouts) << c.answer;
    EXPECT_EQ(c.logs_out ? 1 : 0, sign_on_->clears) << c.answer << ": sign-on's account logged out";
    EXPECT_EQ(c.logs_out ? std::vector<uint32_t>{10001} : std::vector<uint32_t>{}, sign_on_->forgotten_passwords)
        << c.answer << ": the next start must not sign in by itself";
    EXPECT_EQ(c.logs_out ? kGuiSignedOut : kGuiSyncing, SyncDiskSetting().login_state()) << c.answer;
    EXPECT_EQ(c.logs_out, Find(L"NoBindedAccountPage")->IsVisible()) << c.answer << ": the page shows the new state";
    // Unlike the login button, logging out leaves the settings window open.
    EXPECT_TRUE(SettingWindow().window()) << "the window stays open";
  }
}

// The question as the program asks it: the program's own message box, modal over the settings
// window, answered by pressing one of its buttons.
TEST_F(AccountPageTest, TheLogoutQuestionInTheProgramsMessageBox) {
  // The program's real tray windows make the question a real modal box, which the OnModal callback
  // answers by pressing a button.
  SetTrayWindows(ProgramTrayWindows());
  const struct {
    const wchar_t* button;  // the text key of the button pressed
    bool logs_out;
  } cases[] = {{L"CANCEL", false}, {L"OK", true}};
  OpenAccountTab();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "pressed " << c.button);
    SyncDiskSetting().set_login_state(kGuiSyncing);
    Reselect(L"Tab_Account");
    HWND settings = SettingWindow().window()->OwnHandle();
    bool asked = false;
    // This runs when the box appears: it checks the box is owned by the settings window and
    // disables it, then clicks the button whose text matches; with no match it fails and closes
    // the box so the logout click can return.
    xu::test::OnModal([&](xu::Window& box) {
      asked = true;
      EXPECT_EQ(settings, GetWindow(box.OwnHandle(), GW_OWNER));
      EXPECT_FALSE(IsWindowEnabled(settings)) << "modal over the settings window";
      EXPECT_EQ(LoadPlatformText(L"MSGBOX_LOGOUT_DESP"), box.Find(L"Text")->GetText());
      for (const auto& button : box.Find(L"BtnList")->Children()) {
        if (button->GetText() == LoadPlatformText(c.button)) {
          ASSERT_TRUE(xu::test::Click(button.get()));
          return;
        }
      }
      ADD_FAILURE() << "no such button";
      box.Close();
    });
    ASSERT_TRUE(xu::test::Click(Find(L"BtnLogout")));
    EXPECT_TRUE(asked);
    // An empty action queue and a re-enabled settings window show the box ran and ended.
    EXPECT_EQ(0u, xu::test::PendingModalActions());
    EXPECT_TRUE(IsWindowEnabled(settings));
    EXPECT_EQ(c.logs_out ? kGuiSignedOut : kGuiSyncing, SyncDiskSetting().login_state());
    EXPECT_EQ(c.logs_out ? 1 : 0, engine_->logouts);
    EXPECT_EQ(c.logs_out ? std::vector<uint32_t>{10001} : std::vector<uint32_t>{}, sign_on_->forgotten_passwords);
    EXPECT_EQ(c.logs_out, Find(L"NoBindedAccountPage")->IsVisible());
  }
}

// With a login count of 1, the login button closes the settings window, opens the login window
// once, and writes no common config.
TEST_F(AccountPageTest, SignInClosesTheSettingsWindowAndOpensTheLoginWindow) {
  OpenAccountTab();
  Ref<xu::Window> window(SettingWindow().window());
  ASSERT_TRUE(xu::test::Click(Find(L"LoginBinded")));
  EXPECT_EQ(1, windows_.login_windows);
  EXPECT_TRUE(window->IsDestroyed()) << "closed while the login window ran";
  EXPECT_FALSE(SettingWindow().window());
  EXPECT_TRUE(engine_->common_writes.empty());
}

// With a login count of 0, the same click shows wizard step 1 and no login window; the page only
// calls ShowLoginWnd, so the choice is the controller's.
TEST_F(AccountPageTest, SignInBeforeAnyAccountWasBoundOpensTheWizard) {
  SyncDiskSetting().common_config().uiLoginCount = 0;
  OpenAccountTab();
  ASSERT_TRUE(xu::test::Click(Find(L"LoginBinded")));
  EXPECT_EQ(std::vector<int>{1}, windows_.wizard_steps);
  EXPECT_EQ(0, windows_.login_windows);
  EXPECT_FALSE(SettingWindow().window()) << "the wizard takes the settings window's place";
  ASSERT_TRUE(PumpMessagesPostedSoFar());  // the closed window's last messages
}

// Captures the tab bound while syncing, then unbound after signing out.
TEST_F(AccountPageTest, TheAccountTabAsItLooks) {
  SyncDiskSetting().set_login_state(kGuiSyncing);
  OpenAccountTab();
  Capture(L"Setting-Account");
  SyncDiskSetting().set_login_state(kGuiSignedOut);
  Reselect(L"Tab_Account");
  Capture(L"Setting-AccountUnbound");
}

}  // namespace
