#include "VOReduRozoGUI/SyncDiskGUI/program/SecondInstance.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozoGUI/HalvixSyncDiskGUIApp.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/QuitChannel.h"
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayAgent.h"
#include "VOReduRozoGUI/testing/ChildProcess.h"

namespace {

TEST(CommandLineModeTest, Table) {
  struct Case {
    std::vector<std::wstring> arguments;
    CommandLineMode mode;
  } cases[] = {
      {{}, kModePlain},
      {{L"/Uninstall"}, kModeUninstall},
      {{L"/UNINSTALL"}, kModeUninstall},
      {{L"/uninstallnow"}, kModeUninstall},  // a longer argument that begins with it counts
      {{L"/install"}, kModeInstall},
      {{L"/INSTALLx"}, kModeInstall},
      {{L"/inst"}, kModeInvalid},  // a shorter beginning does not
      {{L"/Uninst"}, kModeInvalid},
      {{L"install"}, kModeInvalid},
      {{L""}, kModeInvalid},
      {{L"/install", L"/install"}, kModeInvalid},
      {{L"/Uninstall", L"x"}, kModeInvalid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.mode, ParseCommandLineMode(c.arguments)) << (c.arguments.empty() ? std::wstring() : c.arguments[0]).c_str();
  }
}

class RecordingTarget : public IAgentWindowTarget {
 public:
  void ShowYourself() override { ++shows; }
  void ExitApp() override { ++exits; }
  void OnLoginRetryTimer() override { ++retries; }
  int shows = 0;
  int exits = 0;
  int retries = 0;
};

// The fake running instance (fakeinstance\Lumo.exe, testing/FakeInstanceMain.cpp), started from
// `program` so that its image can carry another name.
struct FakeInstance {
  bool Start(const std::wstring& mode, const std::wstring& program = BesideTestProgram(L"fakeinstance\\Lumo.exe")) {
    return process.Start(L"\"" + program + L"\" --mode " + mode, true) && (agent = AgentOf(process.id())) != nullptr;
  }
  static HWND AgentOf(DWORD process_id) {
    for (HWND window = nullptr;
         (window = FindWindowExW(nullptr, window, L"LUMOTRAYAGENTWINDOWCLASS", L"LUMOTRAYAGENTWINDOW")) != nullptr;) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner == process_id) return window;
    }
    return nullptr;
  }
  ChildProcess process;
  HWND agent = nullptr;
};

class AgentWindowTest : public ::testing::Test {
 protected:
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
  LRESULT Send(ULONG_PTR request, HWND sender) {
    COPYDATASTRUCT data = {request, 0, nullptr};
    return SendMessageW(agent_, WM_COPYDATA, reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&data));
  }
  HWND agent_ = nullptr;
  RecordingTarget target_;
};

TEST_F(AgentWindowTest, RequestsAreAnsweredByKind) {
  EXPECT_EQ(agent_, FindRunningInstance());
  EXPECT_EQ(static_cast<LRESULT>(GetCurrentProcessId()), Send(kRequestProcessId, nullptr));
  EXPECT_EQ(0, Send(kRequestShowFromSecondStart, nullptr));
  EXPECT_EQ(0, Send(kRequestShow, nullptr));
  EXPECT_EQ(2, target_.shows);
  // Unknown requests and a missing record go on to the window's own procedure.
  EXPECT_EQ(0, Send(5, nullptr));
  EXPECT_EQ(0, SendMessageW(agent_, WM_COPYDATA, 0, 0));
  EXPECT_EQ(2, target_.shows);
  EXPECT_EQ(0, target_.exits);
}

// The shell link's records use the same kind numbers with data (3 is its pause): a record that
// reaches this window, through a registration naming it or a process sending it here, is no
// request.
TEST_F(AgentWindowTest, RecordsThatCarryDataAreNoRequests) {
  std::vector<uint8_t> path_record(524, 0), number(4, 0);
  struct Case {
    ULONG_PTR kind;
    std::vector<uint8_t>* bytes;
  } cases[] = {{kRequestShow, &path_record}, {kRequestShowFromSecondStart, &path_record},
               {kRequestExit, &number},      {kRequestProcessId, &number},
               {kRequestProcessId, &path_record}};
  for (const Case& c : cases) {
    COPYDATASTRUCT data = {c.kind, DWORD(c.bytes->size()), c.bytes->data()};
    EXPECT_EQ(0, SendMessageW(agent_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data))) << c.kind;
  }
  COPYDATASTRUCT sized_without_data = {kRequestProcessId, 4, nullptr};
  EXPECT_EQ(0, SendMessageW(agent_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&sized_without_data)));
  EXPECT_EQ(0, target_.shows);
  EXPECT_EQ(0, target_.exits);
}

