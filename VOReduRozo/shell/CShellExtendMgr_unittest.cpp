/*
 * Tests the shell link from its helpers up to use across processes. It covers the mapping from
 * report to state, record truncation, the case-folding path map and peer identity, then a live
 * CShellExtendMgr whose peers are windows on the test thread (ReceiverWindow) or on threads of
 * their own (ExplorerThread). The fixture swaps in ReadWindowOwnerIdentity so windows of this
 * process count as peers. Records the manager's thread sends to test-thread windows arrive only
 * while the test pumps messages. The last test runs a probe program that reads the shared block
 * from another process.
 */
#include "VOReduRozo/shell/CShellExtendMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Util/ShellLinkWire.h"
#include "Util/testing/TestProgram.h"
#include "VOReduRozo/shell/ShellPathStates.h"
#include "VOReduRozo/testing/EngineTestSupport.h"
#include "framework/testing/PumpMessages.h"

namespace {

using shell_link::ShellPathRecord;

// Status 1 gives synchronising; status 3 gives normal for result 1 and failed for results 2 and 3.
// Statuses 4 and 5 are not sent, so their state isn't checked.
TEST(ShellPathStatesTest, StateFollowsTheReport) {
  struct Case {
    uint32_t status, result;
    bool sent;
    shell_link::ShellPathState state;
  } cases[] = {
      {1, 0, true, shell_link::kPathStateSynchronising},
      {3, 1, true, shell_link::kPathStateNormal},
      {3, 2, true, shell_link::kPathStateFailed},
      {3, 3, true, shell_link::kPathStateFailed},
      {4, 0, false, shell_link::kPathStateNormal},
      {5, 0, false, shell_link::kPathStateNormal},
  };
  for (const Case& c : cases) {
    shell_link::ShellPathState state = shell_link::kPathStateNormal;
    EXPECT_EQ(c.sent, PathStateForReport(c.status, c.result, &state)) << c.status;
    if (c.sent) {
      EXPECT_EQ(c.state, state) << c.status << "/" << c.result;
    }
  }
}

// At most 259 code units are kept, plus the terminator. Lengths 260 and 300 are cut to 259,
// shorter paths pass intact, and the value 2 is stored as given.
TEST(ShellPathStatesTest, RecordCarriesAtMost259CharactersAndANul) {
  struct Case {
    size_t length;
    size_t carried;
  } cases[] = {{0, 0}, {10, 10}, {259, 259}, {260, 259}, {300, 259}};
  for (const Case& c : cases) {
    const std::wstring path(c.length, L'p');
    const ShellPathRecord record = MakeShellPathRecord(2, path);
    EXPECT_EQ(2, record.value);
    EXPECT_EQ(c.carried, wcslen(record.path)) << c.length;
  }
}

// Every path with its state, in code-unit order.
std::vector<std::pair<std::wstring, shell_link::ShellPathState>> Listed(const ShellPathStates& states) {
  std::vector<std::pair<std::wstring, shell_link::ShellPathState>> listed;
  states.ForEach([&](const std::wstring& path, shell_link::ShellPathState state) { listed.emplace_back(path, state); });
  // Sorting makes the comparison independent of the order ForEach visits entries.
  std::sort(listed.begin(), listed.end());
  return listed;
}

TEST(ShellPathStatesTest, PathsDifferingInCaseAreOneEntryInTheCaseLastReported) {
  using shell_link::kPathStateFailed;
  using shell_link::kPathStateNormal;
  using shell_link::kPathStateSynchronising;
  struct Step {
    const wchar_t* path;
    shell_link::ShellPathState state;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<std::wstring, shell_link::ShellPathState>> listed;
  } cases[] = {
      {"one file in two cases",
       {{L"C:\\Sync\\A.txt", kPathStateSynchronising}, {L"c:\\sync\\a.TXT", kPathStateNormal}},
       {{L"c:\\sync\\a.TXT", kPathStateNormal}}},
      // A folder's letter case is the one last reported for any path beneath it.
      {"a folder and its file",
       {{L"C:\\Sync\\Dir", kPathStateNormal}, {L"C:\\Sync\\dir\\f", kPathStateFailed}},
       {{L"C:\\Sync\\dir", kPathStateNormal}, {L"C:\\Sync\\dir\\f", kPathStateFailed}}},
      {"names beyond ASCII fold as Windows folds them",
       {{L"C:\\\u00c4\u0416.txt", kPathStateSynchronising}, {L"C:\\\u00e4\u0436.txt", kPathStateNormal},
        {L"C:\\\u6587\u4ef6.txt", kPathStateFailed}},
       {{L"C:\\\u00e4\u0436.txt", kPathStateNormal}, {L"C:\\\u6587\u4ef6.txt", kPathStateFailed}}},
      {"a long path's empty first names, first of all",
       {{L"\\\\?\\C:\\x", kPathStateFailed}},
       {{L"\\\\?\\C:\\x", kPathStateFailed}}},
      // A parent is no entry of its own until it is reported; each separator counts.
      {"paths that differ in more than case",
       {{L"C:\\a\\b", kPathStateNormal}, {L"C:\\a\\b\\", kPathStateFailed}, {L"C:\\ab", kPathStateNormal},
        {L"\\\\server\\share\\x", kPathStateSynchronising}, {L"", kPathStateNormal}},
       {{L"", kPathStateNormal},
        {L"C:\\a\\b", kPathStateNormal},
        {L"C:\\a\\b\\", kPathStateFailed},
        {L"C:\\ab", kPathStateNormal},
        {L"\\\\server\\share\\x", kPathStateSynchronising}}},
  };
  // Each case starts from an empty map. size() must agree with the number of listed entries, and
  // the empty path counts as an entry of its own.
  for (const Case& c : cases) {
    ShellPathStates states;
    for (const Step& step : c.steps) states.Set(step.path, step.state);
    EXPECT_EQ(c.listed, Listed(states)) << c.name;
    EXPECT_EQ(c.listed.size(), states.size()) << c.name;
  }
}

// Adds 30000 paths over 37 folders. Every 7th is then set again in other letter case as failed:
// 4286 re-sets (i = 0, 7, …, 29995) that hit existing keys, so the size stays 30000.
TEST(ShellPathStatesTest, ManyPathsAreEachKeptOnceAndClearEmptiesTheMap) {
  // Enough for the index to grow several times and the nodes and names to fill more than one
  // chunk each.
  ShellPathStates states;
  std::vector<std::pair<std::wstring, shell_link::ShellPathState>> expected;
  for (int i = 0; i < 30000; ++i) {
    const std::wstring path = L"C:\\Sync\\Folder" + std::to_wstring(i % 37) + L"\\File number " + std::to_wstring(i);
    const auto state = static_cast<shell_link::ShellPathState>(i % 3);
    states.Set(path, state);
    expected.emplace_back(path, state);
  }
  for (int i = 0; i < 30000; i += 7) {
    states.Set(L"c:\\sync\\folder" + std::to_wstring(i % 37) + L"\\FILE NUMBER " + std::to_wstring(i),
               shell_link::kPathStateFailed);
  }
  for (int i = 0; i < 30000; i += 7) {
    expected[i].first = L"c:\\sync\\folder" + std::to_wstring(i % 37) + L"\\FILE NUMBER " + std::to_wstring(i);
    expected[i].second = shell_link::kPathStateFailed;
  }
  // A folder reported in another case is read in that case beneath it too.
  for (auto& entry : expected) entry.first.replace(0, 14, L"c:\\sync\\folder");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected.size(), states.size());
  EXPECT_EQ(expected, Listed(states));
  // Clear must leave a map that is both empty and still usable for new entries.
  states.Clear();
  EXPECT_EQ(0u, states.size());
  EXPECT_TRUE(Listed(states).empty());
  states.Set(L"C:\\again", shell_link::kPathStateNormal);
  EXPECT_EQ(1u, Listed(states).size());
}

