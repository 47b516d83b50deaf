// The program's texts as LumoRun reads them from its strings file: the folder-missing dialog is
// known by them. (Reading and answering Lumo's windows: LumoEndToEnd_unittest.cpp.)
#include "tools/lumorun/ShownWindows.h"

#include <gtest/gtest.h>

#include "Util/testing/ScopedTempDir.h"

namespace {
namespace shown_windows_test {

TEST(ShownWindowsTest, ThePlatformTextsAreReadFromTheStringsFile) {
  ScopedTempDir temp;
  const std::wstring file = temp.Child(L"zh-CN.xml");
  // Keys carry the "platform:" prefix in the file but are looked up without it, and the file holds
  // UTF-8 bytes that the first case expects back as wide text.
  ASSERT_TRUE(ScopedTempDir::WriteText(file,
                                       "<strings>\n"
                                       "  <s k=\"platform:OK\">\xE7\xA1\xAE\xE5\xAE\x9A</s>\n"
                                       "  <s k=\"platform:OKAY\">other</s>\n"
                                       "  <s k=\"platform:AMP\">a &amp; &lt;b&gt;</s>\n"
                                       "  <s k=\"platform:EMPTY\"></s>\n"
                                       "</strings>\n"));
  // OK next to OKAY shows that a lookup matches the whole key, not a prefix. AMP shows that
  // entities are unescaped. EMPTY and MISSING both give "", so callers cannot tell them apart.
  const struct {
    const wchar_t* key;
    std::wstring text;
  } cases[] = {
      {L"OK", L"\u786E\u5B9A"}, {L"OKAY", L"other"}, {L"AMP", L"a & <b>"}, {L"EMPTY", L""}, {L"MISSING", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, ReadPlatformText(file, c.key)) << c.key;
  // A strings file that does not exist also reads as "", not as an error.
  EXPECT_EQ(L"", ReadPlatformText(temp.Child(L"none.xml"), L"OK"));

  // Starting at kStop makes the first parse prove it writes kRebind.
  FolderLostAnswer answer = FolderLostAnswer::kStop;
  EXPECT_TRUE(ParseFolderLostAnswer(L"rebind", &answer));
  EXPECT_EQ(FolderLostAnswer::kRebind, answer);
  EXPECT_TRUE(ParseFolderLostAnswer(L"stop", &answer));
  EXPECT_EQ(FolderLostAnswer::kStop, answer);
  // Any word but "rebind" or "stop" is rejected.
  EXPECT_FALSE(ParseFolderLostAnswer(L"yes", &answer));
}

}  // namespace shown_windows_test
}  // namespace
