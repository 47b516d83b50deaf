#include "tools/devserver/testing/DevServerProcess.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include "Util/testing/ScopedTempDir.h"
#include "tools/devserver/ProtocolTestClient.h"
#include "tools/devserver/Tokens.h"

namespace devserver {
namespace {

TEST(DevServerProcessTest, ServesTheProtocolAndTheAdminSideAndCleansUp) {
  DevServerProcess server;
  ASSERT_TRUE(server.Start()) << server.last_error();
  EXPECT_NE(0, server.port());
  const std::string credential = server.AddAccount(5150);
  ASSERT_EQ(64u, credential.size()) << server.last_error();
  ASSERT_TRUE(server.admin().Put(5150, "/hello.txt", "hi"));

  ProtocolTestClient client(server.port(), 5150, credential);
  DiskNetWork::CGetListReq req;
  req.dir_id = 1;
  DiskNetWork::CGetListResp listing;
  client.Call(DiskNetWork::CMD_GET_DIR_LIST_REQ, &req, &listing);
  EXPECT_EQ(0, listing.status);
  ASSERT_EQ(1u, listing.entries.size());
  EXPECT_EQ(L"hello.txt", listing.entries[0].name);
  std::map<uint16_t, uint32_t> counts;
  ASSERT_TRUE(server.admin().CommandCounts(&counts));
  EXPECT_EQ(1u, counts[DiskNetWork::CMD_GET_DIR_LIST_REQ]);

  const std::wstring data = server.data_dir();
  server.Stop();
  EXPECT_FALSE(server.running());
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(data.c_str())) << "the temporary data folder is gone";
}

TEST(DevServerProcessTest, TheTreeOutlivesARestartAndTheAdminCommandLineReachesIt) {
  ScopedTempDir data;
  DevServerProcess::Options options;
  options.data_dir = data.path();
  {
    DevServerProcess server;
    ASSERT_TRUE(server.Start(options)) << server.last_error();
    ASSERT_FALSE(server.AddAccount(77).empty());
    ASSERT_TRUE(server.admin().Mkdir(77, "/a/b"));
    // The command line goes to the running server.
    std::string out;
    EXPECT_EQ(0, RunAdminCommand({"--data", WideToUtf8(data.path()), "mv", "77", "/a/b", "/c"}, &out)) << out;
    out.clear();
    EXPECT_EQ(0, RunAdminCommand({"--data", WideToUtf8(data.path()), "ls", "77", "-r"}, &out)) << out;
    EXPECT_NE(std::string::npos, out.find(" /a\n"));
    EXPECT_NE(std::string::npos, out.find(" /c\n"));
    server.Stop();
  }
  // Without a server the command line works on the data folder itself.
  std::string out;
  EXPECT_EQ(0, RunAdminCommand({"--data", WideToUtf8(data.path()), "rm", "77", "/a"}, &out)) << out;
  DevServerProcess again;
  ASSERT_TRUE(again.Start(options)) << again.last_error();
  std::string listing;
  ASSERT_TRUE(again.admin().List(77, "/", true, &listing));
  EXPECT_EQ(0u, listing.find("d ")) << listing;
  EXPECT_EQ(std::string::npos, listing.find("/a")) << listing;
  EXPECT_NE(std::string::npos, listing.find(" /c\n")) << listing;
}

TEST(DevServerProcessTest, AdminCommandLineRefusesWhatItCannotDo) {
  ScopedTempDir data;
  const std::string dir = WideToUtf8(data.path());
  struct Case {
    std::vector<std::string> args;
    int rc;
  };
  const Case cases[] = {
      {{"ls", "1"}, 2},                                   // no data folder
      {{"--data", dir}, 2},                               // no command
      {{"--data", dir, "frobnicate"}, 2},                 // unknown command
      {{"--data", dir, "ls", "0"}, 2},                    // account 0 is no account
      {{"--data", dir, "mkdir", "99", "/x"}, 1},          // unknown account
      {{"--data", dir, "add-account", "99", "pw"}, 0},
      {{"--data", dir, "add-account", "99", "pw"}, 1},    // exists
      {{"--data", dir, "mkdir", "99", "/x"}, 0},
      {{"--data", dir, "mkdir", "99", "/x"}, 1},          // exists
      {{"--data", dir, "put", "99", "/x/f", "Z:\\no\\such\\file"}, 1},
      {{"--data", dir, "rm", "99", "/"}, 1},              // the root stays
      {{"--data", dir, "shutdown"}, 1},                   // nothing runs
  };
  for (const Case& c : cases) {
    std::string out;
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(c.rc, RunAdminCommand(c.args, &out)) << line << "\n" << out;
  }
}

}  // namespace
}  // namespace devserver
