#include "Util/WinMsgUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/CoreLog.h"

namespace {

std::vector<std::wstring> g_lines;
void Collect(const wchar_t* line) { g_lines.push_back(line); }

class WinMsgUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    SetMessageFilterFailureReporter(&Collect);
  }
  void TearDown() override {
    SetMessageFilterFunctionsForTesting(nullptr);
    SetMessageFilterFailureReporter(nullptr);
  }
};

TEST_F(WinMsgUtilTest, OpensTheFilterForAWindowAndForTheProcess) {
  HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, window);
  EXPECT_GE(AllowWindowMessage(window, WM_COPYDATA), 0);
  EXPECT_EQ(0, AllowWindowMessage(nullptr, 0x464));
  DestroyWindow(window);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(WinMsgUtilTest, SkinMessageFilterAddsAndRemoves) {
  EXPECT_TRUE(ChangeSkinMessageFilter(1));
  EXPECT_TRUE(ChangeSkinMessageFilter(0));
}

// What the stand-in filter functions were asked and how they answer.
struct FilterCall {
  HWND window;
  UINT message;
  DWORD action;
  DWORD status_size;
};
std::vector<FilterCall> g_calls;
BOOL g_succeed = TRUE;
DWORD g_error = 0;
DWORD g_ext_status = 0;

BOOL WINAPI FakeChangeFilter(UINT message, DWORD action) {
  g_calls.push_back({nullptr, message, action, 0});
  SetLastError(g_error);
  return g_succeed;
}

BOOL WINAPI FakeChangeFilterEx(HWND window, UINT message, DWORD action, CHANGEFILTERSTRUCT* status) {
  g_calls.push_back({window, message, action, status ? status->cbSize : 0});
  if (status) status->ExtStatus = g_ext_status;
  SetLastError(g_error);
  return g_succeed;
}

TEST_F(WinMsgUtilTest, ReportsAMissingOrFailingFilterFunction) {
  const HWND window = reinterpret_cast<HWND>(0x1234);
  const struct {
    const char* what;
    bool have_functions;
    bool for_window;
    BOOL succeed;
    DWORD error;
    int expected;
    const wchar_t* line;  // null: nothing reported
  } cases[] = {
      {"window, allowed", true, true, TRUE, 0, 2, nullptr},
      {"process, allowed", true, false, TRUE, 0, 0, nullptr},
      {"window, refused", true, true, FALSE, ERROR_ACCESS_DENIED, -1, L"ChangeWindowMessageFilterEx failed with 5"},
      {"process, refused", true, false, FALSE, ERROR_INVALID_PARAMETER, -1,
       L"ChangeWindowMessageFilter failed with 87"},
      {"window, no function", false, true, TRUE, 0, -1, L"ChangeWindowMessageFilterEx failed with 127"},
      {"process, no function", false, false, TRUE, 0, -1, L"ChangeWindowMessageFilter failed with 127"},
  };
  for (const auto& c : cases) {
    g_lines.clear();
    g_calls.clear();
    g_succeed = c.succeed;
    g_error = c.error;
    g_ext_status = 2;  // MSGFLTINFO_ALLOWED_HIGHER
    const MessageFilterFunctions fakes = {c.have_functions ? &FakeChangeFilter : nullptr,
                                          c.have_functions ? &FakeChangeFilterEx : nullptr};
    SetMessageFilterFunctionsForTesting(&fakes);
    EXPECT_EQ(c.expected, AllowWindowMessage(c.for_window ? window : nullptr, 0x464)) << c.what;
    if (c.line) {
      EXPECT_EQ(std::vector<std::wstring>{c.line}, g_lines) << c.what;
    } else {
      EXPECT_TRUE(g_lines.empty()) << c.what;
    }
    if (!c.have_functions) continue;
    ASSERT_EQ(1u, g_calls.size()) << c.what;
    EXPECT_EQ(c.for_window ? window : nullptr, g_calls[0].window) << c.what;
    EXPECT_EQ(0x464u, g_calls[0].message) << c.what;
    EXPECT_EQ(1u, g_calls[0].action) << c.what;  // MSGFLT_ALLOW, MSGFLT_ADD
    EXPECT_EQ(c.for_window ? 8u : 0u, g_calls[0].status_size) << c.what;
  }
}

// Without a reporter of its own, a failure goes to the log under this file's name, as every Util
// source logs (a bare name without a folder came out as "Lumo_unknown").
TEST_F(WinMsgUtilTest, ReportsToTheLogUnderItsOwnName) {
  SetMessageFilterFailureReporter(nullptr);
  g_succeed = FALSE;
  g_error = ERROR_INVALID_PARAMETER;
  const MessageFilterFunctions fakes = {&FakeChangeFilter, &FakeChangeFilterEx};
  SetMessageFilterFunctionsForTesting(&fakes);
  core_log::ScopedLogCapture capture;
  EXPECT_EQ(-1, AllowWindowMessage(nullptr, 0x464));
  EXPECT_TRUE(capture.Contains("Lumo_WinMsgUtil: ChangeWindowMessageFilter failed with 87"));
  EXPECT_TRUE(g_lines.empty());
}

}  // namespace
