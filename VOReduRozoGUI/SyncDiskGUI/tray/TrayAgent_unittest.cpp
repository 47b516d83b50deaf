/*
 * Tests the tray-agent window end to end: it is made once and found by class and title, its
 * messages reach the listener and the open-folder handler only once they are installed, SetTimer
 * ticks arrive on it, and after FreeTrayAgent it hands everything to DefWindowProcW. SetUp and
 * TearDown both call ResetTrayAgentForTesting, so the process-wide agent, closing flag and handler
 * start fresh in each test.
 */
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayAgent.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records what each listener call carried, so a test can check that exactly one of each message
// got through.
class RecordingListener : public ITrayAgentListener {
 public:
  void OnTrayCallback(WPARAM, LPARAM lparam) override { callbacks.push_back(lparam); }
  void OnTaskbarCreated(WPARAM, LPARAM) override { ++taskbar; }
  void OnTrayCommand(WPARAM wparam, LPARAM) override { commands.push_back(wparam); }
  void OnTrayTimer(UINT_PTR id) override { timers.push_back(id); }
  std::vector<LPARAM> callbacks;
  int taskbar = 0;
  std::vector<WPARAM> commands;
  std::vector<UINT_PTR> timers;
};

int g_folder_opened = 0;
BOOL CountFolderOpening() {
  ++g_folder_opened;
  return TRUE;
}

class TrayAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTrayAgentForTesting();
    g_folder_opened = 0;
    agent_ = GetTrayAgent()->GetWindow();
    ASSERT_NE(nullptr, agent_);
  }
  void TearDown() override { ResetTrayAgentForTesting(); }
  // SendMessageW runs the window procedure before it returns, so the records are complete as soon
  // as this returns.
  void SendAll() {
    SendMessageW(agent_, kTrayCallbackMessage, 0, WM_RBUTTONUP);
    SendMessageW(agent_, TaskbarCreatedMessage(), 0, 0);
    SendMessageW(agent_, WM_COMMAND, 7, 0);
    SendMessageW(agent_, WM_TIMER, 0x8002, 0);
    SendMessageW(agent_, kOpenSyncFolderMessage, 0, 0);
  }
  HWND agent_ = nullptr;
  RecordingListener listener_;
};

TEST_F(TrayAgentTest, IsAHiddenTopLevelWindowFoundByClassAndTitle) {
  EXPECT_EQ(agent_, GetTrayAgent()->GetWindow());  // made once
  EXPECT_EQ(agent_, FindWindowExW(nullptr, nullptr, L"LUMOTRAYAGENTWINDOWCLASS", L"LUMOTRAYAGENTWINDOW"));
  EXPECT_FALSE(IsWindowVisible(agent_));
  EXPECT_EQ(nullptr, GetParent(agent_));
  EXPECT_NE(0u, TaskbarCreatedMessage());
}

TEST_F(TrayAgentTest, MessagesReachTheListenerOnlyOnceItIsSet) {
  SendAll();
  EXPECT_TRUE(listener_.callbacks.empty());
  EXPECT_EQ(0, g_folder_opened);  // no handler yet: nothing opens

  GetTrayAgent()->set_listener(&listener_);
  SetOpenSyncFolderHandler(&CountFolderOpening);
  SendAll();
  EXPECT_EQ(std::vector<LPARAM>{WM_RBUTTONUP}, listener_.callbacks);
  EXPECT_EQ(1, listener_.taskbar);
  EXPECT_EQ(std::vector<WPARAM>{7}, listener_.commands);
  EXPECT_EQ(std::vector<UINT_PTR>{0x8002}, listener_.timers);
  EXPECT_EQ(1, g_folder_opened);
}

TEST_F(TrayAgentTest, TheTimersOfTheAgentTickOnItsWindow) {
  GetTrayAgent()->set_listener(&listener_);
  ASSERT_TRUE(GetTrayAgent()->SetTimer(0x8004, 10));
  const DWORD start = GetTickCount();
  MSG msg;
  // Pumps the thread's messages in waits of at most 50 ms until the first tick arrives or 5000 ms
  // pass; the unsigned subtraction stays right across a GetTickCount wrap.
  while (listener_.timers.empty() && GetTickCount() - start < 5000) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  // The agent's SetTimer keeps no record of its timers, so the test kills its own.
  KillTimer(agent_, 0x8004);
  ASSERT_FALSE(listener_.timers.empty());
  EXPECT_EQ(0x8004u, listener_.timers.front());
}

TEST_F(TrayAgentTest, AfterTheExitEverythingGoesStraightToTheDefaultProcedure) {
  GetTrayAgent()->set_listener(&listener_);
  SetOpenSyncFolderHandler(&CountFolderOpening);
  FreeTrayAgent();
  EXPECT_TRUE(TrayAgentClosing());
  EXPECT_EQ(nullptr, PeekTrayAgent());
  SendAll();
  EXPECT_TRUE(listener_.callbacks.empty());
  EXPECT_EQ(0, listener_.taskbar);
  EXPECT_EQ(0, g_folder_opened);
  // The window itself stays: it ends with the process.
  EXPECT_TRUE(IsWindow(agent_));
  // FreeTrayAgent left the agent null, so ResetTrayAgentForTesting in TearDown no longer reaches
  // this window; the test destroys it itself.
  DestroyWindow(agent_);
}

}  // namespace
