// Lumo.exe itself in its short-lived roles: a second start, "/install", "/Uninstall" and a bad
// command line. The test program holds the single-instance mutex throughout, so every Lumo.exe
// it starts is a second instance; the running instance is the test program (its tray-agent
// window, recording what arrives) or the fake instance (testing/FakeInstanceMain.cpp).
#include "VOReduRozoGUI/HalvixSyncDiskGUIApp.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Util/RegistryValue.h"
#include "Util/SuiteFolders.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/SecondInstance.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/StartWithComputer.h"
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayAgent.h"
#include "VOReduRozoGUI/testing/ChildProcess.h"
#include "framework/ZRCoreCreator.h"
#include "framework/ZRCoreStartup.h"

namespace {

TEST(PathWithFolderTest, Table) {
  EXPECT_EQ(L"C:\\a;D:\\Lumo", PathWithFolder(L"C:\\a", L"D:\\Lumo"));
  EXPECT_EQ(L"C:\\a;D:\\Lumo", PathWithFolder(L"C:\\a;", L"D:\\Lumo"));
  EXPECT_EQ(L"D:\\Lumo", PathWithFolder(L"", L"D:\\Lumo"));
}

// The suite's programs ask the core for the shared configuration file (object 8); nothing
// served it in Lumo.
TEST(CoreObjectCreatorsTest, TheCoreMakesTheSharedConfigurationFile) {
  HalvixSyncDiskGUIApp::RegisterCoreObjectCreators();
  ASSERT_EQ(S_OK, StartZRCore());
  IZRCore* core = AcquireZRCore();
  ASSERT_NE(nullptr, core);
  TCOMIUnknown* file = nullptr;
  EXPECT_EQ(S_OK, core->CreateObject(kZRConfigFileObjectId, &file));
  if (file) file->Release();
  core->Release();
  ShutdownZRCore();
  SetZRConfigFileCreator(nullptr);
}

std::vector<ULONG_PTR> g_requests;
WNDPROC g_agent_procedure = nullptr;

// The test program's agent window as a running instance that records each request's dwData.
LRESULT CALLBACK RecordRequests(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA && lparam) g_requests.push_back(reinterpret_cast<COPYDATASTRUCT*>(lparam)->dwData);
  return CallWindowProcW(g_agent_procedure, window, message, wparam, lparam);
}

class LumoProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bool already_running = false;
    mutex_ = AcquireSingleInstanceMutex(&already_running);
  }
  static void TearDownTestSuite() {
    if (mutex_) CloseHandle(mutex_);
    mutex_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(nullptr, mutex_);
    g_requests.clear();
    ResetTrayAgentForTesting();
  }
  void TearDown() override { ResetTrayAgentForTesting(); }

  // The test program's agent window, as a running instance's.
  void BeTheRunningInstance() {
    HWND agent = GetTrayAgent()->GetWindow();
    ASSERT_NE(nullptr, agent);
    g_agent_procedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(agent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordRequests)));
  }

  // Runs Lumo.exe with `arguments` until it ends (at most 20 s).
  bool RunLumo(const std::wstring& arguments, bool pump, ChildProcess* lumo) {
    return lumo->Start(L"\"" + BesideTestProgram(L"Lumo.exe") + L"\" " + arguments) &&
           lumo->WaitForExit(20000, pump);
  }

  static HANDLE mutex_;
};
HANDLE LumoProgramTest::mutex_ = nullptr;

