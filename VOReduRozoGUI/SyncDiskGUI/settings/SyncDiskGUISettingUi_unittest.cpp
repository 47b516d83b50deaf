// The settings window: one window however often it is asked for, always opening on the General
// tab; OK applies the pages that were shown, Cancel, the close box and Escape apply nothing.
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskGUISettingUi.h"

#include "VOReduRozoGUI/SyncDiskGUI/settings/AdvancedSettingUi.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/GeneralSettingUi.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/ProgramWindows.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/ProgramLoopKeys.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/SettingWindowTest.h"
#include "VOReduRozoGUI/xu/CheckButton.h"
#include "VOReduRozoGUI/xu/Combo.h"
#include "VOReduRozoGUI/xu/Edit.h"
#include "VOReduRozoGUI/xu/Tab.h"

namespace {

using SettingWindowUiTest = SettingWindowTest;

// A second Show while the window is open must reuse it. The test first moves off the General tab
// and minimizes the window, so the reused window has to come back restored, visible and reset to
// the General tab.
TEST_F(SettingWindowUiTest, ShowingTwiceLeavesOneWindowRestoredOnTheGeneralTab) {
  const size_t before = xu::OpenWindowCount();
  SettingWindows()->ShowSettingWindow();
  xu::Window* first = SettingWindow().window();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->IsVisible());
  // A non-zero class icon shows the window was given an icon of its own.
  EXPECT_NE(0u, GetClassLongPtrW(first->OwnHandle(), GCLP_HICON)) << "the program's icon, not the system's";
  Select(L"Tab_Network");
  // Minimizing here is what makes the second call have to restore the window, not just raise it.
  ShowWindow(first->OwnHandle(), SW_MINIMIZE);
  SettingWindows()->ShowSettingWindow();
  EXPECT_EQ(first, SettingWindow().window());
  // Only one window is added over both calls, so the second call built nothing new.
  EXPECT_EQ(before + 1, xu::OpenWindowCount());
  EXPECT_FALSE(IsIconic(first->OwnHandle()));
  EXPECT_TRUE(IsWindowVisible(first->OwnHandle()));
  EXPECT_EQ(L"Tab_General", Find<xu::TabCtrl>(L"TabCtrl_Main")->SelectedTab()->Name());
  EXPECT_TRUE(Find(L"GeneralPage")->IsVisible());
  EXPECT_FALSE(Find(L"NetworkPage")->IsVisible());
}

TEST_F(SettingWindowUiTest, OKAndCancelEndTheWindowAndTheNextShowBuildsANewOne) {
  // The first pass presses OK and the second presses Cancel. Each must destroy the window and drop
  // its pages.
  for (bool ok : {true, false}) {
    SettingWindow().Show();
    // Holding a Ref keeps the destroyed window queryable after the settings object has let go of
    // it.
    Ref<xu::Window> window(SettingWindow().window());
    ASSERT_TRUE(window);
    ok ? PressOK() : PressCancel();
    EXPECT_TRUE(window->IsDestroyed());
    EXPECT_FALSE(SettingWindow().window());
    EXPECT_FALSE(SettingWindow().general_page()) << "the pages go with the window";
  }
  // After both closings, Show builds a fresh window and makes the General page again.
  SettingWindow().Show();
  EXPECT_TRUE(SettingWindow().window());
  EXPECT_TRUE(SettingWindow().general_page());
}

TEST_F(SettingWindowUiTest, TheCloseBoxAndEscapeCloseWithoutApplying) {
  // Way 0 closes through the system's WM_CLOSE. Way 1 sends the toolkit's escape message straight
  // to the window's listeners.
  for (int way = 0; way < 2; ++way) {
    SettingWindow().Show();
    // Unticking the tray-tip box gives an applied change something to write, so an empty write
    // list shows that nothing was applied.
    Find<xu::CheckButton>(L"CheckBtnShowTip")->SetChecked(false);
    Ref<xu::Window> window(SettingWindow().window());
    if (way == 0) {
      SendMessageW(window->OwnHandle(), WM_CLOSE, 0, 0);
    } else {
      xu::Message escape;
      escape.id = xu::kMessageEscape;
      window->SendMessageToListeners(escape);
    }
    EXPECT_TRUE(window->IsDestroyed()) << way;
    EXPECT_FALSE(SettingWindow().window()) << way;
  }
  // The stored common config still has tray tips at 1 after both closings.
  EXPECT_TRUE(engine_->common_writes.empty());
  EXPECT_EQ(1u, SyncDiskSetting().common_config().uiShowTrayTips);
}

