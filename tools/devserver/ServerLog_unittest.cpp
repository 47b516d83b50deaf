#include "tools/devserver/ServerLog.h"

#include <gtest/gtest.h>

#include <string>

#include "Util/testing/ScopedTempDir.h"

namespace devserver {
namespace {

// A log opened again (a restart of the server) goes on after the lines already there, one line
// per call with the line breaks of the text made spaces.
TEST(ServerLogTest, LinesFollowTheOnesAlreadyThereAcrossOpens) {
  ScopedTempDir temp;
  const std::wstring path = temp.Child(L"server.log");
  {
    ServerLog log;
    ASSERT_TRUE(log.Open(path, false));
    log.Line("first run");
  }
  {
    ServerLog log;
    ASSERT_TRUE(log.Open(path, false));
    log.Line("second run\r\nforged line");
    log.Line("last");
  }
  const std::string text = ScopedTempDir::ReadText(path);
  const size_t first = text.find("first run\n"), second = text.find("second run  forged line\n"),
               last = text.find("last\n");
  ASSERT_NE(std::string::npos, first) << text;
  ASSERT_NE(std::string::npos, second) << text;
  ASSERT_NE(std::string::npos, last) << text;
  EXPECT_LT(first, second);
  EXPECT_LT(second, last);
  EXPECT_EQ(last + 5, text.size());
  size_t lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  EXPECT_EQ(3u, lines) << text;
}

}  // namespace
}  // namespace devserver