// A matching SID and session are accepted; any other SID or session is refused. An empty SID never
// matches, not even itself, and this process's own identity must carry a SID.
TEST(ShellPeerIdentityTest, OnlyTheSameUserInTheSameSessionIsAccepted) {
  const ShellPeerIdentity self{L"S-1-5-21-1-2-3-1000", 1};
  struct Case {
    ShellPeerIdentity peer;
    bool accepted;
  } cases[] = {
      {{L"S-1-5-21-1-2-3-1000", 1}, true},
      {{L"S-1-5-21-1-2-3-1001", 1}, false},
      {{L"S-1-5-21-1-2-3-1000", 2}, false},
      {{L"", 1}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.accepted, IsSameUserAndSession(self, c.peer));
  EXPECT_FALSE(IsSameUserAndSession(ShellPeerIdentity{L"", 1}, ShellPeerIdentity{L"", 1}));
  ShellPeerIdentity own;
  ASSERT_TRUE(ReadOwnProcessIdentity(&own));
  EXPECT_FALSE(own.userSid.empty());
}

// Images are matched case-insensitively against the given Windows folder, with or without a
// trailing backslash. explorer.exe is accepted in the folder or in System32, and regsvr32 and
// verclsid only in System32. SysWOW64, other folders, other programs, an empty image and an empty
// folder are all refused.
TEST(ShellPeerIdentityTest, OnlyShellHostsOfTheWindowsFolderAreHosts) {
  struct Case {
    const wchar_t* image;
    bool host;
  } cases[] = {
      {L"C:\\Windows\\explorer.exe", true},
      {L"c:\\windows\\EXPLORER.EXE", true},
      {L"C:\\Windows\\System32\\regsvr32.exe", true},
      {L"C:\\Windows\\system32\\verclsid.exe", true},
      {L"C:\\windows\\system32\\explorer.exe", true},  // Wine's shell
      {L"C:\\Windows\\SysWOW64\\regsvr32.exe", false},
      {L"C:\\Tools\\explorer.exe", false},
      {L"C:\\Program Files\\Lumo\\Lumo.exe", false},
      {L"C:\\Windows\\notepad.exe", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.host, IsShellHostImage(c.image, L"C:\\Windows")) << c.image;
    EXPECT_EQ(c.host, IsShellHostImage(c.image, L"C:\\Windows\\")) << c.image;
  }
  EXPECT_FALSE(IsShellHostImage(L"C:\\Windows\\explorer.exe", L""));
}

struct ProcessWindowSearch {
  DWORD process_id;
  HWND window;
};

// EnumWindows' callback: a named CALLBACK function, since a lambda has the wrong calling
// convention on 32-bit Windows.
BOOL CALLBACK FindFirstWindowOfProcess(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<ProcessWindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // TRUE continues the enumeration; FALSE stops it at the first top-level window of the process.
  if (owner != search->process_id) return TRUE;
  search->window = window;
  return FALSE;
}

// A window of this process has a readable owner but is no shell peer. The desktop window is a
// peer, and a notepad window is readable but not a peer.
TEST(ShellPeerIdentityTest, AShellPeerIsAnExplorerWindowOfAnotherProcess) {
  ShellPeerIdentity identity;
  HWND own = CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, own);
  EXPECT_TRUE(ReadWindowOwnerIdentity(own, &identity));
  EXPECT_FALSE(ReadShellPeerIdentity(own, &identity));
  DestroyWindow(own);
  // The desktop window belongs to the system's explorer.exe.
  DWORD desktop_process = 0;
  GetWindowThreadProcessId(GetDesktopWindow(), &desktop_process);
  // The image name is read only for the failure message below.
  HANDLE desktop = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, desktop_process);
  wchar_t image[MAX_PATH] = {};
  DWORD image_length = MAX_PATH;
  if (desktop) QueryFullProcessImageNameW(desktop, 0, image, &image_length);
  if (desktop) CloseHandle(desktop);
  EXPECT_TRUE(ReadShellPeerIdentity(GetDesktopWindow(), &identity)) << desktop_process << " " << image;
  // A window of another program that is no shell host.
  wchar_t folder[MAX_PATH] = {};
  GetSystemWindowsDirectoryW(folder, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(folder) + L"\\notepad.exe\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // Starting the process is retried, and the test stops if it never starts.
  ASSERT_TRUE(WithWineStartRetries([&] {
    return CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  }));
  // Gives notepad up to 20 s to reach idle so it has a window to find.
  WaitForInputIdle(process.hProcess, 20000);
  ProcessWindowSearch find = {process.dwProcessId, nullptr};
  EnumWindows(FindFirstWindowOfProcess, reinterpret_cast<LPARAM>(&find));
  EXPECT_NE(nullptr, find.window);
  if (find.window) {
    EXPECT_TRUE(ReadWindowOwnerIdentity(find.window, &identity));
    EXPECT_FALSE(ReadShellPeerIdentity(find.window, &identity));
  }
  // Ends notepad, then waits so its handles can be closed.
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
}

