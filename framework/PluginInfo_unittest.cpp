#include "framework/PluginInfo.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

TEST(PluginInfoTest, TextGettersCutAndAlwaysTerminate) {
  CPluginInfo info;
  ASSERT_EQ(S_OK, info.SetName(L"KTWebFW"));
  const struct {
    DWORD length;
    std::wstring expected;
  } cases[] = {{1, L""}, {4, L"KTW"}, {7, L"KTWebF"}, {8, L"KTWebFW"}, {20, L"KTWebFW"}};
  for (const auto& c : cases) {
    wchar_t buffer[20];
    wmemset(buffer, L'#', 20);
    EXPECT_EQ(S_OK, info.GetName(buffer, c.length));
    EXPECT_EQ(c.expected, std::wstring(buffer)) << c.length;
  }
  wchar_t untouched = L'#';
  EXPECT_EQ(S_OK, info.GetName(&untouched, 0));
  EXPECT_EQ(L'#', untouched);
  EXPECT_EQ(E_POINTER, info.GetName(nullptr, 5));

  CPluginAppInfo app;
  app.SetText7(L"abc");
  wchar_t buffer[3];
  EXPECT_EQ(S_OK, app.GetText7(buffer, 3));
  EXPECT_STREQ(L"ab", buffer);
  app.SetText7(nullptr);
  EXPECT_EQ(S_OK, app.GetText7(buffer, 3));
  EXPECT_STREQ(L"", buffer);
}

TEST(PluginInfoTest, ResetKeepsTheSecondIdentifierAndTheLastValues) {
  CPluginInfo info;
  const GUID a = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const GUID b = {12, 13, 14, {15, 16, 17, 18, 19, 20, 21, 22}};
  info.SetId(9);
  info.SetName(L"n");
  info.SetText2(L"t2");
  info.SetText3(L"t3");
  info.SetText4(L"t4");
  info.SetValue1(10);
  info.SetValue2(20);
  info.SetValue3(30);
  info.SetValue4(40);
  info.SetValue5(50);
  info.SetValue6(60);
  info.SetIdentifier(&a);
  info.SetIdentifier2(&b);
  ASSERT_EQ(S_OK, info.Reset());

  DWORD value = 0;
  info.GetId(&value);
  EXPECT_EQ(0u, value);
  DWORD values[6] = {};
  info.GetValue1(&values[0]);
  info.GetValue2(&values[1]);
  info.GetValue3(&values[2]);
  info.GetValue4(&values[3]);
  info.GetValue5(&values[4]);
  info.GetValue6(&values[5]);
  const DWORD expected[] = {1, 0, 0, 0, 50, 60};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(expected[i], values[i]) << "value " << i + 1;
  wchar_t texts[4][8];
  info.GetName(texts[0], 8);
  info.GetText2(texts[1], 8);
  info.GetText3(texts[2], 8);
  info.GetText4(texts[3], 8);
  for (const auto& text : texts) EXPECT_STREQ(L"", text);
  GUID got;
  info.GetIdentifier(&got);
  EXPECT_TRUE(IsEqualGUID(GUID(), got));
  info.GetIdentifier2(&got);
  EXPECT_TRUE(IsEqualGUID(b, got));
}

}  // namespace
