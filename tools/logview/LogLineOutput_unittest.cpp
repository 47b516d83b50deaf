#include "tools/logview/LogLineOutput.h"

#include <gtest/gtest.h>

#include <string>

#include "Util/CodePage.h"
#include "Util/testing/ScopedTempDir.h"

namespace {

// "同步 文件" as a writer on a Chinese system logs it (GBK), and in UTF-8.
const char kSyncFileGbk[] = "\xCD\xAC\xB2\xBD \xCE\xC4\xBC\xFE";
const wchar_t kSyncFile[] = L"\x540C\x6B65 \x6587\x4EF6";
const char kSyncFileUtf8[] = "\xE5\x90\x8C\xE6\xAD\xA5 \xE6\x96\x87\xE4\xBB\xB6";

TEST(LogLineOutputTest, DecodesTheWritersCodePageWithoutItsLineEnds) {
  const struct {
    std::string line;
    UINT code_page;
    std::wstring expected;
  } cases[] = {
      {std::string(kSyncFileGbk), kCodePageGbk, kSyncFile},
      {std::string(kSyncFileGbk) + "\r\n", kCodePageGbk, kSyncFile},
      {"Lumo_SyncTask: started\n", 1252, L"Lumo_SyncTask: started"},
      {"a\rb\n\n", 1252, L"a\rb"},  // only the ends go
      {"\r\n", 1252, L""},
      {"", 1252, L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, DecodeLogLine(c.line.data(), c.line.size(), c.code_page)) << c.line;
  }
}

// A file or pipe (a test's log, `./lumo.sh run`'s lumo.log) gets UTF-8, so Chinese survives the
// console's code page, which under Wine has none.
TEST(LogLineOutputTest, AFileGetsUtf8Lines) {
  ScopedTempDir folder;
  const std::wstring path = folder.Child(L"log.txt");
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  {
    CLogLineOutput output(file);
    EXPECT_FALSE(output.console());
    EXPECT_TRUE(output.WriteLine(kSyncFile));
    EXPECT_TRUE(output.WriteLine(L"Lumo_Main: ok"));
  }
  CloseHandle(file);
  EXPECT_EQ(std::string(kSyncFileUtf8) + "\r\nLumo_Main: ok\r\n", ScopedTempDir::ReadText(path));
}

TEST(LogLineOutputTest, NoHandleTakesNothing) {
  for (HANDLE handle : {HANDLE(nullptr), INVALID_HANDLE_VALUE}) {
    CLogLineOutput output(handle);
    EXPECT_FALSE(output.console());
    EXPECT_FALSE(output.WriteLine(L"lost"));
  }
}

}  // namespace