TEST_F(SettingWindowUiTest, CancelAfterChangesOnEveryTabWritesNothing) {
  // Gives the account a number, a folder and the syncing state. The Advanced tab's folder change
  // starts from these values.
  ConfigRecord& current = SyncDiskSetting().current_config();
  current.strVUNumber = L"10001";
  current.strLocalPath = L"C:\\Lumo\\10001";
  SyncDiskSetting().set_login_state(kGuiSyncing);
  // Stub shell hooks: the folder picker returns C:\Elsewhere, and every drive reports itself as
  // fixed.
  CAdvancedSettingUi::SetShellForTesting([](HWND, const std::wstring&) { return std::wstring(L"C:\\Elsewhere"); },
                                         [](const std::wstring&) { return UINT(DRIVE_FIXED); });
  SettingWindow().Show();
  xu::test::Click(Find(L"CheckBtnStartUp"));
  xu::test::Click(Find(L"CheckBtnShowTip"));
  Select(L"Tab_Network");
  xu::test::Click(Find(L"RadioDownNetFirst"));
  // Picks proxy entry 3, so a Cancel that applied pages would change the stored proxy type away
  // from entry 0.
  xu::test::Select(Find(L"ComboProxy"), 3);
  xu::test::TypeText(Find(L"EditAddr"), L"socks.example.com");
  Select(L"Tab_Advanced");
  xu::test::Click(Find(L"BtnChangeDir"));
  // The new path is the picked folder followed by the old path's part after the drive.
  EXPECT_EQ(L"C:\\Elsewhere\\Lumo\\10001", Find<xu::Edit>(L"EditDir")->GetText());
  PressCancel();
  // Restores the real shell hooks before the checks, so later tests do not inherit the stubs.
  CAdvancedSettingUi::SetShellForTesting(nullptr, nullptr);
  EXPECT_TRUE(engine_->common_writes.empty());
  EXPECT_TRUE(engine_->account_writes.empty());
  // The start-up tick was never stored in the registry.
  EXPECT_EQ(0u, StoredAutoLogin());

  // On reopening, each page shows the stored values, not the cancelled edits.
  SettingWindow().Show();
  EXPECT_FALSE(Find<xu::CheckButton>(L"CheckBtnStartUp")->IsChecked());
  EXPECT_TRUE(Find<xu::CheckButton>(L"CheckBtnShowTip")->IsChecked());
  Select(L"Tab_Network");
  EXPECT_EQ(L"RadioDownLoadFirst", Find<xu::RadioGroup>(L"DownSetting")->Selected());
  EXPECT_EQ(0, Find<xu::Combo>(L"ComboProxy")->GetSelectedIndex());
  Select(L"Tab_Advanced");
  EXPECT_EQ(L"C:\\Lumo\\10001", Find<xu::Edit>(L"EditDir")->GetText());
}

// Only an escape sent to the window's own listeners closes it. The same message raised by a child
// element is ignored.
TEST_F(SettingWindowUiTest, EscapeFromAnElementInsideIsNotTheWindows) {
  SettingWindow().Show();
  xu::Message escape;
  escape.id = xu::kMessageEscape;
  Find(L"EditAddr")->SendMessageToListeners(escape);
  EXPECT_TRUE(SettingWindow().window());
}

// Page 4 (proxy), 0 and 6 select nothing, so the tab chosen before them, Tab_Account, stays
// selected.
TEST_F(SettingWindowUiTest, SelectTabKnowsFivePageNumbersAndTheLayoutHasNoProxyTab) {
  SettingWindow().Show();
  const struct {
    int page;
    const wchar_t* selected;  // the tab selected afterwards
  } cases[] = {
      {CSyncDiskGUISettingUi::kAdvanced, L"Tab_Advanced"}, {CSyncDiskGUISettingUi::kAccount, L"Tab_Account"},
      {CSyncDiskGUISettingUi::kProxy, L"Tab_Account"},     {0, L"Tab_Account"},
      {6, L"Tab_Account"},                                 {CSyncDiskGUISettingUi::kNetwork, L"Tab_Network"},
      {CSyncDiskGUISettingUi::kGeneral, L"Tab_General"},
  };
  for (const auto& c : cases) {
    SettingWindow().SelectTab(c.page);
    EXPECT_EQ(c.selected, Find<xu::TabCtrl>(L"TabCtrl_Main")->SelectedTab()->Name()) << c.page;
  }
}

// Close and SelectTab with no window, and the program-level close, all do nothing and leave no
// window.
TEST_F(SettingWindowUiTest, ClosingAnAbsentWindowAndSelectingWithoutOneDoNothing) {
  SettingWindow().Close();
  SettingWindow().SelectTab(CSyncDiskGUISettingUi::kGeneral);
  SettingWindows()->CloseSettingWindow();
  EXPECT_FALSE(SettingWindow().window());
}

// The toolkit destroys the window from outside. Show must notice the dead window and build a new
// one rather than bring the old one forward.
TEST_F(SettingWindowUiTest, AWindowTheToolkitEndedIsBuiltAgain) {
  SettingWindow().Show();
  Ref<xu::Window> first(SettingWindow().window());
  xu::CloseAllWindows();
  ASSERT_TRUE(first->IsDestroyed());
  SettingWindow().Show();
  ASSERT_TRUE(SettingWindow().window());
  EXPECT_NE(first.get(), SettingWindow().window());
  EXPECT_TRUE(SettingWindow().window()->IsVisible());
}

