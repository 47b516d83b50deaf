#include "Util/CodePage.h"

#include <gtest/gtest.h>

namespace {

const wchar_t kChinese[] = L"同步文件夹\\我的Lumo\\照片.jpg";
// The same text in GBK (code page 936) and in UTF-8.
const char kChineseGbk[] = "\xCD\xAC\xB2\xBD\xCE\xC4\xBC\xFE\xBC\xD0\\\xCE\xD2\xB5\xC4Lumo\\\xD5\xD5\xC6\xAC.jpg";
const char kChineseUtf8[] =
    "\xE5\x90\x8C\xE6\xAD\xA5\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xB9\\\xE6\x88\x91\xE7\x9A\x84Lumo\\"
    "\xE7\x85\xA7\xE7\x89\x87.jpg";

TEST(CodePageTest, ChineseRoundTripsThroughGbkAndUtf8) {
  EXPECT_EQ(kChineseGbk, WideToMultiByte(kChinese, kCodePageGbk));
  EXPECT_EQ(kChinese, MultiByteToWide(kChineseGbk, kCodePageGbk));
  EXPECT_EQ(kChineseUtf8, WideToUTF8(kChinese));
  EXPECT_EQ(kChinese, UTF8ToWide(kChineseUtf8));
  EXPECT_EQ(kChinese, MultiByteToWide(kChineseUtf8, kCodePageUtf8));
}

TEST(CodePageTest, CharactersOutsideTheBasicPlaneSurviveUtf8) {
  const std::wstring emoji = L"a\U0001F600b";  // a surrogate pair in UTF-16
  EXPECT_EQ("a\xF0\x9F\x98\x80" "b", WideToUTF8(emoji));
  EXPECT_EQ(emoji, UTF8ToWide(WideToUTF8(emoji)));
}

TEST(CodePageTest, EmptyAndEmbeddedNulls) {
  EXPECT_EQ(L"", MultiByteToWide("", kCodePageGbk));
  EXPECT_EQ("", WideToUTF8(L""));
  EXPECT_EQ(std::wstring(L"a\0b", 3), UTF8ToWide(std::string("a\0b", 3)));
}

TEST(CodePageTest, AnInvalidCodePageGivesEmptyText) {
  EXPECT_EQ(L"", MultiByteToWide("abc", 12345));
  EXPECT_EQ("", WideToMultiByte(L"abc", 12345));
}

}  // namespace
