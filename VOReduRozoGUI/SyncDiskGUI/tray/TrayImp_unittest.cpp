/*
 * Exercises SyncDiskGUITrayImp over a FakeTrayHost and FakeNotifyShell with the real message bus
 * and tray-agent window: g_shell holds each shell call the tray made, and g_shell_answer is what
 * the fake shell returns. Tests drive the tray directly through OnTrayBalloon, OnTimer and
 * OnNotify, or through the agent window and the bus to check the routing. TearDown destroys the
 * tray first, so its destructor unsubscribes and kills its timers while the bus and the window
 * still exist.
 */
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayImp.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "VOReduRozo/engine/EngineEvents.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/FakeNotifyShell.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/TrayTestSupport.h"
#include "framework/ZRCoreStartup.h"
#include "framework/ZRMsg.h"
#include "framework/testing/PumpMessages.h"

namespace {

std::vector<FakeNotifyShell::Call>& g_shell = FakeNotifyShell::calls;
BOOL& g_shell_answer = FakeNotifyShell::answer;

// Builds an engine notice on the heap; the tray takes it over and frees it, so callers never
// delete it.
TrayBalloonRecord* Notice(uint32_t kind, const std::wstring& title, const std::wstring& text, uint32_t sub_kind = 0,
                          uint32_t a = 0, uint32_t b = 0) {
  auto* record = new TrayBalloonRecord();
  record->kind = kind;
  record->title = title;
  record->text = text;
  record->value1 = sub_kind;
  record->value2 = a;
  record->value3 = b;
  return record;
}

// The tray controller over a fake host and a fake shell, with the program's bus, tray-agent
// window and resource package.
class TrayControllerTest : public BootedPlatformTest {
 protected:
  void SetUp() override {
    BootedPlatformTest::SetUp();
    ASSERT_EQ(S_OK, StartZRCore());
    ASSERT_EQ(S_OK, StartZRMsgBus());
    ResetTrayAgentForTesting();
    FakeNotifyShell::Install();
    tray_ = std::make_unique<SyncDiskGUITrayImp>(&host_, GetModuleHandleW(nullptr));
  }
  void TearDown() override {
    tray_.reset();
    FakeNotifyShell::Restore();
    ResetTrayAgentForTesting();
    ShutdownZRCore();
    BootedPlatformTest::TearDown();
  }

  // Shows the icon and forgets the shell calls that took.
  void InitShown() {
    tray_->Init();
    ASSERT_TRUE(tray_->icon_shown());
    g_shell.clear();
  }
  // Reads the record CTray keeps for id 0, the id the tray gives its icon.
  HICON ShownIcon() const { return tray_->tray().Find(0) ? tray_->tray().Find(0)->hIcon : nullptr; }
  std::wstring ShownTip() const { return tray_->tray().GetTip(0) ? tray_->tray().GetTip(0) : L"<none>"; }
  // Loaded with LR_SHARED like the tray's own icons, so the handles match for the same resource
  // number.
  HICON Resource(int number) const {
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(number), IMAGE_ICON, 16, 16, LR_SHARED));
  }

  FakeTrayHost host_;
  std::unique_ptr<SyncDiskGUITrayImp> tray_;
};

TEST_F(TrayControllerTest, InitShowsTheRestIconWithTheProgramsNameOnTheAgentWindowOnce) {
  EXPECT_EQ(0u, tray_->tray().IconCount()) << "the tray starts empty";
  tray_->Init();
  ASSERT_TRUE(tray_->icon_shown());
  ASSERT_EQ(1u, g_shell.size());
  const _NOTIFYICONDATAEXW& added = g_shell[0].record;
  EXPECT_EQ(static_cast<DWORD>(NIM_ADD), g_shell[0].message);
  EXPECT_EQ(GetTrayAgent()->GetWindow(), added.hWnd);
  // 0x401 is kTrayCallbackMessage, which the agent window forwards to OnNotify.
  EXPECT_EQ(0x401u, added.uCallbackMessage);
  EXPECT_EQ(0u, added.uID);
  EXPECT_EQ(Resource(224), added.hIcon);
  EXPECT_TRUE(added.hIcon);
  EXPECT_STREQ(L"Lumo 同步盘", added.szTip);
  EXPECT_EQ(tray_.get(), GetTrayAgent()->listener());
  EXPECT_TRUE(tray_->tray().hidden_window());

  tray_->Init();
  EXPECT_EQ(1u, g_shell.size()) << "a shown icon is not added again";
}