// Lumo.exe's own loop hands the keys to the window as a dialog's loop does: Tab moves to the next
// box, Space ticks the box that has the focus, Enter presses OK (the change is applied), Escape
// closes without applying.
TEST_F(SettingWindowUiTest, TheKeyboardAloneWorksThroughTheProgramsLoop) {
  // These handles are refreshed by fresh_window on each attempt, because every attempt builds new
  // controls.
  HWND start_up = nullptr;
  HWND show_tip = nullptr;
  // A run that lost the activation starts again from a fresh window (closing it applies nothing).
  auto fresh_window = [&] {
    SettingWindow().Close();
    SettingWindow().Show();
    start_up = Find(L"CheckBtnStartUp")->OwnHandle();
    show_tip = Find(L"CheckBtnShowTip")->OwnHandle();
  };
  auto window = [&] { return SettingWindow().window()->OwnHandle(); };
  ProgramLoopKeys keys;
  keys.Then([&] { SetFocus(start_up); })
      .Key(VK_TAB)
      .Then([&] { EXPECT_EQ(show_tip, GetFocus()) << "Tab moved the focus to the next box"; })
      .Key(VK_SPACE)
      .Then([&] { EXPECT_FALSE(Find<xu::CheckButton>(L"CheckBtnShowTip")->IsChecked()); })
      .Key(VK_RETURN);
  // RunUntilKept starts over from fresh_window whenever a run lost the activation. Closing without
  // applying leaves no trace in the writes.
  ASSERT_TRUE(keys.RunUntilKept(fresh_window, window));
  EXPECT_FALSE(SettingWindow().window()) << "Enter pressed OK";
  // Exactly one write, with tray tips at 0: Space unticked the box and Enter applied it.
  ASSERT_EQ(1u, engine_->common_writes.size());
  EXPECT_EQ(0u, engine_->common_writes[0].record.uiShowTrayTips);

  // Space ticks the box back, then Escape closes. The write count stays at 1.
  ProgramLoopKeys escape;
  escape.Then([&] { SetFocus(show_tip); })
      .Key(VK_SPACE)
      .Key(VK_ESCAPE);
  ASSERT_TRUE(escape.RunUntilKept(fresh_window, window));
  EXPECT_FALSE(SettingWindow().window()) << "Escape closed the window";
  EXPECT_EQ(1u, engine_->common_writes.size()) << "and applied nothing";
}

// The four pages by keyboard, through the system's input as the keyboard sends it: Ctrl+Tab and
// Ctrl+PageDown go to the next page, Ctrl+Shift+Tab and Ctrl+PageUp to the one before (round at
// the ends); Tab reaches the tab strip, where the arrows move between the pages.
TEST_F(SettingWindowUiTest, ThePagesAreReachedByKeyboard) {
  // Each case lists key chords, where the keys inside one chord are held together, and the tab
  // expected to end up selected.
  const struct {
    const char* what;
    std::vector<std::vector<UINT>> presses;
    const wchar_t* tab;
  } cases[] = {
      {"Ctrl+Tab", {{VK_CONTROL, VK_TAB}}, L"Tab_Account"},
      {"Ctrl+Tab twice", {{VK_CONTROL, VK_TAB}, {VK_CONTROL, VK_TAB}}, L"Tab_Network"},
      {"Ctrl+Shift+Tab goes round to the last", {{VK_CONTROL, VK_SHIFT, VK_TAB}}, L"Tab_Advanced"},
      {"Ctrl+PageDown", {{VK_CONTROL, VK_NEXT}}, L"Tab_Account"},
      {"Ctrl+PageDown, Ctrl+PageUp", {{VK_CONTROL, VK_NEXT}, {VK_CONTROL, VK_PRIOR}}, L"Tab_General"},
      {"Shift+Tab from the first box reaches the strip, Right moves on",
       {{VK_SHIFT, VK_TAB}, {VK_RIGHT}, {VK_RIGHT}},
       L"Tab_Network"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a new window with the focus on the first check box.
    auto fresh_window = [&] {
      SettingWindow().Close();
      SettingWindow().Show();
      SetFocus(Find(L"CheckBtnStartUp")->OwnHandle());
    };
    auto window = [&] { return SettingWindow().window()->OwnHandle(); };
    ProgramLoopKeys keys;
    for (const auto& chord : c.presses) keys.Press(chord);
    ASSERT_TRUE(keys.RunUntilKept(fresh_window, window));
    auto* strip = Find<xu::TabCtrl>(L"TabCtrl_Main");
    EXPECT_EQ(c.tab, strip->SelectedTab()->Name());
    // Whichever control holds the focus, it must be a visible child of the settings window. The
    // element's name is traced to help diagnose failures.
    HWND focus = GetFocus();
    xu::Element* at = xu::Element::FromHandle(focus);
    SCOPED_TRACE(at ? std::string(at->Name().begin(), at->Name().end()) : std::string("?"));
    EXPECT_TRUE(focus && IsWindowVisible(focus) && IsChild(SettingWindow().window()->OwnHandle(), focus))
        << "the focus is on something the user sees";
  }
  SettingWindow().Close();
}

}  // namespace
