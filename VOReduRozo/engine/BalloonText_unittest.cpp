#include "VOReduRozo/engine/BalloonText.h"

#include <gtest/gtest.h>

#include <string>

#include "VOReduRozo/engine/EngineEvents.h"

namespace {

// Texts on both sides of the inline room, replaced by texts on both sides of it: the old
// characters never show through, nothing is lost at the border.
TEST(BalloonTextTest, HoldsTextsOfEveryLengthAndTheirReplacements) {
  const std::wstring texts[] = {L"", L"Lumo", L"1234567", L"12345678", L"同步文件夹已移到 D:\\新的文件夹；3 项留在原处"};
  for (const std::wstring& first : texts) {
    for (const std::wstring& second : texts) {
      BalloonText text(first);
      EXPECT_EQ(first, text.str());
      text = second;
      EXPECT_EQ(second, text.str()) << "after " << first.size() << " characters";
      EXPECT_EQ(second.size(), text.size());
      EXPECT_EQ(second, std::wstring(text.c_str()));
      const BalloonText copy(text);
      text = L"";
      EXPECT_EQ(second, copy.str());
      EXPECT_TRUE(text.empty());
    }
  }
}

TEST(BalloonTextTest, TakesATextFromItsOwnCharacters) {
  for (const wchar_t* start : {L"short", L"a text longer than the inline room"}) {
    BalloonText text(start);
    text = BalloonText(text.c_str() + 2);
    EXPECT_EQ(std::wstring(start + 2), text.str());
  }
}

TEST(BalloonTextTest, ARecordCarriesItsTextsToTheGui) {
  auto* record = new TrayBalloonRecord();
  record->kind = kBalloonText;
  record->title = std::wstring(L"Lumo");
  record->text = std::wstring(300, L'字');
  const TrayBalloonRecord copy = *record;
  delete record;
  EXPECT_EQ(L"Lumo", copy.title.str());
  EXPECT_EQ(std::wstring(300, L'字'), copy.text.str());
}

}  // namespace