// A window of the test thread standing in for a shell extension: records every WM_COPYDATA.
class ReceiverWindow {
 public:
  // value() reads the first 4 bytes as an int32, and path() reads the payload as a whole
  // ShellPathRecord. Each fits only records of the matching kind.
  struct Received {
    DWORD kind;
    WPARAM sender;
    std::vector<uint8_t> payload;
    int32_t value() const { return *reinterpret_cast<const int32_t*>(payload.data()); }
    std::wstring path() const { return reinterpret_cast<const ShellPathRecord*>(payload.data())->path; }
  };

  // A second receiver's RegisterClassW fails because the class already exists. The result is
  // ignored, and CreateWindowW still uses the registered class.
  ReceiverWindow() {
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = &ReceiverWindow::Proc;
    window_class.lpszClassName = L"LumoTestShellReceiver";
    RegisterClassW(&window_class);
    window_ = CreateWindowW(L"LumoTestShellReceiver", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~ReceiverWindow() { DestroyWindow(window_); }
  HWND hwnd() const { return window_; }
  std::vector<Received> received;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The payload is copied because lpData is valid only while the message is handled. Returning
    // TRUE lets the manager's send succeed.
    if (message == WM_COPYDATA) {
      auto* self = reinterpret_cast<ReceiverWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      const auto* bytes = static_cast<const uint8_t*>(copy->lpData);
      self->received.push_back({static_cast<DWORD>(copy->dwData), wparam,
                                 std::vector<uint8_t>(bytes, bytes + copy->cbData)});
      return TRUE;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
  HWND window_ = nullptr;
};

// Reports a different SID and session 0, so IsSameUserAndSession refuses every window.
bool OtherUser(HWND, ShellPeerIdentity* identity) {
  identity->userSid = L"S-1-5-21-9-9-9-4242";
  identity->sessionId = 0;
  return true;
}

class ShellExtendMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's reference keeps the manager alive until Release, and UnInit runs before that
    // release.
    manager_ = new CShellExtendMgr();
    manager_->AddRef();
    // The test thread's windows stand in for the extensions' (a shell host's, in another process).
    manager_->SetPeerIdentityReaderForTesting(&ReadWindowOwnerIdentity);
    ASSERT_EQ(0, manager_->Init());
    // window() stays null until SetUpWindow has run on the manager's thread.
    ASSERT_TRUE(WaitUntil([&] { return manager_->window() != nullptr; }));
  }
  void TearDown() override {
    manager_->UnInit();
    manager_->Release();
  }

  void Register(const ReceiverWindow& receiver) {
    // The extension registers from its window's message loop, so its thread has just read its
    // queue. Wine takes a thread that has not for 5 s for hung, even while it waits in
    // SendMessage, and the manager's records would wait for the catch-up.
    PumpPendingMessages();
    // Blocking, as the extension sends it; the records arrive before it returns.
    SendMessageW(manager_->window(), shell_link::WM_REGISTER_SHELL_WINDOW, 0,
                 reinterpret_cast<LPARAM>(receiver.hwnd()));
  }

  // Delivers what thread 4 sends after an asynchronous call.
  bool PumpUntil(const ReceiverWindow& receiver, size_t count) {
    return PumpMessagesUntil([&] { return receiver.received.size() >= count; });
  }

  void Report(uint32_t status, uint32_t result, const std::wstring& path) {
    // Only status, result and path vary between reports; the path2 argument is always empty.
    manager_->UpdatePathStateAsync(SyncProgressData(status, result, 0, 3, path, 1, L"", 0));
  }

  TestAccount account_;
  CShellExtendMgr* manager_ = nullptr;
};

// early registers first and so gets its state through the asynchronous report (root, then state).
// receiver registers afterwards, twice, and gets the stored state each time.
TEST_F(ShellExtendMgrTest, RegistrationGetsTheRootAndEveryStateAndIsListedOnce) {
  const std::wstring file = account_.Path(L"a.txt");
  ASSERT_TRUE(ScopedTempDir::WriteText(file, "x"));
  ReceiverWindow early;
  Register(early);
  Report(1, 0, file);
  ASSERT_TRUE(PumpUntil(early, 2));

  ReceiverWindow receiver;
  Register(receiver);
  Register(receiver);
  ASSERT_EQ(4u, receiver.received.size());  // root and the one state, twice
  for (const auto& r : receiver.received) EXPECT_EQ(reinterpret_cast<WPARAM>(manager_->window()), r.sender);
  EXPECT_EQ(static_cast<DWORD>(shell_link::kCopyDataSyncRoot), receiver.received[0].kind);
  // 524 bytes is the whole fixed record, whatever the path's length: 4 bytes of value plus 260
  // wide characters × 2.
  EXPECT_EQ(524u, receiver.received[0].payload.size());
  EXPECT_EQ(1, receiver.received[0].value());
  EXPECT_EQ(account_.root(), receiver.received[0].path());
  EXPECT_EQ(static_cast<DWORD>(shell_link::kCopyDataPathState), receiver.received[1].kind);
  EXPECT_EQ(shell_link::kPathStateSynchronising, receiver.received[1].value());
  EXPECT_EQ(file, receiver.received[1].path());

  // Listed once: one update reaches it once.
  receiver.received.clear();
  Report(3, 1, file);
  ASSERT_TRUE(PumpUntil(receiver, 1));
  // Draining the manager's thread and pumping again before counting would expose a second copy of
  // the update.
  ASSERT_TRUE(DrainEngineThread(LUMO_SHELL_EXTEND_THREAD));
  PumpPendingMessages();
  ASSERT_EQ(1u, receiver.received.size());
  EXPECT_EQ(shell_link::kPathStateNormal, receiver.received[0].value());
}

// Two reports of one file in different case: the registration sees one state, the later failed
// one.
TEST_F(ShellExtendMgrTest, StatesOfOnePathInTwoCasesAreOneEntry) {
  const std::wstring file = account_.Path(L"Case.txt");
  ASSERT_TRUE(ScopedTempDir::WriteText(file, "x"));
  Report(1, 0, file);
  Report(3, 2, account_.Path(L"CASE.TXT"));
  ASSERT_TRUE(DrainEngineThread(LUMO_SHELL_EXTEND_THREAD));
  ReceiverWindow receiver;
  Register(receiver);
  ASSERT_EQ(2u, receiver.received.size());  // the root and one state
  EXPECT_EQ(shell_link::kPathStateFailed, receiver.received[1].value());
}

// Builds a 300-character long-form path from 8-character folders that exist on disk, so ApplyState
// accepts it. Only its first 259 characters arrive.
TEST_F(ShellExtendMgrTest, LongPathArrivesCutTo259Characters) {
  // A path of 300 characters that exists on disk: the long form reaches past MAX_PATH.
  std::wstring path = L"\\\\?\\" + account_.root();
  while (path.size() < 300 - 1 - 8) {
    path += L"\\dddddddd";
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
  }
  path += L"\\" + std::wstring(300 - path.size() - 1, L'f');
  ASSERT_EQ(300u, path.size());
  ASSERT_TRUE(ScopedTempDir::WriteText(path, "x"));
  ReceiverWindow receiver;
  Register(receiver);
  // Drops the registration's root record, so the report's record is the first one left.
  receiver.received.clear();
  Report(3, 1, path);
  ASSERT_TRUE(PumpUntil(receiver, 1));
  EXPECT_EQ(path.substr(0, 259), receiver.received[0].path());
}

// The path that isn't on disk sends nothing. Pause arrives as kind 3 with value 3 in a 4-byte
// payload, and continue as kind 4 with value 4.
TEST_F(ShellExtendMgrTest, PauseContinueAndVanishedPaths) {
  ReceiverWindow receiver;
  Register(receiver);
  receiver.received.clear();
  Report(1, 0, account_.Path(L"not-there.txt"));  // refused: nothing sent
  manager_->PauseAsync();
  manager_->ContinueAsync();
  ASSERT_TRUE(PumpUntil(receiver, 2));
  ASSERT_EQ(2u, receiver.received.size());
  EXPECT_EQ(3u, receiver.received[0].kind);
  EXPECT_EQ(4u, receiver.received[0].payload.size());
  EXPECT_EQ(3, receiver.received[0].value());
  EXPECT_EQ(4u, receiver.received[1].kind);
  EXPECT_EQ(4, receiver.received[1].value());
}

// The stored state of a.txt moves under the new root, and the root record (kind 2) comes before
// it.
TEST_F(ShellExtendMgrTest, RootChangeSendsTheNewRootAndMovesTheStates) {
  const std::wstring file = account_.Path(L"a.txt");
  ASSERT_TRUE(ScopedTempDir::WriteText(file, "x"));
  Report(3, 1, file);
  ASSERT_TRUE(DrainEngineThread(LUMO_SHELL_EXTEND_THREAD));
  ReceiverWindow receiver;
  Register(receiver);
  receiver.received.clear();
  const std::wstring newRoot = account_.folder().Child(L"Moved");
  manager_->UpdateNewRootPathAsync(FilePath(account_.root()), FilePath(newRoot));
  ASSERT_TRUE(PumpUntil(receiver, 2));
  EXPECT_EQ(2u, receiver.received[0].kind);
  EXPECT_EQ(newRoot, receiver.received[0].path());
  EXPECT_EQ(newRoot + L"\\a.txt", receiver.received[1].path());
}

// A refused registration means even the broadcast pause never reaches the window.
TEST_F(ShellExtendMgrTest, AnotherUsersWindowIsNeverRegistered) {
  manager_->SetPeerIdentityReaderForTesting(&OtherUser);
  ReceiverWindow receiver;
  Register(receiver);
  manager_->PauseAsync();
  ASSERT_TRUE(DrainEngineThread(LUMO_SHELL_EXTEND_THREAD));
  PumpPendingMessages();
  EXPECT_TRUE(receiver.received.empty());
}

TEST_F(ShellExtendMgrTest, WindowsOfThisProcessAreNeverRegistered) {
  // Anyone may send 0x464 naming a window of Lumo: its own windows would take link records for
  // requests (the tray agent's "show yourself", "quit"), and the manager's own would loop.
  manager_->SetPeerIdentityReaderForTesting(&ReadShellPeerIdentity);
  ReceiverWindow receiver;
  Register(receiver);
  // Registering the manager's own window is refused as well.
  SendMessageW(manager_->window(), shell_link::WM_REGISTER_SHELL_WINDOW, 0,
               reinterpret_cast<LPARAM>(manager_->window()));
  manager_->PauseAsync();
  ASSERT_TRUE(DrainEngineThread(LUMO_SHELL_EXTEND_THREAD));
  PumpPendingMessages();
  EXPECT_TRUE(receiver.received.empty());
}

// A window of a thread of its own that registers itself and then takes no message until Wake
// (a hung Explorer), or takes each state record slowly (400 ms). It counts the roots it got and
// keeps the paths of the states.
class ExplorerThread {
 public:
  enum Kind { kHangsUntilWoken, kSlow };

