/*
 * Tests the pieces that let a second start reach the running program, plus small helpers:
 * command-line mode parsing, joining a folder onto PATH, size text, the tray agent window's
 * WM_COPYDATA requests and its routing of tray messages, the program's message loop, the Send To
 * shortcut and the reveal-in-folder call. The AgentTest fixture resets the process-wide tray agent
 * around each test and subclasses its window so requests land in a recording target. Messages go
 * by SendMessageW, which returns once the window has handled them, so counts can be checked
 * straight after. The loop tests drive the loop from thread timers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VOReduRozoGUI/HalvixSyncDiskGUIApp.h"
#include "VOReduRozoGUI/SyncDiskGUI/ExplorerShell.h"
#include "VOReduRozoGUI/SyncDiskGUI/SecondInstance.h"
#include "VOReduRozoGUI/SyncDiskGUI/SyncDiskSettingImp.h"
#include "VOReduRozoGUI/SyncDiskGUI/TrayAgent.h"

namespace {

// Mode words match case-insensitively as prefixes of a single argument that starts with '/':
// "/uninstallnow" is uninstall and "/INSTALLx" is install, while "/inst", a word without '/', an
// empty argument or two arguments are invalid; no argument at all is the plain start.
TEST(CommandLineModeTest, Table) {
  struct Case {
    std::vector<std::wstring> arguments;
    CommandLineMode mode;
  } cases[] = {
      {{}, kModePlain},
      {{L"/Uninstall"}, kModeUninstall},
      {{L"/UNINSTALL"}, kModeUninstall},
      {{L"/uninstallnow"}, kModeUninstall},
      {{L"/install"}, kModeInstall},
      {{L"/INSTALLx"}, kModeInstall},
      {{L"/inst"}, kModeInvalid},
      {{L"/Uninst"}, kModeInvalid},
      {{L"install"}, kModeInvalid},
      {{L""}, kModeInvalid},
      {{L"/install", L"/install"}, kModeInvalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.mode, ParseCommandLineMode(c.arguments)) << (c.arguments.empty() ? L"" : c.arguments[0]).size();
  }
}

// The folder is joined with one ';', with no second one when the path already ends in ';', and
// with no separator at all when the path is empty.
TEST(PathWithFolderTest, Table) {
  EXPECT_EQ(L"C:\\a;D:\\Lumo", PathWithFolder(L"C:\\a", L"D:\\Lumo"));
  EXPECT_EQ(L"C:\\a;D:\\Lumo", PathWithFolder(L"C:\\a;", L"D:\\Lumo"));
  EXPECT_EQ(L"D:\\Lumo", PathWithFolder(L"", L"D:\\Lumo"));
}

// Below 0x100000 bytes the text is in KB, below 0x40000000 in MB, else in GB, with two decimals;
// rounding can show the lower unit at 1024.00, since 1048575 / 1024 = 1023.999.
TEST(FormatSizeTest, Table) {
  struct Case {
    uint64_t bytes;
    const wchar_t* text;
  } cases[] = {
      {0, L"0.00KB"},           {1023, L"1.00KB"},         {1048575, L"1024.00KB"},
      {0x100000, L"1.00MB"},    {0x3FFFFFFF, L"1024.00MB"}, {0x40000000, L"1.00GB"},
      {0x280000000ull, L"10.00GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, FormatSize(c.bytes)) << c.bytes;
}

// Counts what the agent window's requests ask of the program, and the controller's retry timer.
class RecordingTarget : public IAgentWindowTarget {
 public:
  void ShowYourself() override { ++shows; }
  void ExitApp() override { ++exits; }
  void OnLoginRetryTimer() override { ++retries; }
  int shows = 0;
  int exits = 0;
  int retries = 0;
};

class AgentTest : public ::testing::Test {
 protected:
  // The tray agent is process-wide, so each test starts from a fresh one and subclasses its window
  // so that requests reach target_.
  void SetUp() override {
    ResetTrayAgentForTesting();
    agent_ = GetTrayAgent()->GetWindow();
    ASSERT_NE(nullptr, agent_);
    InstallCopyDataSubclass(agent_, &target_);
  }
  void TearDown() override {
    RemoveCopyDataSubclass(agent_);
    ResetTrayAgentForTesting();
  }
  // Sends request as dwData with no payload and sender as the WPARAM, and returns the agent's
  // answer.
  LRESULT Send(ULONG_PTR request, HWND sender) {
    COPYDATASTRUCT data = {request, 0, nullptr};
    return SendMessageW(agent_, WM_COPYDATA, reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&data));
  }
  HWND agent_ = nullptr;
  RecordingTarget target_;
};

TEST_F(AgentTest, SecondStartFindsTheWindowAndRequestsAreAnswered) {
  EXPECT_EQ(agent_, FindRunningInstance());
  EXPECT_EQ(static_cast<LRESULT>(GetCurrentProcessId()), Send(kRequestProcessId, nullptr));
  EXPECT_EQ(0, Send(kRequestShowFromSecondStart, nullptr));
  EXPECT_EQ(0, Send(kRequestShow, nullptr));
  EXPECT_EQ(2, target_.shows);
  // An unknown request (5) and a WM_COPYDATA without data both answer 0 and show nothing.
  EXPECT_EQ(0, Send(5, nullptr));
  EXPECT_EQ(0, SendMessageW(agent_, WM_COPYDATA, 0, 0));
  EXPECT_EQ(2, target_.shows);
}

TEST_F(AgentTest, ExitRequestOnlyFromAWindowOfTheSameProgram) {
  // With no sender window the exit request is refused and answers 0.
  EXPECT_EQ(0, Send(kRequestExit, nullptr));
  EXPECT_EQ(0, target_.exits);
  // A message-only window made by this process counts as the same program, so the request answers
  // 1 and ExitApp runs.
  HWND own = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, own);
  EXPECT_TRUE(IsWindowOfThisProgram(own));
  EXPECT_EQ(1, Send(kRequestExit, own));
  EXPECT_EQ(1, target_.exits);
  DestroyWindow(own);
}

TEST_F(AgentTest, UninstallAgainstAWindowOfAnotherProgramEndsNothing) {
  // The agent here is the test program's own window: its image is not Lumo.exe.
  EXPECT_FALSE(StopRunningInstance(agent_, 200));
}

class RecordingListener : public ITrayAgentListener {
 public:
  void OnTrayCallback(WPARAM, LPARAM) override { ++callbacks; }
  void OnTaskbarCreated(WPARAM, LPARAM) override { ++taskbar; }
  void OnTrayCommand(WPARAM, LPARAM) override { ++commands; }
  void OnTrayTimer(UINT_PTR id) override { timers.push_back(id); }
  int callbacks = 0, taskbar = 0, commands = 0;
  std::vector<UINT_PTR> timers;
};

TEST_F(AgentTest, MessagesReachTheListenerOnlyOnceSetAndNotAfterClosing) {
  RecordingListener listener;
  // Before a listener is set, tray messages reach nobody.
  SendMessageW(agent_, kTrayCallbackMessage, 0, 0);
  EXPECT_EQ(0, listener.callbacks);
  GetTrayAgent()->set_listener(&listener);
  SendMessageW(agent_, kTrayCallbackMessage, 0, 0);
  SendMessageW(agent_, TaskbarCreatedMessage(), 0, 0);
  SendMessageW(agent_, WM_COMMAND, 7, 0);
  SendMessageW(agent_, WM_TIMER, 0x8001, 0);
  SendMessageW(agent_, WM_TIMER, 0x8003, 0);  // the controller's retry, not the tray's
  EXPECT_EQ(1, listener.callbacks);
  EXPECT_EQ(1, listener.taskbar);
  EXPECT_EQ(1, listener.commands);
  EXPECT_EQ(std::vector<UINT_PTR>{0x8001}, listener.timers);
  EXPECT_EQ(1, target_.retries);
  // Once the agent is freed it reports closing and drops tray messages, so the count stays at 1.
  RemoveCopyDataSubclass(agent_);
  FreeTrayAgent();
  EXPECT_TRUE(TrayAgentClosing());
  SendMessageW(agent_, kTrayCallbackMessage, 0, 0);
  EXPECT_EQ(1, listener.callbacks);
}

class LoopApp : public CXUExeApp {
 public:
  void Loop() { PumpUntilExit(&flag); }
  volatile DWORD flag = 0;
};

// Timer callbacks get no context pointer, so the tests reach the app and the result through these
// globals.
LoopApp* g_loop_app = nullptr;
bool g_exit_posted = false;

// WM_TIMER comes after WM_QUIT, so a loop that ended on WM_QUIT never sees this.
void CALLBACK PostExitOnTick(HWND, UINT, UINT_PTR id, DWORD) {
  // One-shot: the timer is killed on its first tick.
  KillTimer(nullptr, id);
  g_exit_posted = true;
  PostThreadMessageW(GetCurrentThreadId(), CXUExeApp::kExitLoopMessage, 0, 0);
}
void CALLBACK SetExitFlagOnTick(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  g_loop_app->flag = 1;
}

TEST(RunMessageLoopTest, EndsOn0x559NotOnQuit) {
  LoopApp app;
  g_exit_posted = false;
  PostQuitMessage(0);
  // WM_QUIT is posted first; the loop has to pass it by and keep pumping until the timer posts the
  // exit message.
  ASSERT_NE(0u, SetTimer(nullptr, 0, 10, &PostExitOnTick));
  app.Loop();
  EXPECT_TRUE(g_exit_posted);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "the loop took WM_QUIT and went on";
}

TEST(RunMessageLoopTest, EndsWhenTheExitFlagIsSet) {
  LoopApp app;
  g_loop_app = &app;
  ASSERT_NE(0u, SetTimer(nullptr, 0, 10, &SetExitFlagOnTick));
  app.Loop();
  EXPECT_EQ(1u, app.flag);
  g_loop_app = nullptr;
}

TEST(SendToShortcutTest, RoundTrip) {
  // The process id keeps the shortcut's name apart from that of any other run.
  const std::wstring name = L"LumoTest" + std::to_wstring(GetCurrentProcessId());
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  std::wstring link;
  ASSERT_TRUE(CreateSendToShortcut(folder, name, L"", &link));
  EXPECT_EQ(GetSendToLinkPath(name), link);
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(link.c_str()));
  EXPECT_TRUE(DeleteSendToShortcut(name));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(link.c_str()));
  EXPECT_TRUE(DeleteSendToShortcut(name));  // none left: still fine
}

TEST(ShowItemInFolderTest, EmptyPathIsRefused) { EXPECT_FALSE(ShowItemInFolder(L"")); }

}  // namespace
