// The program's tray windows as the settings controller and the other windows reach them:
// through TrayWindows() once InstallProgramWindows put them in place, over the program's host.
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayWindows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VOReduRozoGUI/SyncDiskGUI/dialogs/DirMissWnd.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayHost.h"
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayMenu.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/TrayTestSupport.h"
#include "VOReduRozoGUI/xu/PopupMenu.h"

namespace {

// The fixture saves the settings controller's current config and login state, then installs the
// program's windows. TearDown undoes these steps in reverse, so each test leaves the process-wide
// objects as it found them.
class ProgramTrayWindowsTest : public BootedPlatformTest {
 protected:
  void SetUp() override {
    BootedPlatformTest::SetUp();
    saved_config_ = SyncDiskSetting().current_config();
    saved_state_ = SyncDiskSetting().login_state();
    SetTrayWindows(ProgramTrayWindows());
  }
  void TearDown() override {
    SetTrayWindows(nullptr);
    SyncDiskSetting().current_config() = saved_config_;
    SyncDiskSetting().set_login_state(saved_state_);
    BootedPlatformTest::TearDown();
  }

  ConfigRecord saved_config_;
  uint32_t saved_state_ = 0;
};

// Pressing index 0 answers 1 and index 1 answers 0, which shows the answer is the button's
// identifier, not its position.
TEST_F(ProgramTrayWindowsTest, AQuestionAnswersThePressedButtonOrCancelWhenClosed) {
  const std::vector<MsgBoxButton> buttons = {{1, L"注销"}, {0, L"取消"}};
  const struct {
    const char* what;
    int press;  // the button's index; -1: the close box
    int answer;
  } cases[] = {{"the first", 0, 1}, {"the second, whose identifier is 0", 1, 0}, {"the close box", -1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // OnModal queues an action to run in the next modal window. When nothing is pending
    // afterwards, the box was shown and the action consumed.
    xu::test::OnModal([&](xu::Window& window) {
      EXPECT_EQ(L"Lumo 同步盘", window.GetCaption());
      EXPECT_EQ(L"确定要注销吗？", window.Find(L"Title")->GetText());
      EXPECT_EQ(L"注销后不再同步。", window.Find(L"Text")->GetText());
      ASSERT_EQ(2u, MsgBoxButtons(window).size());
      if (c.press < 0) {
        window.RequestClose();
      } else {
        ASSERT_TRUE(xu::test::Click(MsgBoxButtons(window)[static_cast<size_t>(c.press)]));
      }
    });
    // This call runs the queued action inside the modal box and returns once the box is closed.
    EXPECT_EQ(c.answer, TrayWindows()->AskMessageBox(nullptr, L"Lumo 同步盘", L"确定要注销吗？", L"注销后不再同步。", buttons));
    EXPECT_EQ(0u, xu::test::PendingModalActions()) << "the box was shown";
  }
}

TEST_F(ProgramTrayWindowsTest, WithoutTheProgramsWindowsAQuestionIsCancelledUnasked) {
  // With nothing installed, TrayWindows() still answers: it returns -1 without showing anything,
  // so the queued action stays pending.
  SetTrayWindows(nullptr);
  xu::test::OnModal([](xu::Window& window) { window.Close(); });
  EXPECT_EQ(-1, TrayWindows()->AskMessageBox(nullptr, L"caption", L"title", L"text", {{1, L"OK"}}));
  EXPECT_EQ(1u, xu::test::PendingModalActions()) << "no box was shown";
}

TEST_F(ProgramTrayWindowsTest, ANoticeShowsItsTextsWithItsOneButton) {
  bool shown = false;
  xu::test::OnModal([&](xu::Window& window) {
    shown = true;
    EXPECT_EQ(L"Lumo 同步盘", window.GetCaption());
    EXPECT_EQ(L"同步文件夹出错", window.Find(L"Title")->GetText());
    EXPECT_EQ(L"请换一个位置。", window.Find(L"Text")->GetText());
    ASSERT_EQ(1u, MsgBoxButtons(window).size());
    EXPECT_EQ(L"我知道了", MsgBoxButtons(window)[0]->GetText());
    ASSERT_TRUE(xu::test::Click(MsgBoxButtons(window)[0]));
  });
  TrayWindows()->ShowMessageBox(L"Lumo 同步盘", L"同步文件夹出错", L"请换一个位置。", L"我知道了");
  EXPECT_TRUE(shown);
}

TEST_F(ProgramTrayWindowsTest, TheFolderMissingDialogNamesTheControllersAccountAndAnswersTheChoice) {
  ConfigRecord& config = SyncDiskSetting().current_config();
  // These fields come back as "name(number)" in Name and as the path in Dir.
  config.strUserName = L"张三";
  config.strVUNumber = L"10001";
  config.strLocalPath = L"C:\\Lumo\\10001";
  xu::test::OnModal([](xu::Window& window) {
    EXPECT_EQ(L"张三(10001)", window.Find(L"Name")->GetText());
    EXPECT_EQ(L"C:\\Lumo\\10001", window.Find(L"Dir")->GetText());
    // ReStart picks the choice and BtnOK confirms it, so the dialog answers kDirMissReStart.
    ASSERT_TRUE(xu::test::Click(window.Find(L"ReStart")));
    ASSERT_TRUE(xu::test::Click(window.Find(L"BtnOK")));
  });
  EXPECT_EQ(kDirMissReStart, TrayWindows()->RunDirMissWnd());
}

// The exit handler is a lambda without captures, so the count it keeps lives in a global.
int g_tray_exits = 0;

TEST_F(ProgramTrayWindowsTest, TheMenusExitEndsTheApplication) {
  g_tray_exits = 0;
  SetExitAppHandler([] { ++g_tray_exits; });
  SyncDiskSetting().set_login_state(kGuiSignedOut);
  SyncDiskGUITrayMenu menu(ProductTrayHost());
  menu.SetClickHandler(true);
  menu.Show();
  ASSERT_TRUE(menu.popup());
  xu::Element* exit = nullptr;
  for (const auto& child : menu.popup()->Children()) {
    if (child->Name() == L"Exit") exit = child.get();
  }
  ASSERT_TRUE(exit);
  ASSERT_TRUE(xu::test::Click(exit));
  // The handler is cleared before the count is checked, so later tests do not reach this lambda.
  SetExitAppHandler(nullptr);
  EXPECT_EQ(1, g_tray_exits);
}

}  // namespace
