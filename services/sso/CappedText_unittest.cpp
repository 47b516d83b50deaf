// The one copy into the sign-on records' fixed text fields.
#include "services/sso/CappedText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Each field has one extra slot prefilled with '#' to show nothing is written past capacity.
// Capacity 1 keeps only the terminator; 20 characters into 20 keep 19.
TEST(CopyCappedTextTest, TextsFitOrAreCutAndAlwaysEndInATerminator) {
  const std::wstring long_text(300, L'x');
  const struct {
    std::wstring text;
    size_t capacity;
    std::wstring kept;
  } cases[] = {
      {L"", 20, L""},
      {L"\u5F20\u4E09", 20, L"\u5F20\u4E09"},
      {std::wstring(19, L'a'), 20, std::wstring(19, L'a')},  // fills the field
      {std::wstring(20, L'a'), 20, std::wstring(19, L'a')},
      {L"4294967295", 16, L"4294967295"},
      {long_text, 256, std::wstring(255, L'x')},
      {L"abc", 1, L""},
  };
  for (const auto& c : cases) {
    std::vector<wchar_t> field(c.capacity + 1, L'#');
    EXPECT_EQ(c.kept.size(), CopyCappedText(c.text, c.capacity, field.data()));
    EXPECT_EQ(c.kept, std::wstring(field.data()));
    EXPECT_EQ(L'#', field[c.capacity]) << "nothing beyond the field";
  }
}

// Offset 1 makes the field odd-aligned. "ab" plus its terminator fills bytes 1 to 6, so bytes 0
// and 7 keep 0xAA.
TEST(CopyCappedTextTest, AFieldInsideAByteRecordNeedNotBeAligned) {
  std::vector<uint8_t> record(12, 0xAA);
  EXPECT_EQ(2u, CopyCappedText(L"ab", 4, &record[1]));
  wchar_t copied[3] = {};
  std::memcpy(copied, &record[1], sizeof(copied));
  EXPECT_EQ(std::wstring(L"ab"), copied);
  EXPECT_EQ(0xAA, record[0]);
  EXPECT_EQ(0xAA, record[7]);
}

}  // namespace
