/*
 * Tests IsTrustedPipeServer against a pipe this test process serves, so the server stays fixed and
 * the expected identity's user and session are varied.
 */
#include "services/ipc/PipeServerIdentity.h"

#include <gtest/gtest.h>

#include <string>

#include "services/ipc/testing/RawPipePeer.h"

namespace IPC {
namespace {

// A client handle on a pipe this process serves, so the server's identity is this process's.
class PipeServerIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.valid());
    // Opening the pipe by name gives the client-end handle whose server process id is then looked
    // up.
    client_ = CreateFileW(peer_.name().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, client_);
    ASSERT_TRUE(ReadOwnProcessIdentity(&own_));
  }
  void TearDown() override {
    if (client_ != INVALID_HANDLE_VALUE) CloseHandle(client_);
  }

  RawPipePeer peer_;
  HANDLE client_ = INVALID_HANDLE_VALUE;
  ProcessIdentity own_;
};

TEST_F(PipeServerIdentityTest, OnlyAServerOfTheSameUserAndSessionIsTaken) {
  struct Case {
    const char* name;
    std::wstring user;
    int session_offset;
    bool taken;
  } cases[] = {
      {"this user, this session", own_.userSid, 0, true},
      {"another user", L"S-1-5-21-1111-2222-3333-1001", 0, false},
      {"this user, another session", own_.userSid, 1, false},
      {"a user that could not be read", L"", 0, false},
  };
  for (const Case& c : cases) {
    // A session_offset of 1 names a session this process is not in, so only own_'s SID and session
    // together are taken.
    const ProcessIdentity expected{c.user, own_.sessionId + c.session_offset};
    std::wstring why;
    EXPECT_EQ(c.taken, IsTrustedPipeServer(client_, expected, &why)) << c.name;
    // `why` is written only on refusal, so it stays empty exactly when the server is taken.
    EXPECT_EQ(c.taken, why.empty()) << c.name;
  }
}

TEST_F(PipeServerIdentityTest, AHandleThatIsNoPipeIsRefused) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  // The test's own executable opened as a file is a handle with no pipe server, so the process id
  // lookup fails first.
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  std::wstring why;
  EXPECT_FALSE(IsTrustedPipeServer(file, own_, &why));
  EXPECT_FALSE(why.empty());
  CloseHandle(file);
}

}  // namespace
}  // namespace IPC
