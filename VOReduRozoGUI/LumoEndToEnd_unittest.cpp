// The program as a user runs it, against the development server: Lumo.exe starts, signs in with
// the account the login control saved (through our stand-in control, as on a computer where the
// user signed in before), syncs its folder, and a file dropped into the folder reaches the
// server; an uninstaller's request then ends it, and it signs out on the server first. With its
// folder gone, it asks before anything syncs, and ./lumo.sh run's helper reads the question and
// answers it from the command line. Every wait polls with a deadline.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/testing/ScopedTempDir.h"
#include "Util/testing/TestProgram.h"
#include "Util/testing/WindowCapture.h"
#include "VOReduRozoGUI/testing/ChildProcess.h"
#include "framework/testing/PumpMessages.h"
#include "tools/devserver/testing/DevServerProcess.h"
#include "tools/lumorun/RunSeed.h"
#include "tools/lumorun/ShownWindows.h"

namespace {

const uint32_t kAccount = 10001;
const DWORD kWaitMs = 90000;

// The server's count of a command (asked at most five times a second).
uint32_t CommandCount(devserver::DevServerProcess& server, uint16_t command) {
  Sleep(200);
  std::map<uint16_t, uint32_t> counts;
  return server.admin().CommandCounts(&counts) ? counts[command] : 0;
}

// Prepares the test's prefix for Lumo.exe to start signed in to `server`, syncing `sync`.
void PrepareStart(devserver::DevServerProcess& server, const std::wstring& sync) {
  RunSeedOptions options;
  options.server = server.host_port_w();
  options.account = kAccount;
  options.password = "secret";
  options.sync_folder = sync;
  options.rebind_folder = true;  // each test binds a folder of its own
  options.program_folder = TestProgramFolder();
  std::wstring error;
  ASSERT_TRUE(PrepareSignedInStart(options, &error)) << error.c_str();
}

TEST(LumoEndToEndTest, StartsSignedInAndAFileDroppedInTheFolderReachesTheServer) {
  devserver::DevServerProcess server;
  ASSERT_TRUE(server.Start()) << server.last_error();
  ASSERT_FALSE(server.AddAccount(kAccount, "secret").empty());
  ScopedTempDir folder;
  const std::wstring sync = folder.Child(L"sync");

  ASSERT_NO_FATAL_FAILURE(PrepareStart(server, sync));

  ChildProcess lumo;
  ASSERT_TRUE(lumo.Start(L"\"" + BesideTestProgram(L"Lumo.exe") + L"\""));
  // Signed in and syncing: the engine's heartbeat reaches the server.
  ASSERT_TRUE(PumpMessagesUntil([&] { return CommandCount(server, 173) > 0 || !lumo.Running(); }, kWaitMs));
  ASSERT_TRUE(lumo.Running());

  ASSERT_TRUE(ScopedTempDir::WriteText(sync + L"\\dropped.txt", "dropped into the folder"));
  std::string listing;
  EXPECT_TRUE(PumpMessagesUntil(
      [&] {
        Sleep(200);
        return server.admin().List(kAccount, "/", true, &listing) && listing.find(" 23 ") != std::string::npos &&
               listing.find("/dropped.txt") != std::string::npos;
      },
      kWaitMs))
      << listing;

  // "/Uninstall" asks the running program to quit: it signs out on the server and ends.
  ChildProcess uninstall;
  ASSERT_TRUE(uninstall.Start(L"\"" + BesideTestProgram(L"Lumo.exe") + L"\" /Uninstall"));
  ASSERT_TRUE(uninstall.WaitForExit(30000, false));
  EXPECT_TRUE(lumo.WaitForExit(10000, false));
  EXPECT_LE(1u, CommandCount(server, 130));  // the logout
}

// The folder-missing dialog, as another program on the desktop sees it and answers it: the run
// script's helper reads what Lumo asks (its caption, the folder it names) and gives the answer
// in the headless runner's words, clicking as a user does. "rebind" makes the folder again and
// syncs; "stop" ends Lumo and leaves the folder as it is.
TEST(LumoEndToEndTest, AQuestionAboutAMissingFolderIsReadAndAnsweredFromOutside) {
  devserver::DevServerProcess server;
  ASSERT_TRUE(server.Start()) << server.last_error();
  ASSERT_FALSE(server.AddAccount(kAccount, "secret").empty());
  FolderLostDialogTexts texts;
  texts.caption = ReadPlatformText(LUMO_PROGRAM_STRINGS, L"DIRMISSWND_CAPTION");
  texts.ok = ReadPlatformText(LUMO_PROGRAM_STRINGS, L"OK");
  ASSERT_FALSE(texts.caption.empty() || texts.ok.empty());

  for (const FolderLostAnswer answer : {FolderLostAnswer::kStop, FolderLostAnswer::kRebind}) {
    const bool rebind = answer == FolderLostAnswer::kRebind;
    SCOPED_TRACE(rebind ? "rebind" : "stop");
    ScopedTempDir folder;
    const std::wstring sync = folder.Child(L"sync");
    ASSERT_NO_FATAL_FAILURE(PrepareStart(server, sync));
    ASSERT_TRUE(DeletePath(FilePath(sync), true));
    const uint32_t heartbeats = CommandCount(server, 173);

    ChildProcess lumo;
    ASSERT_TRUE(lumo.Start(L"\"" + BesideTestProgram(L"Lumo.exe") + L"\""));
    ShownWindow asked;
    ASSERT_TRUE(PumpMessagesUntil(
        [&] {
          Sleep(100);
          for (const ShownWindow& window : FindShownWindows(L"Lumo.exe")) {
            if (window.caption == texts.caption) asked = window;
          }
          return asked.handle != nullptr || !lumo.Running();
        },
        kWaitMs));
    ASSERT_TRUE(asked.handle) << "Lumo ended without asking";
    EXPECT_NE(asked.texts.end(), std::find(asked.texts.begin(), asked.texts.end(), sync)) << "the question names the folder";
    EXPECT_EQ(heartbeats, CommandCount(server, 173)) << "nothing syncs while Lumo asks";
    if (!rebind) EXPECT_TRUE(CaptureWindowToPng(GetDesktopWindow(), BesideTestProgram(L"FolderMissing-Asked.png")));

    std::wstring error;
    ASSERT_TRUE(AnswerFolderLost(asked.handle, answer, texts, 10000, &error)) << error.c_str();
    if (rebind) {
      ASSERT_TRUE(PumpMessagesUntil([&] { return CommandCount(server, 173) > heartbeats || !lumo.Running(); }, kWaitMs));
      EXPECT_TRUE(lumo.Running());
      EXPECT_TRUE(DirectoryExists(FilePath(sync))) << "made again where it was";
      ChildProcess uninstall;
      ASSERT_TRUE(uninstall.Start(L"\"" + BesideTestProgram(L"Lumo.exe") + L"\" /Uninstall"));
      ASSERT_TRUE(uninstall.WaitForExit(30000, false));
      EXPECT_TRUE(lumo.WaitForExit(10000, false));
    } else {
      EXPECT_TRUE(lumo.WaitForExit(30000, false)) << "Lumo ends";
      EXPECT_FALSE(DirectoryExists(FilePath(sync))) << "and leaves the folder as it is";
    }
  }
}

}  // namespace
