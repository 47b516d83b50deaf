#include "network/codec/NameValidator.h"

#include <gtest/gtest.h>

namespace {

TEST(NameValidatorTest, Table) {
  struct Case {
    const wchar_t* name;
    bool valid;
  } cases[] = {
      {L"report.docx", true},
      {L"\x62A5\x544A", true},
      {L".hidden", true},
      {L"a.b.c", true},
      {L"CONSOLE", true},
      {L"COM0", true},
      {L"LPT10", true},
      {L"my con", true},
      {L"", false},
      {L".", false},
      {L"..", false},
      {L"a\\b", false},
      {L"a/b", false},
      {L"c:", false},
      {L"what?", false},
      {L"star*", false},
      {L"\"quoted\"", false},
      {L"<tag>", false},
      {L"pipe|", false},
      {L"tab\there", false},
      {L"nl\n", false},
      {L"ends.", false},
      {L"ends ", false},
      {L"CON", false},
      {L"con", false},
      {L"Nul.txt", false},
      {L"aux.tar.gz", false},
      {L"PRN", false},
      {L"COM1", false},
      {L"com9.log", false},
      {L"LPT3", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.valid, DiskNetWork::IsValidServerName(c.name)) << c.name;
  EXPECT_FALSE(DiskNetWork::IsValidServerName(std::wstring(L"a\0b", 3)));
  // One component holds at most 255 UTF-16 units.
  EXPECT_TRUE(DiskNetWork::IsValidServerName(std::wstring(255, L'\x62A5')));
  EXPECT_FALSE(DiskNetWork::IsValidServerName(std::wstring(256, L'a')));
  EXPECT_FALSE(DiskNetWork::IsValidServerName(std::wstring(300, L'\x62A5') + L".txt"));
}

TEST(NameValidatorTest, WellFormedUtf8) {
  struct Case {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain.txt", true},
      {"\xC3\x84pfel", true},                 // U+00C4
      {"\xE6\x8A\xA5\xE5\x91\x8A", true},       // two CJK characters
      {"\xF0\x9F\x98\x80.png", true},          // U+1F600, a surrogate pair in UTF-16
      {"\xEF\xBF\xBD", true},                 // U+FFFD itself is a character
      {"\xC3", false},                        // cut short
      {"\x84pfel", false},                    // a continuation byte first
      {"\xC3(", false},                       // a lead without its continuation
      {"\xC0\xAF", false},                    // overlong '/'
      {"\xE0\x80\xAF", false},                // overlong '/' in three bytes
      {"\xED\xA0\x80", false},                // a surrogate
      {"\xF4\x90\x80\x80", false},            // above U+10FFFF
      {"\xFF", false},
      {"Latin1 \xE4pfel", false},              // ISO-8859-1, not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(c.valid, DiskNetWork::IsWellFormedUtf8(c.bytes)) << c.bytes;
}

}  // namespace
