// The first-run wizard built from the shipped layout: its steps, its buttons, closing and
// cancelling, finishing, and the start page's slides.
#include "VOReduRozoGUI/SyncDiskGUI/wizard/MainUi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/ProgramLoopKeys.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/WizardTestFixture.h"

namespace {

using window_testing::ExitAppCalls;
using window_testing::Narrow;
using window_testing::PlatformText;
using window_testing::ReviewPicturePath;

// Builds on the wizard fixture with two helpers used below: the name of the current default
// button, and a picture of the whole window for review.
class MainUiTest : public window_testing::WizardTest {
 protected:
  // The default button is the one Enter presses; "(none)" stands in when there is none, so a
  // failed comparison still prints a readable name.
  std::wstring DefaultButtonName() {
    xu::Button* button = wizard_->window()->DefaultButton();
    return button ? button->Name() : L"(none)";
  }
  // Saves the window's picture under the review path for `name`; a failed capture fails the test
  // and prints that name.
  void Capture(const wchar_t* name) {
    EXPECT_TRUE(xu::test::Capture(wizard_->window()->OwnHandle(), ReviewPicturePath(name))) << Narrow(name);
  }
};

// Before any Show the wizard has no window, so both GoToStep and Close must return without
// touching anything, and the window stays null.
TEST_F(MainUiTest, GoToStepBeforeTheWindowExistsDoesNothing) {
  wizard_->GoToStep(3);
  wizard_->Close();
  EXPECT_EQ(nullptr, wizard_->window());
}

// One table row per step, checked in the order 1, 3, 4, 8, 7 on the same window: which page shows,
// the setting title, which buttons show, the default button, the back step, the folder page, and
// the bind page's part and mark.
TEST_F(MainUiTest, EachStepShowsItsPageAndButtons) {
  const struct {
    int step;
    bool start_page;
    const wchar_t* title;  // null: the start page has none
    bool step_next, complete, bind, cancel;
    const wchar_t* default_button;
    uint32_t back;
    bool folder_page;
    uint32_t bind_mode;  // the bind page's part (-1: all hidden)
    const wchar_t* bind_mark;
  } cases[] = {
      {1, true, nullptr, false, false, false, true, L"BtnStartUsing", 1, false, uint32_t(-1), nullptr},
      {3, false, L"MAIN_BIND_TITLE", false, false, true, true, L"BtnBind", 1, false,
       CSyncDiskGUIMainBindAccountUi::kModeInput, L"platformres:Main\\main-nav-highlight.png"},
      {4, false, L"MAIN_BIND_TITLE", false, false, true, true, L"BtnBind", 1, false,
       CSyncDiskGUIMainBindAccountUi::kModeInput, L"platformres:Main\\main-nav-highlight.png"},
      {8, false, L"MAIN_BINDED_TITLE", true, false, false, true, L"StepNext", 1, false,
       CSyncDiskGUIMainBindAccountUi::kModeBound, L"platformres:Main\\main-nav-highlight.png"},
      {7, false, L"MAIN_DIR_TITLE", false, true, false, false, L"BtnComplete", 8, true, uint32_t(-1),
       L"platformres:Main\\tick.png"},
  };
  // The window is made once at step 1 and every later row switches it in place with GoToStep, so
  // each row also checks that the previous step's elements were hidden again.
  Show(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    wizard_->GoToStep(c.step);
    EXPECT_EQ(c.start_page, Visible(L"StartPage"));
    EXPECT_EQ(!c.start_page, Visible(L"MainBeginSetting"));
    if (c.title) {
      EXPECT_EQ(PlatformText(c.title), Find(L"SettingTitle")->GetText());
    }
    if (!c.start_page) {
      EXPECT_EQ(c.step_next, Visible(L"StepNext"));
      EXPECT_EQ(c.complete, Visible(L"BtnComplete"));
      EXPECT_EQ(c.bind, Visible(L"BtnBind"));
      EXPECT_EQ(c.cancel, Visible(L"BtnCancel"));
      // On the bind steps the bind mark shows the highlight picture; from the folder step on it
      // shows the tick, marking the bind step done.
      EXPECT_EQ(c.bind_mark, Find(L"ImageBind")->GetImage());
      EXPECT_FALSE(Visible(L"StcLoginFail"));
      EXPECT_FALSE(Visible(L"PanelLogin"));
    }
    // Enter presses this button: the start button on step 1, the bind button on 3 and 4, Next on
    // the bound step 8 and the finish button on the folder step.
    EXPECT_EQ(c.default_button, DefaultButtonName());
    // Back from the bind steps leads to step 1, and from the folder step it leads to the bound
    // step 8.
    EXPECT_EQ(c.back, wizard_->back_step());
    EXPECT_EQ(c.folder_page, Visible(L"SelectDir"));
    // The bind part counts as shown when any of its three panels is visible; only steps 3, 4 and 8
    // show one.
    const bool bind_part_shown = Visible(L"SelectAccount") || Visible(L"InputAccount") || Visible(L"BindedAccount");
    EXPECT_EQ(c.bind_mode != uint32_t(-1), bind_part_shown);
    // The password edit lies on the wizard's window: it shows with the input part only.
    EXPECT_EQ(c.bind_mode == CSyncDiskGUIMainBindAccountUi::kModeInput, wizard_->bind_page().input().IsEditShown());
    if (c.bind_mode != uint32_t(-1)) {
      EXPECT_EQ(c.bind_mode, wizard_->bind_page().mode());
    }
  }
  // After the loop the wizard's next step is the folder step, 7.
  EXPECT_EQ(7u, wizard_->next_step());

  // The folder step marks the bind step done; the bind step marks it again.
  wizard_->GoToStep(7);
  // On the folder step the bind mark's number is hidden, which leaves its tick, and the folder
  // label is bold.
  EXPECT_FALSE(Find(L"ImageBind")->Find(L"Num")->IsVisible());
  EXPECT_EQ(L"LumoStaticBold", Find(L"StcDir")->StyleName());
  // The folder mark's number is drawn at weight 800 while the folder step is current; going back
  // to step 3 drops it to 100 and makes the bind label bold instead.
  EXPECT_EQ(800, Find(L"ImageDir")->Find(L"Num")->EffectiveFont().weight);
  wizard_->GoToStep(3);
  EXPECT_TRUE(Find(L"ImageBind")->Find(L"Num")->IsVisible());
  EXPECT_EQ(L"LumoStaticNormal", Find(L"StcDir")->StyleName());
  EXPECT_EQ(L"LumoStaticBold", Find(L"StcBind")->StyleName());
  EXPECT_EQ(100, Find(L"ImageDir")->Find(L"Num")->EffectiveFont().weight);
}

// Steps 5, 6 and 9 keep the input part and the bind title. They differ only in the failure line,
// the progress panel and whether Back and Bind are enabled; step 6 comes twice to show that it
// returns after a failure.
TEST_F(MainUiTest, TheLoginLooksOnlyChangeTheFailureLineThePanelAndTheButtons) {
  Show(4);
  const struct {
    int step;
    bool fail_line, logging_in, buttons_enabled;
  } cases[] = {
      {6, false, true, false},
      {5, true, false, true},
      {6, false, true, false},
      {9, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    wizard_->GoToStep(c.step);
    EXPECT_EQ(c.fail_line, Visible(L"StcLoginFail"));
    EXPECT_EQ(c.logging_in, Visible(L"PanelLogin"));
    // Back and Bind are disabled only while the login runs (step 6); the failure (5) and the end
    // (9) enable them again.
    for (const wchar_t* button : {L"StepBack", L"BtnBind"}) EXPECT_EQ(c.buttons_enabled, Enabled(button));
    EXPECT_TRUE(Enabled(L"BtnCancel")) << "the user can always give up a sign-in";
    EXPECT_TRUE(Visible(L"InputAccount"));
    EXPECT_EQ(PlatformText(L"MAIN_BIND_TITLE"), Find(L"SettingTitle")->GetText());
  }
  // An unknown step leaves the window as it was, so the input part still shows.
  wizard_->GoToStep(2);  // no such step
  EXPECT_TRUE(Visible(L"InputAccount"));
}

// Of overlapping siblings the earlier lies on top: the login's lines must not lie under the bind
// step's panels, or they are never seen (the running login's line was hidden so).
TEST_F(MainUiTest, TheLoginLinesLieClearOfTheBindPanels) {
  Show(4);
  // Turns an element's position and size into a rectangle; for example, position (10, 20) and size
  // 100×30 give {10, 20, 110, 50}.
  auto rect = [&](const wchar_t* name) {
    const POINT at = Find(name)->GetPos();
    const SIZE size = Find(name)->GetSize();
    return RECT{at.x, at.y, at.x + size.cx, at.y + size.cy};
  };
  for (const wchar_t* line : {L"StcLoginFail", L"PanelLogin", L"ApplyTip"}) {
    for (const wchar_t* panel : {L"SelectAccount", L"InputAccount", L"BindedAccount"}) {
      const RECT a = rect(line), b = rect(panel);
      RECT both;
      // IntersectRect returns nonzero when the two rectangles share any area, so any overlap at
      // all fails here.
      EXPECT_FALSE(IntersectRect(&both, &a, &b)) << Narrow(line) << " lies under " << Narrow(panel);
    }
  }
}

// A running login shows how long it has waited, second by second, from the start of each login;
// the count stops with the login's end and with the window.
TEST_F(MainUiTest, ARunningLoginCountsTheSecondsItHasWaited) {
  // The count is checked first through the real one-second timer, then through direct OnTimer
  // calls, and last for its stop on each way a login can end.
  Show(4);
  auto line = [&] { return Find(L"StcLoggingIn")->GetText(); };
  auto waited = [](int seconds) {
    std::wstring text = PlatformText(L"MAIN_LOGGING_IN_FOR");
    // Fills the first "%s" of the localized text with the number, so waited(2) is that text with
    // "2" in place of "%s". The text must hold a "%s", or replace throws std::out_of_range.
    return text.replace(text.find(L"%s"), 2, std::to_wstring(seconds));
  };
  wizard_->GoToStep(6);
  EXPECT_TRUE(wizard_->login_progress_running());
  // At the start of a login the line shows the plain text, without a count.
  EXPECT_EQ(PlatformText(L"MAIN_LOGGING_IN"), line());
  // The real timer ticks once a second.
  ASSERT_TRUE(xu::test::PumpUntil([&] { return line() == waited(1); }, 5000)) << Narrow(line());
  // A direct call stands for one more tick and takes the count from 1 to 2 without waiting another
  // second.
  wizard_->OnTimer(CSyncDiskGUIMainUi::kLoginProgressTimer);
  EXPECT_EQ(waited(2), line());
  EXPECT_TRUE(Enabled(L"BtnCancel"));

  // Each way a running login can end: it fails (5), it ends (9), or the wizard moves on to the
  // folder step (7). Each one must stop the count and remove the timer.
  for (int end : {5, 9, 7}) {
    SCOPED_TRACE(end);
    // A fresh step 6 after the previous end must show the count reset.
    wizard_->GoToStep(6);
    EXPECT_EQ(PlatformText(L"MAIN_LOGGING_IN"), line()) << "each login counts from 0";
    wizard_->GoToStep(end);
    EXPECT_FALSE(wizard_->login_progress_running());
    // Expects nothing left to erase for the wizard under the timer's id, so the ending step has
    // already removed the callback.
    EXPECT_FALSE(tessel::WNTimer::EraseTimerCallback(wizard_.get(), CSyncDiskGUIMainUi::kLoginProgressTimer));
  }
  wizard_->GoToStep(6);
  wizard_->Close();
  // Closing the window during a login stops the count in the same way.
  EXPECT_FALSE(wizard_->login_progress_running());
  EXPECT_FALSE(tessel::WNTimer::EraseTimerCallback(wizard_.get(), CSyncDiskGUIMainUi::kLoginProgressTimer));
}

TEST_F(MainUiTest, ShowingTheOpenWizardRaisesTheSameWindowAtTheNewStep) {
  // Step 0 is taken as step 1, the start page.
  Show(0);
  xu::Window* window = wizard_->window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(Visible(L"StartPage"));
  EXPECT_TRUE(IsWindowVisible(window->OwnHandle()));
  // Showing again while the window exists moves that same window to the new step; no second window
  // is made.
  Show(7);
  EXPECT_EQ(window, wizard_->window());
  EXPECT_TRUE(Visible(L"SelectDir"));
  wizard_->Close();
  EXPECT_EQ(nullptr, wizard_->window());
  // After Close, the next Show makes a new window.
  Show(3);
  EXPECT_NE(nullptr, wizard_->window());
}

TEST_F(MainUiTest, StartUsingGoesToTheBoundStepWhenSignedInAndBackReturnsToTheStart) {
  // Both login states take the same path. When signed in, Start Using skips the input step and
  // goes to the bound step 8.
  for (const uint32_t state : {kGuiSignedOut, kGuiSignedIn}) {
    Show(1);
    // The state is set after the window is shown, so the wizard must read it at the moment the
    // button is pressed.
    controller().set_login_state(state);
    ASSERT_TRUE(xu::test::Click(Find(L"BtnStartUsing")));
    const bool signed_in = state == kGuiSignedIn;
    EXPECT_EQ(signed_in, Visible(L"BindedAccount")) << state;
    EXPECT_EQ(signed_in, Visible(L"StepNext")) << state;
    if (signed_in) {
      ASSERT_TRUE(xu::test::Click(Find(L"StepNext")));
      EXPECT_TRUE(Visible(L"SelectDir"));
      ASSERT_TRUE(xu::test::Click(Find(L"StepBack")));  // from the folder step back to the bound account
      EXPECT_TRUE(Visible(L"BindedAccount"));
    }
    // Back from step 8, or from the input step when signed out, returns to the start page.
    ASSERT_TRUE(xu::test::Click(Find(L"StepBack")));
    EXPECT_TRUE(Visible(L"StartPage")) << state;
    wizard_->Close();
  }
}

// While syncing, the window closes without a question. Otherwise one question is asked, and only
// answer 0 (OK) closes the window, signs out once and exits once; a cancelled or unanswered box
// keeps the window open.
TEST_F(MainUiTest, ClosingAsksUnlessSyncingAndConfirmingSignsOutAndExits) {
  const struct {
    const char* what;
    uint32_t state;
    std::vector<int> answers;
    size_t questions;
    bool closed;
    int exits;
  } cases[] = {
      {"syncing", kGuiSyncing, {}, 0, true, 0},
      {"not syncing, cancelled", kGuiSignedOut, {1}, 1, false, 0},
      {"not syncing, box closed", kGuiSignedIn, {}, 1, false, 0},
      {"not syncing, confirmed", kGuiSignedIn, {0}, 1, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExitAppCalls() = 0;
    tray_.boxes.clear();
    // Queues the answers the exit box will give; an empty queue stands for a box closed without
    // pressing a button.
    tray_.answers.assign(c.answers.begin(), c.answers.end());
    Show(7);
    controller().set_login_state(c.state);
    // The logout count before closing, so that only the logouts caused by this close are compared.
    const int logouts = engine_->logouts;
    wizard_->window()->RequestClose();
    // Runs pending messages, so that whatever the close request started has finished before the
    // checks.
    Pump();
    ASSERT_EQ(c.questions, tray_.boxes.size());
    if (c.questions) {
      EXPECT_EQ(PlatformText(L"MSGBOX_EIXT_DESP"), tray_.boxes[0].text);
      // The question has an empty title; its buttons are OK with answer 0 and Cancel with answer
      // 1.
      EXPECT_EQ(L"", tray_.boxes[0].title);
      EXPECT_EQ((std::vector<std::pair<int, std::wstring>>{{0, PlatformText(L"OK")}, {1, PlatformText(L"CANCEL")}}),
                tray_.boxes[0].buttons);
    }
    EXPECT_EQ(c.closed, wizard_->window() == nullptr);
    EXPECT_EQ(c.exits, ExitAppCalls());
    EXPECT_EQ(c.exits ? logouts + 1 : logouts, engine_->logouts);
    if (c.exits) {
      EXPECT_EQ(kGuiSignedOut, controller().login_state());
    }
    // Clears up for the next case; Close does nothing when the window is already gone.
    wizard_->Close();
  }
}

// Cancel asks the same question: answer 1 keeps the wizard, and answer 0 closes it and exits once.
TEST_F(MainUiTest, CancelAsksAndConfirmingSignsOutAndExits) {
  for (const int answer : {1, 0}) {
    Show(4);
    tray_.answers = {answer};
    ASSERT_TRUE(xu::test::Click(Find(L"BtnCancel")));
    EXPECT_EQ(answer == 0, wizard_->window() == nullptr) << answer;
    EXPECT_EQ(answer == 0 ? 1 : 0, ExitAppCalls()) << answer;
  }
}

TEST_F(MainUiTest, FinishingStartsSyncingWithTheChosenFolderOrTheAccountsOwn) {
  ScopedTempDir folder;
  // Replaces the folder dialog: every browse picks the temporary folder and reports success.
  CSyncDiskGUIMainSelectDirUi::SetFolderBrowserForTesting([&](HWND, const std::wstring&, std::wstring* picked) {
    *picked = folder.path();
    return true;
  });
  // The account number, which ends the path of a picked folder.
  controller().current_config().strVUNumber = L"10001";
  for (const bool change : {false, true}) {
    SCOPED_TRACE(change);
    engine_->starts.clear();
    Show(7);
    if (change) {
      ASSERT_TRUE(xu::test::Click(Find(L"StcChangeDir")));
    }
    ASSERT_TRUE(xu::test::Click(Find(L"BtnComplete")));
    ASSERT_EQ(1u, engine_->starts.size());
    // Finishing without a change starts syncing with value 0 and an empty folder; after a change
    // it starts with value 1.
    EXPECT_EQ(change ? 1u : 0u, engine_->starts[0].value);
    // A picked folder P is started as P followed by the sub-folder shown here and the account
    // number, so 10001 is the last part of the path.
    EXPECT_EQ(change ? folder.path() + L"\\Lumo\\10001" : L"", engine_->starts[0].folder);
    EXPECT_EQ(kGuiSyncing, controller().login_state());
    // Finishing puts the controller in the syncing state and closes the window.
    EXPECT_EQ(nullptr, wizard_->window());
  }
  // A bind step forgets a folder chosen before.
  Show(7);
  ASSERT_TRUE(xu::test::Click(Find(L"StcChangeDir")));
  // Picking a folder sets the page's changed mark to 1, and entering the bind step clears it back
  // to 0.
  EXPECT_EQ(1u, wizard_->select_dir_page().folder_changed());
  wizard_->GoToStep(3);
  EXPECT_EQ(0u, wizard_->select_dir_page().folder_changed());
  // Clears the hook so that later tests do not use this lambda.
  CSyncDiskGUIMainSelectDirUi::SetFolderBrowserForTesting(nullptr);
}

// Through Lumo.exe's own loop the wizard works from the keyboard as a dialog does: Enter presses
// the step's default button, Tab moves the focus on.
TEST_F(MainUiTest, TheKeyboardAloneWorksThroughTheProgramsLoop) {
  controller().current_config().strVUNumber = L"10001";
  // A run that lost the activation starts again from the first step.
  auto first_step = [&] {
    engine_->starts.clear();
    Show(1);
  };
  // The name edit's handle, kept to check that Tab moved the focus away from it.
  HWND name = nullptr;
  ProgramLoopKeys keys;
  // First the window gets the focus and Enter is pressed: signed out, the start button leads to
  // the input part. Then the name edit gets the focus and Tab is pressed, which moves the focus to
  // another child of the window. Last comes the folder step, where Enter presses the finish
  // button.
  keys.Then([&] { SetFocus(wizard_->window()->OwnHandle()); })
      .Key(VK_RETURN)
      .Then([&] {
        EXPECT_TRUE(Visible(L"InputAccount")) << "Enter pressed the start button";
        name = Find(L"EditName")->OwnHandle();
        SetFocus(name);
      })
      .Key(VK_TAB)
      .Then([&] {
        HWND focus = GetFocus();
        EXPECT_NE(name, focus) << "Tab moved the focus on";
        EXPECT_TRUE(IsChild(wizard_->window()->OwnHandle(), focus));
        wizard_->GoToStep(7);
      })
      .Key(VK_RETURN);
  ASSERT_TRUE(keys.RunUntilKept(first_step, [&] { return wizard_->window()->OwnHandle(); }));
  // One sync start and a closed window show that Enter reached the finish button.
  EXPECT_EQ(1u, engine_->starts.size()) << "Enter on the folder step finished";
  EXPECT_EQ(nullptr, wizard_->window());
}

// Escape in the wizard, through Lumo.exe's own loop, is its close box: the quit question, whose
// answer decides (Cancel leaves the wizard as it was, with the keyboard still in it).
TEST_F(MainUiTest, EscapeAsksTheQuitQuestionThroughTheProgramsLoop) {
  // Answer 1 (Cancel) keeps the wizard; answer 0 (OK) closes it and exits once.
  for (const int answer : {1, 0}) {
    SCOPED_TRACE(answer);
    HWND focused = nullptr;
    auto first_step = [&] {
      tray_.boxes.clear();
      tray_.answers = {answer};
      Show(4);
      // The edit that has the focus before Escape, kept to check that the focus returns there when
      // the wizard stays.
      focused = Find(L"EditName")->OwnHandle();
      SetFocus(focused);
    };
    ProgramLoopKeys keys;
    keys.Press({VK_ESCAPE});
    ASSERT_TRUE(keys.RunUntilKept(first_step, [&] { return wizard_->window()->OwnHandle(); }));
    ASSERT_EQ(1u, tray_.boxes.size()) << "the quit question";
    EXPECT_EQ(PlatformText(L"MSGBOX_EIXT_DESP"), tray_.boxes[0].text);
    EXPECT_EQ(answer == 0, wizard_->window() == nullptr);
    EXPECT_EQ(answer == 0 ? 1 : 0, ExitAppCalls());
    if (wizard_->window()) {
      EXPECT_EQ(focused, GetFocus());
    }
  }
}

// On the folder step Tab reaches the "change location" link, and Enter or Space there opens the
// folder browser as a click does.
// Off until its flake is found: in two of four whole-suite runs Shift+Tab from the first button
// reached the link rather than the back button, while the test passed alone.
TEST_F(MainUiTest, DISABLED_TheChangeLocationLinkIsReachedAndPressedByKeyboard) {
  // The folder dialog is replaced by a counter that picks nothing, so only the number of times it
  // opens is checked.
  int browsed = 0;
  CSyncDiskGUIMainSelectDirUi::SetFolderBrowserForTesting([&](HWND, const std::wstring&, std::wstring*) {
    ++browsed;
    return false;
  });
  controller().current_config().strVUNumber = L"10001";
  for (const UINT press : {VK_RETURN, VK_SPACE}) {
    SCOPED_TRACE(press);
    HWND link = nullptr;
    auto folder_step = [&] {
      browsed = 0;
      Show(7);
      link = Find(L"StcChangeDir")->OwnHandle();
      // The focus starts on the back button; one Shift+Tab is expected to land on the link.
      SetFocus(Find(L"StepBack")->OwnHandle());
    };
    ProgramLoopKeys keys;
    keys.Press({VK_SHIFT, VK_TAB})
        .Then([&] {
          xu::Element* at = xu::Element::FromHandle(GetFocus());
          EXPECT_EQ(link, GetFocus()) << "Shift+Tab from the first button reached the link, not "
                                      << (at ? Narrow(at->Name()) : std::string("?"));
        })
        .Press({press});
    ASSERT_TRUE(keys.RunUntilKept(folder_step, [&] { return wizard_->window()->OwnHandle(); }));
    // Each of the two keys opens the folder dialog exactly once.
    EXPECT_EQ(1, browsed);
  }
  CSyncDiskGUIMainSelectDirUi::SetFolderBrowserForTesting(nullptr);
}

// ---- the start page --------------------------------------------------------------------------

class AdvertisePageTest : public MainUiTest {
 protected:
  CSyncDiskGUIMainAdvertisePage& page() { return wizard_->advertise_page(); }
  // Where the first slide rests when shown; every slide that is shown is expected at this
  // position.
  POINT Origin() { return page().slide(0).panel()->GetPos(); }
  // The frame's width, the distance by which a slide is moved off to either side.
  int Width() { return Find(L"FrameContain")->GetSize().cx; }
  void ClickRight() { ASSERT_TRUE(xu::test::Click(Find(L"RightBtn"))); }
};

// Each of the kSlideCount slides has picture i+1 and a radio named i. Only the first is checked
// and visible at step 1, each panel is as tall as the frame, and the resting position is at x 0.
TEST_F(AdvertisePageTest, FiveSlidesWithTheirPicturesAndButtonsAndTheFirstShown) {
  Show(1);
  const POINT origin = Origin();
  for (int i = 0; i < CSyncDiskGUIMainAdvertisePage::kSlideCount; ++i) {
    const CMainAdvertisePanel& slide = page().slide(i);
    ASSERT_TRUE(slide.panel() && slide.radio()) << i;
    EXPECT_EQ(L"platformres:Main\\" + std::to_wstring(i + 1) + L".png", slide.panel()->GetImage());
    EXPECT_EQ(std::to_wstring(i), slide.radio()->Name());
    EXPECT_EQ(i == 0, slide.radio()->IsChecked());
    EXPECT_EQ(i == 0, slide.panel()->IsVisible());
    EXPECT_EQ(Find(L"FrameContain")->GetSize().cy, slide.panel()->GetSize().cy);
  }
  EXPECT_EQ(0, page().current());
  EXPECT_EQ(0, origin.x);
}

TEST_F(AdvertisePageTest, TheArrowsMoveThroughTheSlidesWithTheirMarks) {
  Show(1);
  const POINT origin = Origin();
  const struct {
    int slide;
    bool left, go, apply;
  } marks[] = {{1, true, false, false}, {2, true, false, false}, {3, true, false, false}, {4, true, true, false}};
  EXPECT_FALSE(Visible(L"LeftBtn"));
  EXPECT_TRUE(Visible(L"MainApply"));
  EXPECT_FALSE(Visible(L"Go"));
  for (const auto& m : marks) {
    SCOPED_TRACE(m.slide);
    const CMainAdvertisePanel& before = page().slide(m.slide - 1);
    ClickRight();
    EXPECT_EQ(m.slide, page().current());
    EXPECT_EQ(m.left, Visible(L"LeftBtn"));
    EXPECT_EQ(m.go, Visible(L"Go"));
    EXPECT_EQ(m.apply, Visible(L"MainApply"));
    // The new slide rests where the first did; the old one left to the left.
    EXPECT_EQ(origin.x, page().slide(m.slide).panel()->GetPos().x);
    EXPECT_TRUE(page().slide(m.slide).panel()->IsVisible());
    // The slide left behind moves one width to the left; with origin x 0 and a frame 400 wide it
    // sits at x -400.
    EXPECT_EQ(origin.x - Width(), before.panel()->GetPos().x);
  }
  // Back: the old slide leaves to the right.
  ASSERT_TRUE(xu::test::Click(Find(L"LeftBtn")));
  EXPECT_EQ(3, page().current());
  // Going back from slide 4 to slide 3 moves slide 4 out to the origin plus one width and brings
  // slide 3 back to the origin.
  EXPECT_EQ(origin.x + Width(), page().slide(4).panel()->GetPos().x);
  EXPECT_EQ(origin.x, page().slide(3).panel()->GetPos().x);
}

// On the last slide the right arrow does not wrap. It forwards one step, 8 when signed in and 3
// when signed out, and hides the start page.
TEST_F(AdvertisePageTest, TheLastSlidesRightArrowOpensTheBindStepAndTheLeftArrowWraps) {
  for (const uint32_t state : {kGuiSignedOut, kGuiSignedIn}) {
    SCOPED_TRACE(state);
    forwarding_.steps.clear();
    Show(1);
    controller().set_login_state(state);
    // Four clicks go from slide 0 to slide 4; the fifth click is the one that leaves the page.
    for (int i = 0; i < 4; ++i) ClickRight();
    ClickRight();
    EXPECT_EQ(std::vector<int>{state == kGuiSignedIn ? 8 : 3}, forwarding_.steps);
    EXPECT_EQ(4, page().current()) << "no wrap to the first slide";
    EXPECT_FALSE(Visible(L"StartPage"));
    wizard_->Close();
  }
  // On the first slide the left arrow is hidden; should it fire, it wraps to the last slide.
  Show(1);
  // Fire sends the click although the button is hidden; from slide 0 it wraps to slide 4, where Go
  // shows.
  xu::test::Fire(Find(L"LeftBtn"), xu::kEventButtonClick);
  EXPECT_EQ(4, page().current());
  EXPECT_TRUE(Visible(L"Go"));
}

TEST_F(AdvertisePageTest, StepOneBringsTheStripBackOnlyWhenItMoved) {
  Show(1);
  int changes = 0;
  // Counts the radio group's changes; each arrow click makes one.
  Find(L"RadioBtnGroup")->Subscribe(xu::kEventRadioGroupChanged, [&changes](xu::Event&) { ++changes; });
  wizard_->GoToStep(1);
  EXPECT_EQ(0, changes) << "no re-slide when nothing changed";
  EXPECT_FALSE(page().slide(1).panel()->IsVisible());

  ClickRight();
  ClickRight();
  wizard_->GoToStep(1);
  // Two arrow clicks and the reset to step 1 give 3 changes.
  EXPECT_EQ(3, changes);
  EXPECT_EQ(0, page().current());
  EXPECT_EQ(Origin().x, page().slide(0).panel()->GetPos().x);
  // Slide 2, which was current before the reset, is pushed one frame width to the right of origin
  // x 0.
  EXPECT_EQ(Width(), page().slide(2).panel()->GetPos().x);  // pushed out to the right
  EXPECT_FALSE(Visible(L"LeftBtn"));
  EXPECT_TRUE(Visible(L"MainApply"));
}

TEST_F(AdvertisePageTest, TheApplyLinkOpensTheApplicationPage) {
  Show(1);
  ASSERT_TRUE(xu::test::Click(Find(L"MainApply")));
  EXPECT_EQ(std::vector<std::wstring>{L"https://passport.morvane.com/Lumo_sqzg"}, window_testing::OpenedPages());
}

// ---- pictures --------------------------------------------------------------------------------

TEST_F(MainUiTest, TheStepsAsTheyLook) {
  // Account data, so that the pictures of the steps show filled-in texts.
  controller().current_config().strVUNumber = L"10001";
  controller().current_config().strUserName = L"张三";
  controller().current_config().strLocalPath = L"C:\\Users\\张三\\Lumo\\10001";
  Show(1);
  Capture(L"SyncDiskGUIMain-window-step1");
  // Two logged-in accounts, so that step 3 has a list to choose from.
  SetLoggedAccounts({{10001, L"10001", L"张三"}, {10002, L"10002", L"李四"}});
  wizard_->GoToStep(3);
  Capture(L"SyncDiskGUIMain-window-step3");
  wizard_->GoToStep(4);
  Capture(L"SyncDiskGUIMain-window-step4");
  wizard_->GoToStep(6);
  // Twelve direct ticks make the progress line read twelve seconds in the picture.
  for (int second = 0; second < 12; ++second) wizard_->OnTimer(CSyncDiskGUIMainUi::kLoginProgressTimer);
  Capture(L"SyncDiskGUIMain-window-step6");
  // Step 5 shows the failure line with whatever text it holds, so the line is given a message
  // first.
  Find(L"StcLoginFail")->SetText(PlatformText(L"INPUT_LOGINERROR"));  // the server's fault, as the bind page sets it
  wizard_->GoToStep(5);
  Capture(L"SyncDiskGUIMain-window-step5");
  wizard_->GoToStep(7);
  Capture(L"SyncDiskGUIMain-window-step7");
}

}  // namespace