TEST_F(TrayControllerTest, AnIconTheShellRefusedIsTriedAgainByTheNextInit) {
  // The fake shell refuses the add, so icon_shown stays false and the next Init adds again.
  g_shell_answer = FALSE;
  tray_->Init();
  EXPECT_FALSE(tray_->icon_shown());
  g_shell_answer = TRUE;
  tray_->Init();
  EXPECT_TRUE(tray_->icon_shown());
  EXPECT_EQ(1u, tray_->tray().IconCount());
}

TEST_F(TrayControllerTest, IconsAreTheProgramsResourcesAndTheFramesAreFilledAnew) {
  tray_->LoadIcons();
  tray_->LoadIcons();
  ASSERT_EQ(4u, tray_->frames().size());
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(tray_->frames()[i]);
    EXPECT_EQ(Resource(225 + i), tray_->frames()[i]);
  }
  EXPECT_EQ(Resource(224), tray_->rest_icon());
  EXPECT_EQ(Resource(229), tray_->plain_icon());
}

// The tip and animation set before must not survive: the icon is deleted and re-added as 224 with
// the default tip.
TEST_F(TrayControllerTest, TaskbarCreatedAddsTheIconAgainAtRestWithTheDefaultTip) {
  InitShown();
  tray_->OnTrayBalloon(Notice(2, L"Lumo", L"1个文件正在上传"));
  tray_->OnTrayBalloon(Notice(3, L"", L"", 1));
  tray_->OnTimer(kTrayAnimationTimer);
  g_shell.clear();
  EXPECT_EQ(1, tray_->OnTaskbarCreatedMessage(0, 0));
  ASSERT_EQ(2u, g_shell.size());
  EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), g_shell[0].message);
  EXPECT_EQ(static_cast<DWORD>(NIM_ADD), g_shell[1].message);
  EXPECT_EQ(Resource(224), g_shell[1].record.hIcon);
  EXPECT_STREQ(L"Lumo 同步盘", g_shell[1].record.szTip);
  EXPECT_EQ(4u, tray_->frames().size()) << "the animation is not made longer";
  // Explorer's restart reaches the controller through the agent window.
  g_shell.clear();
  // The same path as a real Explorer restart: the registered message goes through AgentWndProc to
  // OnTaskbarCreated.
  SendMessageW(GetTrayAgent()->GetWindow(), TaskbarCreatedMessage(), 0, 0);
  EXPECT_EQ(2u, g_shell.size());
  EXPECT_TRUE(tray_->icon_shown());
}

TEST_F(TrayControllerTest, ABalloonShowsWithThePlainIconThenTheShownIconComesBackAndTheBalloonGoesLater) {
  InitShown();
  tray_->OnTrayBalloon(Notice(1, L"登录成功", L"张三，欢迎使用 Lumo 同步盘"));
  // Two calls: the balloon with icon 229, then the previous icon 224 restored.
  ASSERT_EQ(2u, g_shell.size());
  const _NOTIFYICONDATAEXW& balloon = g_shell[0].record;
  EXPECT_EQ(static_cast<UINT>(NIF_INFO | NIF_ICON), balloon.uFlags);
  EXPECT_EQ(Resource(229), balloon.hIcon);
  EXPECT_EQ(10000u, balloon.uTimeout);
  EXPECT_STREQ(L"张三，欢迎使用 Lumo 同步盘", balloon.szInfo);
  EXPECT_STREQ(L"登录成功", balloon.szInfoTitle);
  EXPECT_EQ(static_cast<UINT>(NIF_ICON), g_shell[1].record.uFlags);
  EXPECT_EQ(Resource(224), g_shell[1].record.hIcon);
  EXPECT_EQ(Resource(224), ShownIcon());
  EXPECT_TRUE(tray_->TimerRunning(kTrayBalloonTimer));

  g_shell.clear();
  // The balloon timer's tick replaces the balloon with an empty one that times out after 1000 ms.
  tray_->OnTimer(kTrayBalloonTimer);
  ASSERT_EQ(1u, g_shell.size());
  EXPECT_EQ(static_cast<UINT>(NIF_INFO), g_shell[0].record.uFlags);
  EXPECT_STREQ(L"", g_shell[0].record.szInfo);
  EXPECT_STREQ(L"", g_shell[0].record.szInfoTitle);
  EXPECT_EQ(1000u, g_shell[0].record.uTimeout);
  EXPECT_FALSE(tray_->TimerRunning(kTrayBalloonTimer));
}

