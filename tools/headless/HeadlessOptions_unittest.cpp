/*
 * Checks that a complete argument list parses into the expected fields, then that each single bad
 * change to that list is refused.
 */
#include "tools/headless/HeadlessOptions.h"

#include <gtest/gtest.h>

namespace {

TEST(HeadlessOptionsTest, RequiredValuesAndTheirForms) {
  const std::vector<std::wstring> good = {L"--server", L"127.0.0.1:8080", L"--account", L"10001",
                                          L"--credential", L"0aFF", L"--folder", L"C:\\Lumo",
                                          L"--control-file", L"C:\\control", L"--folder-lost", L"rebind"};
  HeadlessOptions options;
  std::string error;
  ASSERT_TRUE(ParseHeadlessOptions(good, &options, &error)) << error;
  EXPECT_EQ(10001u, options.account);
  EXPECT_EQ((std::vector<uint8_t>{0x0A, 0xFF}), options.credential);
  EXPECT_EQ(L"C:\\control", options.controlFile);
  EXPECT_TRUE(options.rebindLostFolder);

  struct Case {
    const char* why;
    size_t replace;  // index of the value replaced, or good.size() to append
    std::wstring with;
  };
  // Indexes point into good: 5 is the credential's value, 3 the account's, 6 the --folder name and
  // 11 the --folder-lost value. 12 equals good.size(), so --seconds is appended with no value
  // after it.
  const Case refused[] = {
      {"an odd credential", 5, L"0aF"},        {"a credential that is no hex", 5, L"zz"},
      {"account 0", 3, L"0"},                  {"an account beyond 32 bits", 3, L"4294967296"},
      {"an option without its value", 12, L"--seconds"}, {"an unknown option", 6, L"--fold"},
      {"an unknown answer for a lost folder", 11, L"yes"},
  };
  for (const Case& c : refused) {
    std::vector<std::wstring> arguments = good;
    if (c.replace < arguments.size()) {
      arguments[c.replace] = c.with;
    } else {
      arguments.push_back(c.with);
    }
    EXPECT_FALSE(ParseHeadlessOptions(arguments, &options, &error)) << c.why;
  }
  // Both pairs here are well formed, so only the final check for the missing --credential and
  // --folder refuses this list.
  EXPECT_FALSE(ParseHeadlessOptions({L"--server", L"h:1", L"--account", L"1"}, &options, &error));
}

}  // namespace
