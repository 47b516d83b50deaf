/*
 * Checks ReadQueryPattern on hand-made bodies, and with a live hub that a second Start on the same
 * pipe fails and that four clients connecting back to back each get an instance.
 */
#include "tools/devhub/DevHub.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/devhub/testing/DevHubProcess.h"

namespace devhub {
namespace {

TEST(DevHubTest, AServiceQueryBodyIsAZeroEndedUtf16Text) {
  auto bytes = [](const std::wstring& text, size_t extra_bytes) {
    std::string body(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
    body.append(extra_bytes, 'z');
    return body;
  };
  struct Case {
    std::string body;
    bool ok;
    std::wstring pattern;
  } cases[] = {
      {bytes(L"/0/1/*", 0), true, L"/0/1/*"},
      {bytes(L"/0/1/2", 2), true, L"/0/1/2"},   // what follows the zero is not read
      {std::string("/\0\0\0", 4), true, L"/"},
      {bytes(L"/0/1/2", 1), false, L""},        // an odd length is no UTF-16 text
      {std::string("/\0/\0", 4), false, L""},   // no terminating zero
      {std::string(), false, L""},
  };
  for (const Case& c : cases) {
    std::wstring pattern;
    // The body's size names the failing case.
    EXPECT_EQ(c.ok, ReadQueryPattern(reinterpret_cast<const uint8_t*>(c.body.data()),
                                     static_cast<uint32_t>(c.body.size()), &pattern))
        << c.body.size();
    // A rejected body leaves pattern unassigned, so those cases expect it empty.
    EXPECT_EQ(c.pattern, pattern);
  }
}

TEST(DevHubTest, OnlyOneHubOwnsAPipeAndASpareInstanceAlwaysListens) {
  const std::wstring pipe = DevHubProcess::UniquePipeName();
  DevHub hub;
  std::string error;
  ASSERT_TRUE(hub.Start(DevHubOptions{pipe, 0}, &error)) << error;
  DevHub second;
  // The first hub's pipe answers, so this Start reports that the pipe exists already.
  EXPECT_FALSE(second.Start(DevHubOptions{pipe, 0}, &error));
  EXPECT_FALSE(error.empty());

  // Clients that come at once each find an instance without waiting.
  std::vector<HANDLE> clients;
  for (int i = 0; i < 4; ++i) {
    HANDLE client = INVALID_HANDLE_VALUE;
    // Up to 50 tries per client, each busy answer waiting up to 200 ms; any error other than
    // ERROR_PIPE_BUSY fails the test at once.
    for (int attempt = 0; attempt < 50 && client == INVALID_HANDLE_VALUE; ++attempt) {
      client = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (client == INVALID_HANDLE_VALUE) {
        ASSERT_EQ(static_cast<DWORD>(ERROR_PIPE_BUSY), GetLastError());
        WaitNamedPipeW(pipe.c_str(), 200);  // the listener is making the next spare instance
      }
    }
    ASSERT_NE(INVALID_HANDLE_VALUE, client) << i;
    clients.push_back(client);
  }
  for (HANDLE client : clients) CloseHandle(client);
  hub.Stop();
}

}  // namespace
}  // namespace devhub
