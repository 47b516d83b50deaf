#include "Util/WinMsgUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring> g_lines;
void Collect(const wchar_t* line) { g_lines.push_back(line); }

class WinMsgUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    SetMessageFilterFailureReporter(&Collect);
  }
  void TearDown() override { SetMessageFilterFailureReporter(nullptr); }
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

}  // namespace