  // Uses manual-reset events. The thread registers with a blocking send, during which it handles
  // the manager's root record, then signals ready. A hanging kind waits for wake before pumping.
  ExplorerThread(HWND manager, Kind kind) : kind_(kind) {
    ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    wake_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, manager] {
      WNDCLASSW window_class = {};
      window_class.lpfnWndProc = &ExplorerThread::Proc;
      window_class.lpszClassName = L"LumoTestSlowShell";
      RegisterClassW(&window_class);
      HWND window = CreateWindowW(L"LumoTestSlowShell", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      SendMessageW(manager, shell_link::WM_REGISTER_SHELL_WINDOW, 0, reinterpret_cast<LPARAM>(window));
      SetEvent(ready_);
      if (kind_ == kHangsUntilWoken) WaitForSingleObject(wake_, 60000);
      MSG message;
      // WAIT_OBJECT_0 + 1 means messages are waiting. release_ being set, or 60 s with no message,
      // ends the loop.
      while (MsgWaitForMultipleObjects(1, &release_, FALSE, 60000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
      }
      DestroyWindow(window);
    });
  }
  // Sets both wake and release so the thread leaves both of its waits before the join.
  ~ExplorerThread() {
    SetEvent(wake_);
    SetEvent(release_);
    thread_.join();
    CloseHandle(ready_);
    CloseHandle(wake_);
    CloseHandle(release_);
  }
  bool WaitReady() { return WaitForSingleObject(ready_, 20000) == WAIT_OBJECT_0; }
  void Wake() { SetEvent(wake_); }
  int roots() {
    std::lock_guard<std::mutex> hold(lock_);
    return roots_;
  }
  std::set<std::wstring> states() {
    std::lock_guard<std::mutex> hold(lock_);
    return states_;
  }

