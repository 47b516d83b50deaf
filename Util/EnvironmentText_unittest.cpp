#include "Util/EnvironmentText.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(EnvironmentTextTest, ExpandsSetVariablesAndKeepsTheOthers) {
  const std::wstring long_value(5000, L'v');  // far beyond MAX_PATH
  ASSERT_TRUE(SetEnvironmentVariableW(L"LUMO_TEST_SHORT", L"C:\\short"));
  ASSERT_TRUE(SetEnvironmentVariableW(L"LUMO_TEST_LONG", long_value.c_str()));
  SetEnvironmentVariableW(L"LUMO_TEST_UNSET", nullptr);
  const struct {
    const wchar_t* text;
    std::wstring expected;
  } cases[] = {
      {L"%LUMO_TEST_SHORT%\\a", L"C:\\short\\a"},
      {L"%LUMO_TEST_LONG%\\b", long_value + L"\\b"},
      {L"%LUMO_TEST_UNSET%\\c", L"%LUMO_TEST_UNSET%\\c"},
      {L"no reference", L"no reference"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    std::wstring expanded = L"old";
    EXPECT_TRUE(ExpandEnvironmentText(c.text, &expanded)) << c.text;
    EXPECT_EQ(c.expected, expanded) << c.text;
  }
  SetEnvironmentVariableW(L"LUMO_TEST_SHORT", nullptr);
  SetEnvironmentVariableW(L"LUMO_TEST_LONG", nullptr);
}

}  // namespace