std::wstring OwnProgramPath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

void DispatchPending() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// A foreign process's attempts on the running instance (fakeinstance\Lumo.exe in its forge
// mode, started from `image`): its exit code, 16 when nothing was taken.
DWORD Forge(HWND agent, const std::wstring& image = BesideTestProgram(L"fakeinstance\\Lumo.exe")) {
  ChildProcess forger;
  if (!forger.Start(L"\"" + image + L"\" --mode forge --target " +
                    std::to_wstring(reinterpret_cast<uintptr_t>(agent)))) {
    return 0;
  }
  DWORD code = 0;
  return forger.WaitForExit(60000, true, &code) ? code : 0;
}

const wchar_t kQuitTargetVariable[] = L"LUMO_QUIT_CHANNEL_TARGET";

// Run only as the client that AgentWindowTest starts: this test program again, so another
// instance of the very program asks.
TEST(QuitChannelClientTest, AsksTheInstanceNamedByTheEnvironment) {
  wchar_t value[32] = {};
  if (!GetEnvironmentVariableW(kQuitTargetVariable, value, 32)) GTEST_SKIP() << "the quit test's own client";
  EXPECT_TRUE(RequestQuitOverChannel(static_cast<DWORD>(_wtoi(value)), 20000));
}

// "Uninstall Callled!" from anyone: WM_COPYDATA 3 named the instance's own window as its sender
// and the instance quit. Now no window message quits it, and its quit channel takes the request
// only from another process of this very program.
TEST_F(AgentWindowTest, AQuitIsTakenOnlyOverTheChannelFromAnotherInstanceOfThisProgram) {
  HWND own = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, own);
  for (HWND sender : {HWND(nullptr), agent_, own}) EXPECT_EQ(0, Send(kRequestExit, sender));
  DestroyWindow(own);

  EXPECT_EQ(16u, Forge(agent_));  // another program, naming this window as the sender
  // The same file name in another folder is another program all the same.
  ScopedTempDir folder;
  const std::wstring own_path = OwnProgramPath();
  const std::wstring namesake = folder.Child(own_path.substr(own_path.find_last_of(L'\\') + 1));
  ASSERT_TRUE(CopyFileW(BesideTestProgram(L"fakeinstance\\Lumo.exe").c_str(), namesake.c_str(), FALSE));
  EXPECT_EQ(16u, Forge(agent_, namesake));
  bool self_taken = true;  // this process itself (a thread of it, as the channel is served apart)
  std::thread([&] { self_taken = RequestQuitOverChannel(GetCurrentProcessId(), 20000); }).join();
  EXPECT_FALSE(self_taken);
  DispatchPending();
  EXPECT_EQ(0, target_.exits);

  SetEnvironmentVariableW(kQuitTargetVariable, std::to_wstring(GetCurrentProcessId()).c_str());
  ChildProcess instance;
  const bool started =
      instance.Start(L"\"" + own_path + L"\" --gtest_filter=QuitChannelClientTest.AsksTheInstanceNamedByTheEnvironment");
  SetEnvironmentVariableW(kQuitTargetVariable, nullptr);
  ASSERT_TRUE(started);
  DWORD code = 1;
  ASSERT_TRUE(instance.WaitForExit(120000, true, &code));
  EXPECT_EQ(0u, code);
  DispatchPending();
  EXPECT_EQ(1, target_.exits);
}

TEST_F(AgentWindowTest, TheRetryTimerIsTheControllersAndOtherTimersGoOn) {
  EXPECT_EQ(0, SendMessageW(agent_, WM_TIMER, 0x8003, 0));
  EXPECT_EQ(1, target_.retries);
  SendMessageW(agent_, WM_TIMER, 0x8002, 0);
  EXPECT_EQ(1, target_.retries);
}

TEST_F(AgentWindowTest, NothingReachesTheTargetOnceTheSubclassIsRemoved) {
  RemoveCopyDataSubclass(agent_);
  EXPECT_FALSE(CopyDataSubclassInstalled());
  Send(kRequestShow, nullptr);
  SendMessageW(agent_, WM_TIMER, 0x8003, 0);
  EXPECT_EQ(0, target_.shows);
  EXPECT_EQ(0, target_.retries);
}

// The agent window's own procedure as a faulty one: request 5 makes it fault, in the way the
// test chose.
WNDPROC g_sound_procedure = nullptr;
void (*g_fault)() = nullptr;

