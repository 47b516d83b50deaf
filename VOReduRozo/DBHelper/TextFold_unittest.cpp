#include "VOReduRozo/DBHelper/TextFold.h"

#include <gtest/gtest.h>

namespace {

int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// The order of NOCASE columns: each unit folded as Windows folds file names (to upper case, every
// script, not ASCII alone), then code unit by unit, then the shorter text first. Differences fall
// inside and outside the four-unit runs that are skipped.
TEST(TextFoldTest, CompareFoldedOrdersAsTheNocaseColumn) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int expected;
  } cases[] = {
      {L"", L"", 0},
      {L"abcd", L"ABCD", 0},                           // a whole run differing only in case
      {L"\\dir0001\\File.TXT", L"\\DIR0001\\file.txt", 0},
      {L"abcdefgh", L"abcdefgi", -1},                  // last unit of the second run
      {L"abcdXfgh", L"abcdyfgh", -1},                  // 'x' folds to 'X', before 'Y'
      {L"abc", L"abcd", -1},                           // a prefix comes first
      {L"abcde", L"abcd", 1},
      {L"a_b", L"a]b", 1},                             // '_' (0x5F) after ']' (0x5D)
      {L"A[", L"a\\", -1},                             // '[' and '\' are not letters
      {L"a_b", L"aab", 1},                             // '_' (0x5F) after 'A' (0x41)
      {L"\x00C4pfel", L"\x00E4PFEL", 0},               // one folder to the file system
      {L"\\dir\\\x00C4rger.txt", L"\\DIR\\\x00E4rger.TXT", 0},
      {L"\x03A3\x03C3", L"\x03C3\x03A3", 0},             // Greek
      {L"\x0416", L"\x0436", 0},                       // Cyrillic
      {L"\x00DF", L"SS", 1},                           // one unit never folds into two
      {L"abc\x00E9", L"ABCD", 1},                      // ASCII, then a unit that is not
      {L"\x4E2D\x6587" L"a", L"\x4E2D\x6587" L"B", -1},  // ASCII after shared characters
      {L"\x4E2D", L"\x4E8C", -1},                     // same lead byte in UTF-8
      {L"\x4E2D", L"\x00E4", 1},                      // three bytes against two
      {L"\xD83D\xDE00", L"\x4E2D", 1},               // a pair of surrogates: by its units
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Sign(dbhelper::CompareFolded(c.a, c.b))) << std::wstring(c.a).size();
    EXPECT_EQ(-c.expected, Sign(dbhelper::CompareFolded(c.b, c.a))) << std::wstring(c.a).size();
    EXPECT_EQ(c.expected == 0, dbhelper::EqualsFolded(c.a, c.b));
    // The same order for the texts as a UTF-8 column keeps them.
    const std::string a = dbhelper::ToUtf8(c.a), b = dbhelper::ToUtf8(c.b);
    EXPECT_EQ(c.expected, Sign(dbhelper::CompareFoldedUtf8(a, b))) << a;
    EXPECT_EQ(-c.expected, Sign(dbhelper::CompareFoldedUtf8(b, a))) << a;
  }
}

}  // namespace