TEST_F(LumoProgramTest, ASecondPlainStartAsksTheRunningOneToShowItselfAndEnds) {
  ChildProcess alone;  // no agent window: the second start ends without a word
  ASSERT_TRUE(RunLumo(L"", true, &alone));

  BeTheRunningInstance();
  ChildProcess second;
  ASSERT_TRUE(RunLumo(L"", true, &second));
  EXPECT_EQ(std::vector<ULONG_PTR>{kRequestShowFromSecondStart}, g_requests);

  // A first instance that takes no messages keeps the second start waiting a second, no longer.
  g_requests.clear();
  ChildProcess waiting;
  ASSERT_TRUE(RunLumo(L"", false, &waiting));
  // (The wait itself is measured without a program's start-up in SecondInstance_unittest.) Here
  // only that it ends on its own, not after some long time-out: a program's start-up alone varies
  // by seconds on a busy machine, so it is taken as the longer of two plain starts, one on each
  // side of the waiting one.
  EXPECT_LE(1000u, waiting.elapsed_ms());
  ResetTrayAgentForTesting();
  ChildProcess aloneAgain;
  ASSERT_TRUE(RunLumo(L"", true, &aloneAgain));
  EXPECT_GT(std::max(alone.elapsed_ms(), aloneAgain.elapsed_ms()) + 5000, waiting.elapsed_ms());
}

TEST_F(LumoProgramTest, ABadCommandLineEndsAtOnceWithoutAWord) {
  BeTheRunningInstance();
  for (const wchar_t* arguments : {L"/bogus", L"/inst", L"/install /install"}) {
    ChildProcess lumo;
    ASSERT_TRUE(RunLumo(arguments, true, &lumo)) << arguments;
  }
  EXPECT_TRUE(g_requests.empty());
}

TEST_F(LumoProgramTest, InstallLeavesTheRunningInstanceAlone) {
  BeTheRunningInstance();
  ChildProcess lumo;
  ASSERT_TRUE(RunLumo(L"/install", true, &lumo));
  EXPECT_TRUE(g_requests.empty());
}

TEST_F(LumoProgramTest, UninstallEndsAnInstanceThatIgnoresItAfterFiveSeconds) {
  ChildProcess instance;
  ASSERT_TRUE(instance.Start(L"\"" + BesideTestProgram(L"fakeinstance\\Lumo.exe") + L"\" --mode ignore", true));
  ChildProcess lumo;
  ASSERT_TRUE(RunLumo(L"/Uninstall", false, &lumo));
  EXPECT_LE(4500u, lumo.elapsed_ms());
  EXPECT_FALSE(instance.Running());
}

TEST_F(LumoProgramTest, UninstallEndsNoOtherProgram) {
  ScopedTempDir folder;
  const std::wstring other = folder.Child(L"Other.exe");
  ASSERT_TRUE(CopyFileW(BesideTestProgram(L"fakeinstance\\Lumo.exe").c_str(), other.c_str(), FALSE));
  ChildProcess instance;
  ASSERT_TRUE(instance.Start(L"\"" + other + L"\" --mode ignore", true));
  ChildProcess lumo;
  ASSERT_TRUE(RunLumo(L"/Uninstall", false, &lumo));
  EXPECT_TRUE(instance.Running());
}

TEST_F(LumoProgramTest, UninstallWithoutARunningInstanceDeletesTheDataFolder) {
  std::wstring shared;
  ASSERT_TRUE(GetCommonAppDataDir(&shared));
  if (shared.back() != L'\\') shared += L'\\';
  const std::wstring data = shared + L"Lumo";
  SHCreateDirectoryExW(nullptr, data.c_str(), nullptr);
  ASSERT_TRUE(ScopedTempDir::WriteText(data + L"\\LumoConfig.db", "records"));
  ChildProcess lumo;
  ASSERT_TRUE(RunLumo(L"/uninstall", true, &lumo));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(data.c_str()));
}

// The start-up box's Run entry would start a deleted program at every log-on; another
// program's entry beside it stays.
TEST_F(LumoProgramTest, UninstallRemovesOnlyLumosRunEntry) {
  ASSERT_TRUE(SetStartWithComputer(true));
  ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, kRunKey, L"OtherProgram", L"\"C:\\Other\\Other.exe\""));
  ChildProcess lumo;
  ASSERT_TRUE(RunLumo(L"/Uninstall", true, &lumo));
  std::wstring command;
  EXPECT_FALSE(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kRunValueName, 0, &command)) << command;
  EXPECT_TRUE(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, L"OtherProgram", 0, &command));
  EXPECT_EQ(L"\"C:\\Other\\Other.exe\"", command);

  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key));
  RegDeleteValueW(key, L"OtherProgram");
  RegCloseKey(key);
}

}  // namespace