LRESULT CALLBACK FaultyAgentProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA && lparam && reinterpret_cast<COPYDATASTRUCT*>(lparam)->dwData == 5 && g_fault) g_fault();
  return CallWindowProcW(g_sound_procedure, window, message, wparam, lparam);
}

volatile uintptr_t g_bad_address = 16;

// A record that makes the window's procedure fault is answered 0, logged, and the program runs
// on in its own loop: the next request is answered as ever. Sent from another thread, as a
// second start's records arrive.
TEST(AgentWindowFaultTest, AFaultWhileHandlingARecordIsAnswered0AndTheProgramGoesOn) {
  struct Case {
    const char* name;
    void (*fault)();
  } cases[] = {
      {"a write to a bad address", [] { *reinterpret_cast<volatile int*>(g_bad_address) = 1; }},
      {"an illegal instruction", [] { __builtin_trap(); }},
  };
  ResetTrayAgentForTesting();
  HWND agent = GetTrayAgent()->GetWindow();
  ASSERT_NE(nullptr, agent);
  g_sound_procedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(agent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FaultyAgentProcedure)));
  RecordingTarget target;
  InstallCopyDataSubclass(agent, &target);
  const DWORD gui_thread = GetCurrentThreadId();
  for (const Case& c : cases) {
    g_fault = c.fault;
    DWORD_PTR faulty = 1, process_id = 0;
    std::thread second_start([&] {
      COPYDATASTRUCT data = {5, 0, nullptr};
      SendMessageTimeoutW(agent, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, 30000, &faulty);
      data.dwData = kRequestProcessId;
      SendMessageTimeoutW(agent, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, 30000, &process_id);
      PostThreadMessageW(gui_thread, CXUExeApp::kExitLoopMessage, 0, 0);
    });
    TheApp().RunMessageLoop();
    second_start.join();
    EXPECT_EQ(0u, faulty) << c.name;
    EXPECT_EQ(GetCurrentProcessId(), process_id) << c.name;
  }
  g_fault = nullptr;
  RemoveCopyDataSubclass(agent);
  SetWindowLongPtrW(agent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_sound_procedure));
  ResetTrayAgentForTesting();
}

// A second plain start gives a first instance that takes no messages one second.
TEST(AskRunningInstanceToShowTest, AHungInstanceKeepsItASecondAtMost) {
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND hung = nullptr;
  std::thread instance([&] {
    hung = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    SetEvent(ready);
    WaitForSingleObject(release, 20000);  // takes no message meanwhile
    DestroyWindow(hung);
  });
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 10000));
  const DWORD start = GetTickCount();
  AskRunningInstanceToShow(hung);
  const DWORD spent = GetTickCount() - start;
  SetEvent(release);
  instance.join();
  CloseHandle(release);
  CloseHandle(ready);
  EXPECT_LE(900u, spent);
  EXPECT_GT(1500u, spent);
}

// The uninstaller's side against fake running instances: how long it took, whether it ended the
// instance by force, and whether the instance still runs.
TEST(StopRunningInstanceTest, Table) {
  ScopedTempDir folder;
  const std::wstring other_program = folder.path() + L"\\NotLumo.exe";
  ASSERT_TRUE(CopyFileW(BesideTestProgram(L"fakeinstance\\Lumo.exe").c_str(), other_program.c_str(), FALSE));
  struct Case {
    const wchar_t* mode;
    bool lumo_image;
    bool forced;
    bool still_running;
    DWORD min_ms, max_ms;
  } cases[] = {
      {L"obey", true, false, false, 0, 3000},      // quits on request 3
      {L"ignore", true, true, false, 4500, 8000},  // waited for up to 5 s, then ended
      {L"hang", true, true, false, 4500, 8000},    // no answer at all: the same 5 s, not longer
      {L"ignore", false, false, true, 0, 3000},    // another program's window: nothing is ended
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << (c.lumo_image ? " Lumo.exe" : " NotLumo.exe"));
    FakeInstance instance;
    ASSERT_TRUE(c.lumo_image ? instance.Start(c.mode) : instance.Start(c.mode, other_program));
    const DWORD start = GetTickCount();
    EXPECT_EQ(c.forced, StopRunningInstance(instance.agent));
    const DWORD spent = GetTickCount() - start;
    EXPECT_LE(c.min_ms, spent);
    EXPECT_GE(c.max_ms, spent);
    if (!c.still_running) {
      DWORD code = 0;
      EXPECT_TRUE(instance.process.WaitForExit(5000, false, &code));
      if (!c.forced) {
        EXPECT_EQ(3u, code);  // it ended itself
      }
    } else {
      EXPECT_TRUE(instance.process.Running());
    }
  }
}

}  // namespace