TEST_F(TrayControllerTest, WithTrayTipsOffABalloonShowsNothing) {
  host_.show_tray_tips = false;
  InitShown();
  tray_->OnTrayBalloon(Notice(1, L"登录成功", L"text"));
  EXPECT_TRUE(g_shell.empty());
  EXPECT_FALSE(tray_->TimerRunning(kTrayBalloonTimer));
  EXPECT_EQ(Resource(224), ShownIcon());
}

TEST_F(TrayControllerTest, ATipNoticeSetsTitleAndTextOnTwoLines) {
  InitShown();
  tray_->OnTrayBalloon(Notice(2, L"Lumo 同步盘", L"文件同步已开启"));
  ASSERT_EQ(1u, g_shell.size());
  EXPECT_EQ(static_cast<UINT>(NIF_TIP), g_shell[0].record.uFlags);
  EXPECT_EQ(L"Lumo 同步盘\n文件同步已开启", ShownTip());
}

TEST_F(TrayControllerTest, IconStateNoticesMoveBetweenRestAnimationAndThePlainIcon) {
  // Sub-kinds 1 and 2 leave 224 up (2 with values 0 and 1 arms another 200 ms rest), 3 and 4 show
  // 229, and only 3 kills the rest timer.
  const struct {
    const char* what;
    uint32_t sub_kind, a, b;
    int icon;  // the icon shown afterwards
    bool animation, rest_timer;
  } cases[] = {
      {"1 starts the animation", 1, 0, 0, 224, true, true},
      {"2 with equal words rests", 2, 0, 0, 224, false, true},
      {"2 with different words rests, then the plain icon", 2, 0, 1, 224, false, true},
      {"3 stops both", 3, 0, 0, 229, false, false},
      {"4 stops the animation and leaves the rest timer", 4, 0, 0, 229, false, true},
      {"an unknown sub-kind does nothing", 9, 0, 0, 224, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Replacing the old tray runs its destructor, which kills its timers, so no case inherits one.
    tray_ = std::make_unique<SyncDiskGUITrayImp>(&host_, GetModuleHandleW(nullptr));
    InitShown();
    // The state before: animating, with a rest timer pending.
    tray_->OnTrayBalloon(Notice(3, L"", L"", 1));
    // Arms a 200 ms rest timer, so every case starts with both the animation and the rest timer
    // armed.
    tray_->ShowRestIcon(200);
    tray_->OnTrayBalloon(Notice(3, L"", L"", c.sub_kind, c.a, c.b));
    EXPECT_EQ(Resource(c.icon), ShownIcon());
    EXPECT_EQ(c.animation, tray_->TimerRunning(kTrayAnimationTimer));
    EXPECT_EQ(c.rest_timer, tray_->TimerRunning(kTrayRestIconTimer));
  }
}

TEST_F(TrayControllerTest, TheRestTimerShowsThePlainIconOnceAndKeepsTheTip) {
  InitShown();
  tray_->OnTrayBalloon(Notice(2, L"Lumo", L"所有文件同步完成"));
  // Values 1 and 2 differ, so the rest timer is armed for 200 ms.
  tray_->OnTrayBalloon(Notice(3, L"", L"", 2, 1, 2));
  ASSERT_TRUE(tray_->TimerRunning(kTrayRestIconTimer));
  tray_->OnTimer(kTrayRestIconTimer);
  EXPECT_EQ(Resource(229), ShownIcon());
  EXPECT_EQ(L"Lumo\n所有文件同步完成", ShownTip());
  EXPECT_FALSE(tray_->TimerRunning(kTrayRestIconTimer));
}

TEST_F(TrayControllerTest, TheAnimationCyclesTheFourFramesWithTheTipUnchanged) {
  InitShown();
  tray_->OnTrayBalloon(Notice(2, L"Lumo", L"1个文件正在上传"));
  tray_->OnTrayBalloon(Notice(3, L"", L"", 1));
  std::vector<HICON> shown;
  for (int tick = 0; tick < 9; ++tick) {
    tray_->OnTimer(kTrayAnimationTimer);
    shown.push_back(ShownIcon());
  }
  // The fifth tick wraps back to the first frame: ticks 4 and 8 both show 225.
  for (int tick = 0; tick < 9; ++tick) EXPECT_EQ(Resource(225 + tick % 4), shown[tick]) << tick;
  EXPECT_EQ(L"Lumo\n1个文件正在上传", ShownTip());
  tray_->StopAnimation();
  EXPECT_FALSE(tray_->TimerRunning(kTrayAnimationTimer));
  EXPECT_EQ(Resource(229), ShownIcon());
}

TEST_F(TrayControllerTest, AnimationBeforeAnyIconWasLoadedLoadsTheFramesFirst) {
  // No Init: nothing loaded yet.
  EXPECT_TRUE(tray_->frames().empty());
  // Without Init nothing is loaded, so starting the animation loads the frames before arming the
  // timer.
  tray_->OnTrayBalloon(Notice(3, L"", L"", 1));
  EXPECT_EQ(4u, tray_->frames().size());
  tray_->OnTimer(kTrayAnimationTimer);  // no icon shown: nothing to modify, nothing breaks
  EXPECT_TRUE(g_shell.empty());
}

TEST_F(TrayControllerTest, TheRealTimerAnimatesThroughTheAgentWindow) {
  InitShown();
  tray_->OnTrayBalloon(Notice(3, L"", L"", 1));
  // The first real tick shows 225 and the second 226, so reaching 226 proves ticks repeat on the
  // 500 ms timer.
  ASSERT_TRUE(PumpMessagesUntil([&] { return ShownIcon() == Resource(226); }, 10000));
  tray_->OnTrayBalloon(Notice(3, L"", L"", 3));
  // The stop killed the agent window's timer: no tick comes any more (killing it again fails).
  ASSERT_TRUE(PumpMessagesPostedSoFar());
  // KillTimer fails because the stop already killed this timer.
  EXPECT_FALSE(KillTimer(GetTrayAgent()->GetWindow(), kTrayAnimationTimer));
}

TEST_F(TrayControllerTest, ClicksOnTheIconAskTheController) {
  const struct {
    UINT notification;
    const char* call;  // null: no call
  } cases[] = {
      {WM_LBUTTONDBLCLK, "ShowLoginWnd(0)"},
      {NIN_BALLOONUSERCLICK, "OpenSyncFolder"},
      {WM_LBUTTONDOWN, nullptr},
      {WM_MOUSEMOVE, nullptr},
  };
  InitShown();
  for (const auto& c : cases) {
    host_.calls.clear();
    // As the shell sends it: the icon's callback message to the agent window.
    SendMessageW(GetTrayAgent()->GetWindow(), kTrayCallbackMessage, 0, c.notification);
    if (c.call) {
      EXPECT_EQ(std::vector<std::string>{c.call}, host_.calls);
    } else {
      // WM_LBUTTONDOWN has no case, and WM_MOUSEMOVE only resets the tip, so neither asks the host
      // for an action.
      EXPECT_TRUE(host_.calls.empty()) << c.notification;
    }
  }
  // OnCommand handles no command and answers 1.
  EXPECT_EQ(1, tray_->OnCommand(0, 0));
}

TEST_F(TrayControllerTest, HoveringKeepsASyncingTipAndResetsItInAnyOtherState) {
  const struct {
    uint32_t state;
    const wchar_t* tip;
  } cases[] = {
      {1, L"Lumo\n1个文件正在上传"},
      {0, L"Lumo 同步盘\n尚未登录，双击图标即可登录"},  // signed out: how to sign in
      {2, L"Lumo 同步盘"},
      {3, L"Lumo 同步盘"},
  };
  InitShown();
  for (const auto& c : cases) {
    host_.login_state = c.state;
    // The notice sets the syncing tip again in each case, so each hover starts from the same tip.
    tray_->OnTrayBalloon(Notice(2, L"Lumo", L"1个文件正在上传"));
    tray_->OnNotify(0, WM_MOUSEMOVE);
    EXPECT_EQ(c.tip, ShownTip()) << c.state;
  }
}

TEST_F(TrayControllerTest, TheLoginRetryTimerRetriesOnlyWhileSigningIn) {
  const struct {
    uint32_t state;
    BOOL started;
    bool tried, stopped;
  } cases[] = {
      {3, TRUE, true, true},
      {3, FALSE, true, false},
      {0, TRUE, false, false},
      {1, TRUE, false, false},
  };
  for (const auto& c : cases) {
    host_.calls.clear();
    host_.login_state = c.state;
    host_.logging_in_tip_result = c.started;
    // Armed on the agent window directly, so no tray's timers_ knows of it; KillTimer below
    // succeeds only when OnTimer left it running.
    GetTrayAgent()->SetTimer(kTrayLoginRetryTimer, 13000);
    // A fresh tray per case, made after the timer is armed.
    tray_ = std::make_unique<SyncDiskGUITrayImp>(&host_, GetModuleHandleW(nullptr));
    tray_->OnTimer(kTrayLoginRetryTimer);
    EXPECT_EQ(c.tried ? 1 : 0, host_.Count("SetLoggingInTip")) << c.state;
    EXPECT_EQ(!c.stopped, KillTimer(GetTrayAgent()->GetWindow(), kTrayLoginRetryTimer) != 0) << c.state;
  }
}

TEST_F(TrayControllerTest, BusEventsReachTheTrayOnceEvenAfterTwoInitsAndNotAfterUninit) {
  IZRMsg* bus = nullptr;
  ASSERT_EQ(S_OK, GetZRMsg(&bus));
  InitShown();
  // Reruns Init in full, subscribing the three events a second time.
  tray_->OnTaskbarCreatedMessage(0, 0);  // a second Init subscribes again
  auto* space = new SpaceInfoRecord();
  space->used = 5;
  space->total = 10;
  PostZRMsgRecord(EVT_SPACE_INFO, space);
  ASSERT_TRUE(PumpMessagesUntil([&] { return host_.Count("SetSpace") > 0; }));
  // Pumps what was already posted, so a duplicate delivery would have been counted.
  ASSERT_TRUE(PumpMessagesPostedSoFar());  // a second delivery would have come by now
  EXPECT_EQ(1, host_.Count("SetSpace"));
  EXPECT_EQ(5u, host_.used);
  EXPECT_EQ(10u, host_.total);

  tray_->Uninit();
  EXPECT_FALSE(tray_->icon_shown());
  EXPECT_EQ(0u, tray_->tray().IconCount());
  // After Uninit the handlers are gone, so these notices reach nothing and SetSpace stays at one
  // call.
  PostZRMsgRecord(EVT_SPACE_INFO, new SpaceInfoRecord());
  PostZRMsgRecord(EVT_TRAY_BALLOON, Notice(2, L"a", L"b"));
  ASSERT_TRUE(PumpMessagesPostedSoFar());
  EXPECT_EQ(1, host_.Count("SetSpace"));
  // A null parameter is no record.
  bus->SendDirect(EVT_SPACE_INFO, 0, FALSE);
  bus->Release();
}

TEST_F(TrayControllerTest, AnOversizeNoticeOpensOneDialogAtATime) {
  std::vector<uint64_t> dialogs;
  std::vector<uint64_t> space;  // used and total as each dialog saw them
  // The seam runs inside the guard, so it checks that oversize_dialog_open is set and sends a
  // second notice while it is open.
  tray_->SetOversizeDialogForTesting([&](uint64_t size) {
    dialogs.push_back(size);
    space.push_back(host_.used);
    space.push_back(host_.total);
    EXPECT_TRUE(tray_->oversize_dialog_open());
    // A second notice while the dialog is open shows nothing.
    auto* second = new DirOversizeRecord();
    second->size = 7;
    // Dropped by the guard; its record is still freed.
    tray_->OnDirOversize(second);
  });
  auto* record = new DirOversizeRecord();
  record->used = 100;
  record->total = 200;
  record->size = 0x100000005ull;  // the size's high word counts
  tray_->OnDirOversize(record);
  EXPECT_EQ(std::vector<uint64_t>{0x100000005ull}, dialogs);
  // Only the first notice's figures 100 and 200 were stored; the second one's zeros never reached
  // SetSpace.
  EXPECT_EQ((std::vector<uint64_t>{100, 200}), space) << "the figures are the notice's, the dropped one's are not taken";
  EXPECT_FALSE(tray_->oversize_dialog_open());
  // With the flag cleared, a notice opens the dialog again.
  tray_->OnDirOversize(new DirOversizeRecord());
  EXPECT_EQ(2u, dialogs.size()) << "the next notice after the dialog closed opens it again";
}

TEST_F(TrayControllerTest, TheOversizeNoticeOpensTheRealDialog) {
  host_.used = 0;
  // Answers the real modal dialog by clicking its BtnKnown button, so OnDirOversize can return.
  xu::test::OnModal([](xu::Window& window) {
    EXPECT_EQ(L"DirSizeOver", window.Name());
    xu::test::Click(window.Find(L"BtnKnown"));
  });
  auto* record = new DirOversizeRecord();
  record->used = 0x40000000ull;
  record->total = 0x80000000ull;
  record->size = 2048;
  tray_->OnDirOversize(record);
  // No modal action is left pending, so the dialog did open.
  EXPECT_EQ(0u, xu::test::PendingModalActions());
  // The notice's used figure was stored before the dialog ran.
  EXPECT_EQ(0x40000000ull, host_.used);
}

}  // namespace
