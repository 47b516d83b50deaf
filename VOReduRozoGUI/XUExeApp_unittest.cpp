/*
 * Runs CXUExeApp's loop through a subclass that gives PumpUntilExit its own exit flag and keeps
 * WM_APP in PreTranslateMessage. Thread timers with no window post the exit message or set the
 * flag, so each loop ends by itself, and globals let those callbacks reach the app.
 */
#include "VOReduRozoGUI/XUExeApp.h"

#include <gtest/gtest.h>

#include "VOReduRozoGUI/tessel/Timer.h"

namespace {

class LoopApp : public CXUExeApp {
 public:
  void Loop() { PumpUntilExit(&flag); }
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_APP) ++pretranslated;
    // Returning TRUE tells the loop the message was taken, so WM_APP is counted but never
    // translated or dispatched.
    return msg->message == WM_APP;  // taken here: not dispatched
  }
  volatile DWORD flag = 0;
  int pretranslated = 0;
};

LoopApp* g_app = nullptr;
bool g_exit_posted = false;

// WM_TIMER comes after WM_QUIT, so a loop that ended on WM_QUIT never gets here.
void CALLBACK PostExitOnTick(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  g_exit_posted = true;
  PostThreadMessageW(GetCurrentThreadId(), CXUExeApp::kExitLoopMessage, 0, 0);
}

void CALLBACK SetExitFlagOnTick(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  g_app->flag = 1;
}

class CountingIdle : public tessel::IIdleCallback {
 public:
  void OnIdle(int reason) override {
    // Counts only idle calls with reason 1, the reason PumpUntilExit passes.
    if (reason == 1) ++calls;
  }
  int calls = 0;
};

class RunMessageLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_app = &app_;
    g_exit_posted = false;
  }
  void TearDown() override { g_app = nullptr; }
  LoopApp app_;
};

TEST_F(RunMessageLoopTest, EndsOn0x559NotOnQuit) {
  PostQuitMessage(0);
  PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0);
  ASSERT_NE(0u, SetTimer(nullptr, 0, 10, &PostExitOnTick));
  app_.Loop();
  EXPECT_TRUE(g_exit_posted);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "WM_QUIT was taken and the loop went on";
  // The one posted WM_APP reached PreTranslateMessage exactly once.
  EXPECT_EQ(1, app_.pretranslated);
}

TEST_F(RunMessageLoopTest, EndsWhenTheExitFlagIsSet) {
  ASSERT_NE(0u, SetTimer(nullptr, 0, 10, &SetExitFlagOnTick));
  app_.Loop();
  EXPECT_EQ(1u, app_.flag);
}

TEST_F(RunMessageLoopTest, RunsTheIdleCallbacksBeforeItWaits) {
  CountingIdle idle;
  ASSERT_EQ(0, tessel::Window::AddIdleCallback(&idle));
  ASSERT_NE(0u, SetTimer(nullptr, 0, 10, &PostExitOnTick));
  app_.Loop();
  tessel::Window::DelIdleCallback(&idle);
  EXPECT_LE(1, idle.calls);
}

TEST_F(RunMessageLoopTest, A0x559ForAWindowDoesNotEndIt) {
  // A message-only window gives the exit number a target window, so the loop must dispatch it and
  // go on; only the timer's later thread message ends the loop.
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, window);
  PostMessageW(window, CXUExeApp::kExitLoopMessage, 0, 0);
  ASSERT_NE(0u, SetTimer(nullptr, 0, 10, &PostExitOnTick));
  app_.Loop();
  EXPECT_TRUE(g_exit_posted);
  DestroyWindow(window);
}

}  // namespace