 private:
  // Counted under the lock because the test thread reads the counts. The slow kind sleeps 400 ms
  // per state record.
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
      auto* self = reinterpret_cast<ExplorerThread*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      std::lock_guard<std::mutex> hold(self->lock_);
      if (copy->dwData == shell_link::kCopyDataSyncRoot) ++self->roots_;
      if (copy->dwData == shell_link::kCopyDataPathState) {
        self->states_.insert(static_cast<const ShellPathRecord*>(copy->lpData)->path);
        if (self->kind_ == kSlow) Sleep(400);
      }
      return TRUE;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
  const Kind kind_;
  HANDLE ready_ = nullptr;
  HANDLE wake_ = nullptr;
  HANDLE release_ = nullptr;
  std::thread thread_;
  std::mutex lock_;
  int roots_ = 0;
  std::set<std::wstring> states_;
};

// The files are written so ApplyState finds each path on disk.
std::vector<std::wstring> TwentyFiles(const TestAccount& account) {
  std::vector<std::wstring> files;
  for (int i = 0; i < 20; ++i) {
    files.push_back(account.Path(L"f" + std::to_wstring(i) + L".txt"));
    ScopedTempDir::WriteText(files.back(), "x");
  }
  return files;
}

// The first record waits for a window that stopped answering (the 5 s time-out at most); the
// other 19 are not sent to it. Once it answers again, it gets the root and all 20 states without
// registering again (the extension registers once per program window).
TEST_F(ShellExtendMgrTest, AHungWindowCostsOneTimeOutAndCatchesUpOnceItAnswers) {
  ExplorerThread explorer(manager_->window(), ExplorerThread::kHangsUntilWoken);
  ASSERT_TRUE(explorer.WaitReady());
  ASSERT_EQ(1, explorer.roots());
  const std::vector<std::wstring> files = TwentyFiles(account_);
  const ULONGLONG start = GetTickCount64();
  for (const auto& file : files) Report(1, 0, file);
  ASSERT_TRUE(DrainEngineThread(LUMO_SHELL_EXTEND_THREAD, 60000));
  const ULONGLONG took = GetTickCount64() - start;
  printf("20 records for a hung window took %llu ms\n", static_cast<unsigned long long>(took));
  EXPECT_LT(took, 8000u);

  explorer.Wake();
  EXPECT_TRUE(WaitUntil([&] { return explorer.roots() >= 2 && explorer.states().size() == files.size(); }))
      << explorer.roots() << " roots, " << explorer.states().size() << " states";
  EXPECT_EQ(std::set<std::wstring>(files.begin(), files.end()), explorer.states());
}

// The stop does not wait while records queued for a slow window go out one by one.
TEST_F(ShellExtendMgrTest, TheStopSkipsTheRecordsStillQueued) {
  ExplorerThread explorer(manager_->window(), ExplorerThread::kSlow);
  ASSERT_TRUE(explorer.WaitReady());
  for (const auto& file : TwentyFiles(account_)) Report(1, 0, file);  // 8 s of records at 400 ms
  const ULONGLONG start = GetTickCount64();
  manager_->UnInit();
  const ULONGLONG took = GetTickCount64() - start;
  printf("the stop behind 20 slow records took %llu ms\n", static_cast<unsigned long long>(took));
  EXPECT_LT(took, 3000u);
}

// The probe prints the block's size and window handle. Output must start with "24 " followed by
// the manager's handle as an unsigned 32-bit number, the two fields PublishWindow writes.
TEST_F(ShellExtendMgrTest, SecondProcessReadsTheBlock) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring probe = FilePath(self).DirName().Append(L"ShellBlockProbe.exe").value();
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, &inherit, 0));
  // Only the write end is inherited, so the child can't hold the read end open.
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = write;
  PROCESS_INFORMATION process = {};
  std::wstring command = L"\"" + probe + L"\"";
  ASSERT_TRUE(WithWineStartRetries([&] {
    return CreateProcessW(probe.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  }));
  // Closing the parent's copy of the write end lets ReadFile reach end of file once the child has
  // exited.
  CloseHandle(write);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 30000));
  DWORD exit_code = 99;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  char buffer[128] = {};
  DWORD got = 0;
  ReadFile(read, buffer, sizeof(buffer) - 1, &got, nullptr);
  CloseHandle(read);
  EXPECT_EQ(0u, exit_code) << buffer;
  const std::string expected =
      "24 " + std::to_string(static_cast<uint32_t>(reinterpret_cast<UINT_PTR>(manager_->window())));
  EXPECT_EQ(expected, std::string(buffer).substr(0, expected.size()));
}

}  // namespace
