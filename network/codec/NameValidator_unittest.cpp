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
}

}  // namespace
