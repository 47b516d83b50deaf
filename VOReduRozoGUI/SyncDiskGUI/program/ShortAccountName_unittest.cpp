// The account's name as the logout question and the folder-over-size dialog show it.
#include "VOReduRozoGUI/SyncDiskGUI/program/ShortAccountName.h"

#include <gtest/gtest.h>

namespace {

TEST(ShortAccountNameTest, LongNamesAreCutToEightCharactersAndDots) {
  const struct {
    const wchar_t* name;
    const wchar_t* shown;
  } cases[] = {
      {L"12345678", L"12345678"},
      {L"123456789", L"12345678..."},
      {L"张三(10001)", L"张三(10001..."},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, ShortAccountName(c.name));
}

}  // namespace
