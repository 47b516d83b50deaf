// The program as a user runs it, against the development server: Lumo.exe starts, signs in with
// the account the login control saved (through our stand-in control, as on a computer where the
// user signed in before), syncs its folder, and a file dropped into the folder reaches the
// server; an uninstaller's request then ends it, and it signs out on the server first. Every
// wait polls with a deadline.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Util/testing/ScopedTempDir.h"
#include "Util/testing/TestProgram.h"
#include "VOReduRozoGUI/testing/ChildProcess.h"
#include "framework/testing/PumpMessages.h"
#include "tools/devserver/testing/DevServerProcess.h"
#include "tools/lumorun/RunSeed.h"

namespace {

const uint32_t kAccount = 10001;
const DWORD kWaitMs = 90000;

// The server's count of a command (asked at most five times a second).
uint32_t CommandCount(devserver::DevServerProcess& server, uint16_t command) {
  Sleep(200);
  std::map<uint16_t, uint32_t> counts;
  return server.admin().CommandCounts(&counts) ? counts[command] : 0;
}

TEST(LumoEndToEndTest, StartsSignedInAndAFileDroppedInTheFolderReachesTheServer) {
  devserver::DevServerProcess server;
  ASSERT_TRUE(server.Start()) << server.last_error();
  ASSERT_FALSE(server.AddAccount(kAccount, "secret").empty());
  ScopedTempDir folder;
  const std::wstring sync = folder.Child(L"sync");

  RunSeedOptions options;
  options.server = server.host_port_w();
  options.account = kAccount;
  options.password = "secret";
  options.sync_folder = sync;
  options.program_folder = TestProgramFolder();
  std::wstring error;
  ASSERT_TRUE(PrepareSignedInStart(options, &error)) << error.c_str();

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

}  // namespace
