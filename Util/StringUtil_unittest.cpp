#include "Util/StringUtil.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(StringUtilTest, EqualsIgnoreCaseOrdersLikeAnOrdinalCompare) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int expected;
  };
  const Case cases[] = {
      {L"C:\\Sync\\A.txt", L"c:\\sync\\a.TXT", 0},
      {L"", L"", 0},
      {L"ÄÖÜ", L"äöü", 0},         // beyond ASCII
      {L"Привет", L"пРИВЕТ", 0},    // Cyrillic
      {L"同步文件", L"同步文件", 0},
      {L"abc", L"abcd", -1},         // a proper prefix sorts first
      {L"abcd", L"ABC", 1},
      {L"abc", L"abd", -1},
      {L"ABD", L"abc", 1},
      {L"同步", L"同步x", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, EqualsIgnoreCase(c.a, c.b)) << c.a << L" vs " << c.b;
}

TEST(StringUtilTest, EqualsIgnoreCaseSeesPastEmbeddedNulls) {
  const std::wstring a(L"a\0b", 3), b(L"A\0C", 3);
  EXPECT_NE(0, EqualsIgnoreCase(a, b));
  EXPECT_EQ(0, EqualsIgnoreCase(a, std::wstring(L"A\0B", 3)));
}

// The key order of the engine's path sets and maps (change merge, offline detection, shell
// states, folder loss): one entry per name Windows cannot tell apart.
TEST(StringUtilTest, IgnoreCaseLessKeepsOneEntryPerPathWindowsCannotTellApart) {
  std::set<std::wstring, IgnoreCaseLess> paths = {L"C:\\Sync\\a.txt", L"c:\\SYNC\\A.TXT", L"C:\\Sync\\\u00C9t\u00E9",
                                                  L"C:\\Sync\\\u00E9T\u00C9", L"C:\\Sync\\a.txt2", L"C:\\Sync"};
  EXPECT_EQ(4u, paths.size());
  const struct {
    const wchar_t* a;
    const wchar_t* b;
    bool less;
  } cases[] = {
      {L"a", L"B", true},  {L"B", L"a", false}, {L"a", L"A", false}, {L"A", L"a", false},
      {L"ab", L"ABC", true}, {L"ABC", L"ab", false}, {L"", L"a", true}, {L"", L"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.less, IgnoreCaseLess()(c.a, c.b)) << c.a << " " << c.b;
}

TEST(StringUtilTest, StartsWithIgnoreCase) {
  struct Case {
    const wchar_t* text;
    const wchar_t* prefix;
    bool expected;
  };
  const Case cases[] = {
      {L"C:\\Sync\\a", L"c:\\sync", true}, {L"C:\\Sync", L"c:\\sync\\a", false},
      {L"C:\\同步\\文件", L"c:\\同步", true},   {L"D:\\Ärger\\x", L"d:\\äRGER", true},
      {L"abc", L"", true},                  {L"", L"a", false},
      {L"abc", L"abd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, StartsWithIgnoreCase(c.text, c.prefix)) << c.text;
}

TEST(StringUtilTest, EqualsAsciiLowerFoldsOnlyAsciiLetters) {
  struct Case {
    const wchar_t* text;
    const char* literal;
    bool expected;
  };
  const Case cases[] = {
      {L"GZ", "gz", true}, {L"gz", "gz", true}, {L"Bz2", "bz2", true}, {L"g", "gz", false},
      {L"gzz", "gz", false}, {L"", "", true}, {L"\u212A", "k", false},  // Kelvin sign is not 'k'
  };
  for (const auto& c : cases) {
    const std::wstring text(c.text);
    EXPECT_EQ(c.expected, EqualsAsciiLower(text.data(), text.data() + text.size(), c.literal)) << c.text;
  }
}

}  // namespace
