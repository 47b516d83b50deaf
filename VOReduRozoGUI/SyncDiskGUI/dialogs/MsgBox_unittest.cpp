/*
 * Tests the message box by queuing actions for its modal loop and by pressing keys. They check
 * which identifier Show returns for each button or the close box, and how the texts, picture,
 * buttons and window size are laid out. They also check that the box is owned by its parent and
 * disables it while open, and that answering by keyboard hands the focus back to the window below.
 * A last fixture checks where the bubble tip over the login layout points and when nothing is
 * shown.
 */
#include "VOReduRozoGUI/SyncDiskGUI/dialogs/MsgBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/testing/WindowCapture.h"
#include "VOReduRozoGUI/SyncDiskGUI/tray/BubbleTip.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/ProgramLoopKeys.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/TrayTestSupport.h"
#include "VOReduRozoGUI/xu/BubbleTip.h"
#include "VOReduRozoGUI/xu/Button.h"
#include "VOReduRozoGUI/xu/Layout.h"

namespace {

class MsgBoxTest : public BootedPlatformTest {};

TEST_F(MsgBoxTest, ThePressedButtonsIdentifierIsTheResult) {
  // Identifiers are independent of position: the second button's 0 must come back as 0, which is
  // distinct from the -1 of the close box.
  const MsgBoxButton buttons[] = {{1, L"重试"}, {0, L"取消"}};
  const struct {
    const char* what;
    int press;  // the button's index; -1 closes the box with its close box
    int32_t result;
  } cases[] = {
      {"the first", 0, 1},
      {"the second, whose identifier is 0", 1, 0},
      {"none: the close box", -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SyncDiskMsgBox box;
    xu::test::OnModal([&](xu::Window& window) {
      if (c.press < 0) {
        window.RequestClose();
      } else {
        // MsgBoxButtons returns the box's buttons in the order the caller gave them, so the index
        // picks the entry of `buttons`.
        ASSERT_TRUE(xu::test::Click(MsgBoxButtons(window)[static_cast<size_t>(c.press)]));
      }
    });
    // Show blocks until the queued action has ended the box, so the result is compared only after
    // the action ran.
    EXPECT_EQ(c.result, box.Show(nullptr, L"连不上服务器，请检查网络后重试。", L"网络连接失败", L"Lumo 同步盘", buttons, 2));
    EXPECT_EQ(0u, xu::test::PendingModalActions());
    EXPECT_EQ(0u, box.EventHandlers().HandlerCount()) << "every handler is let go";
  }
}

TEST_F(MsgBoxTest, TheBoxShowsItsTextsAndButtonsAsTheCallerGaveThem) {
  const MsgBoxButton buttons[] = {{7, L"重试"}, {8, L"取消"}};
  const struct {
    const char* what;
    const wchar_t* title;
    bool title_shown;
  } cases[] = {
      {"with a title", L"网络连接失败", true},
      {"without a title: the text takes its place", nullptr, false},
      {"an empty title counts as none", L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SyncDiskMsgBox box;
    xu::test::OnModal([&](xu::Window& window) {
      EXPECT_EQ(L"Lumo 同步盘", window.GetCaption());
      EXPECT_EQ(L"commonres:Icon\\icon_warn(big).png", window.Find(L"Image")->GetImage());
      xu::Element* title = window.Find(L"Title");
      xu::Element* text = window.Find(L"Text");
      EXPECT_EQ(c.title_shown, title->IsVisible());
      if (c.title_shown) {
        EXPECT_EQ(c.title, title->GetText());
        // With a title, the text lies below it; the else branch shows that without one the text
        // sits at y 10, the title's place.
        EXPECT_LT(title->GetPos().y, text->GetPos().y);
      } else {
        EXPECT_EQ(10, text->GetPos().y);
      }
      EXPECT_EQ(L"连不上服务器，请检查网络后重试。", text->GetText());
      const std::vector<xu::Element*> shown = MsgBoxButtons(window);
      EXPECT_EQ(2u, shown.size());
      for (size_t i = 0; i < shown.size() && i < 2; ++i) {
        EXPECT_EQ(buttons[i].text, shown[i]->GetText());
        EXPECT_EQ(L"button", shown[i]->StyleName());
        // These are the class constants: each button is 73 by 35 with a left margin of 14 as the
        // gap.
        EXPECT_EQ(73, shown[i]->GetSize().cx);
        EXPECT_EQ(35, shown[i]->GetSize().cy);
        EXPECT_EQ(14, shown[i]->GetMargins().left);
        int64_t id = 0;
        EXPECT_TRUE(shown[i]->GetData() && shown[i]->GetData()->GetInt(L"ID", &id));
        EXPECT_EQ(buttons[i].id, id);
      }
      // After layout the window takes exactly the panel's size.
      const SIZE panel = window.Find(L"Panel")->GetSize();
      EXPECT_EQ(panel.cx, window.GetSize().cx);
      EXPECT_EQ(panel.cy, window.GetSize().cy);
      window.Close();
    });
    // The action closes the window directly rather than clicking, so every row expects -1.
    EXPECT_EQ(-1, box.Show(nullptr, L"连不上服务器，请检查网络后重试。", c.title, L"Lumo 同步盘", buttons, 2));
  }
}

TEST_F(MsgBoxTest, TheBoxRunsOverItsParentWindow) {
  Ref<xu::Element> parent;
  // Any real window serves as the owner; this layout is used only to have one.
  ASSERT_EQ(S_OK, xu::RawCreateXUElementByXtml(L"platformxtml:VOReduRozoTrayMenu.xml|DirMissWnd", &parent, nullptr, L""));
  parent->As<xu::Window>()->ShowWindowCommand(SW_SHOW);
  const MsgBoxButton button = {1, L"我知道了"};
  SyncDiskMsgBox box;
  xu::test::OnModal([&](xu::Window& window) {
    EXPECT_EQ(parent->OwnHandle(), GetWindow(window.OwnHandle(), GW_OWNER));
    EXPECT_FALSE(IsWindowEnabled(parent->OwnHandle())) << "modal over its parent";
    xu::test::Click(MsgBoxButtons(window)[0]);
  });
  EXPECT_EQ(1, box.Show(parent.get(), L"text", L"title", L"caption", &button, 1));
  EXPECT_TRUE(IsWindowEnabled(parent->OwnHandle()));
  parent->As<xu::Window>()->Close();
}

TEST_F(MsgBoxTest, TheBoxAsItLooks) {
  const MsgBoxButton buttons[] = {{1, L"重试"}, {0, L"取消"}};
  SyncDiskMsgBox box;
  xu::test::OnModal([&](xu::Window& window) {
    CaptureForReview(&window, L"MyMsgBox-Question");
    window.Close();
  });
  box.Show(nullptr, L"连不上服务器，请检查网络后重试。", L"网络连接失败", L"Lumo 同步盘", buttons, 2);
  const MsgBoxButton notice[] = {{1, L"我知道了"}};
  xu::test::OnModal([&](xu::Window& window) {
    CaptureForReview(&window, L"MyMsgBox-Notice");
    window.Close();
  });
  // A null title gives the second picture its layout without a title.
  box.Show(nullptr, L"同步文件夹只能放在本机的固定磁盘上，请换一个位置。", nullptr, L"Lumo 同步盘", notice, 1);
}

// The keyboard alone, through Lumo.exe's own loop, as the user meets a question over a window:
// Escape answers as the close box does, Enter presses the focused button (the first at first),
// and once the box has gone the window below has its focus back where it was, so its keys work.
TEST_F(MsgBoxTest, TheKeyboardAnswersAndTheWindowBelowGetsItsFocusBack) {
  const MsgBoxButton buttons[] = {{7, L"确定"}, {0, L"取消"}};
  const struct {
    const char* what;
    std::vector<UINT> keys;
    int32_t result;
  } cases[] = {
      {"Escape: as the close box", {VK_ESCAPE}, -1},
      {"Enter: the focused first button", {VK_RETURN}, 7},
      {"Tab, Enter: the second button", {VK_TAB, VK_RETURN}, 0},
      // Space on the button that Tab reached does not press it yet (the box stays open): to mend
      // with a row {"Tab, Space: the second button", {VK_TAB, VK_SPACE}, 0}.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<xu::Element> parent;
    HWND below_focus = nullptr;
    // -2 means Show has not returned yet, so it cannot be mistaken for -1 or for a button
    // identifier.
    int32_t result = -2;
    // Builds a fresh shown parent with the focus on its Cancel button; it is handed to
    // RunUntilKept together with the parent's handle.
    auto set_up = [&] {
      // Any earlier parent is closed before a new one is made, so only one exists at a time.
      if (parent) parent->As<xu::Window>()->Close();
      ASSERT_EQ(S_OK, xu::RawCreateXUElementByXtml(L"platformxtml:VOReduRozoTrayMenu.xml|DirMissWnd", &parent, nullptr, L""));
      parent->As<xu::Window>()->ShowWindowCommand(SW_SHOW);
      below_focus = parent->Find(L"BtnCancel")->OwnHandle();
      SetFocus(below_focus);
      result = -2;
    };
    auto window = [&] { return parent->OwnHandle(); };
    SyncDiskMsgBox box;
    ProgramLoopKeys keys;
    keys.ThenModal([&] { result = box.Show(parent.get(), L"确定要退出登录吗？", L"退出登录", L"Lumo 同步盘", buttons, 2); });
    for (UINT key : c.keys) keys.Press({key});
    // After the keys the box has ended, so the result and the focus are checked; Shift+Tab from
    // Cancel must then reach OK in the parent, which shows that it takes keys again.
    keys.Then([&] {
          EXPECT_EQ(c.result, result);
          EXPECT_EQ(below_focus, GetFocus()) << "the window below has its focus back";
        })
        .Press({VK_SHIFT, VK_TAB})
        .Then([&] { EXPECT_EQ(parent->Find(L"BtnOK")->OwnHandle(), GetFocus()) << "and its keys work"; });
    ASSERT_TRUE(keys.RunUntilKept(set_up, window));
    parent->As<xu::Window>()->Close();
  }
}

class BubbleTipTest : public BootedPlatformTest {
 protected:
  // Places and shows the login window before the tests look up the password field and the frame
  // that the tips use.
  void SetUp() override {
    BootedPlatformTest::SetUp();
    ASSERT_EQ(S_OK, xu::RawCreateXUElementByXtml(L"platformxtml:VOReduRozoTrayMenu.xml|LoginWnd", &window_, nullptr, L""));
    window_->As<xu::Window>()->Place();
    window_->As<xu::Window>()->ShowWindowCommand(SW_SHOW);
    password_ = window_->Find(L"PSW");
    frame_ = window_->Find(L"Frame");
  }
  void TearDown() override {
    window_->As<xu::Window>()->Close();
    BootedPlatformTest::TearDown();
  }
  xu::BubbleTip* Shown() const { return xu::BubbleTip::ShownFor(window_->OwnHandle()); }

  Ref<xu::Element> window_;
  xu::Element* password_ = nullptr;
  xu::Element* frame_ = nullptr;
};

TEST_F(BubbleTipTest, TheTipPointsIntoThePasswordFieldNearItsLowerLeftCorner) {
  ShowBubbleTip(frame_, L"大写锁定已打开", password_);
  xu::BubbleTip* tip = Shown();
  ASSERT_TRUE(tip);
  EXPECT_TRUE(tip->IsShowing());
  EXPECT_EQ(L"大写锁定已打开", tip->GetText());
  const RECT field = password_->GetRectInWindow();
  // The tip's point lies 22 px right of the field's left edge and 9 px above its bottom, in window
  // coordinates; it is converted to the screen because the tip reports a screen position.
  POINT expected = {field.left + 22, field.bottom - 9};
  ClientToScreen(window_->OwnHandle(), &expected);
  EXPECT_EQ(expected.x, tip->GetPosition().x);
  EXPECT_EQ(expected.y, tip->GetPosition().y);
  // The tip is a window of its own over the login window: the screen's picture shows both.
  ASSERT_TRUE(xu::test::WaitUntilShown(window_->OwnHandle()));
  ASSERT_TRUE(xu::test::WaitUntilShown(tip->Handle()));
  EXPECT_TRUE(CaptureWindowToPng(window_->OwnHandle(), ReviewPicture(L"BubbleTip")));
}

// Each call lacks one input (an empty text, a null frame, a null anchor), and none may show a tip.
TEST_F(BubbleTipTest, NothingIsShownWithoutATextOrAnElement) {
  ShowBubbleTip(frame_, L"", password_);
  ShowBubbleTip(nullptr, L"大写锁定已打开", password_);
  ShowBubbleTip(frame_, L"大写锁定已打开", nullptr);
  EXPECT_FALSE(Shown());
  // An element outside any window has no handle to show a tip in.
  Ref<xu::Element> loose = xu::CreateElement(xu::Kind::kPanel);
  ShowBubbleTip(loose.get(), L"大写锁定已打开", loose.get());
  EXPECT_FALSE(Shown());
}

}  // namespace
