// The sync folder a picked folder stands for, as the wizard's folder step and the settings
// window's Advanced page both propose it.
#include "VOReduRozoGUI/SyncDiskGUI/dialogs/SyncFolderPick.h"

#include <gtest/gtest.h>

#include <string>

#include "VOReduRozoGUI/SyncDiskGUI/testing/WindowTestEnvironment.h"

namespace {

// The rows cover these cases: a trailing separator gives the same result as none; a folder already
// named after the account comes back unchanged, trailing separator included; a drive root gets the
// components directly; a name that only starts with the account number (123456) does not match;
// only the last component is compared.
TEST(SyncFolderForPickTest, ThePickedFolderGetsLumoAndTheAccountUnlessItIsTheAccountsFolder) {
  // A long name gets the components appended in full, with no shortening.
  const std::wstring long_folder = L"D:\\" + std::wstring(240, L'x');
  const struct {
    std::wstring picked;
    const wchar_t* account;
    std::wstring sync_folder;
  } cases[] = {
      {L"D:\\Data", L"12345", L"D:\\Data\\Lumo\\12345"},
      {L"D:\\Data\\", L"12345", L"D:\\Data\\Lumo\\12345"},
      {L"D:\\Data\\12345", L"12345", L"D:\\Data\\12345"},
      {L"D:\\Data\\12345\\", L"12345", L"D:\\Data\\12345\\"},
      {L"D:\\Data\\Lumo\\12345", L"12345", L"D:\\Data\\Lumo\\12345"},
      {L"D:\\", L"12345", L"D:\\Lumo\\12345"},
      {L"D:\\Data\\Lumo", L"12345", L"D:\\Data\\Lumo\\Lumo\\12345"},
      {L"D:\\Data\\123456", L"12345", L"D:\\Data\\123456\\Lumo\\12345"},
      {L"D:\\x\\12345", L"12345", L"D:\\x\\12345"},
      {L"D:\\x\\123456", L"12345", L"D:\\x\\123456\\Lumo\\12345"},
      {L"C:\\用户\\文档", L"12345", L"C:\\用户\\文档\\Lumo\\12345"},
      {L"D:\\\u540C\u6B65", L"12345", L"D:\\\u540C\u6B65\\Lumo\\12345"},
      {long_folder, L"12345", long_folder + L"\\Lumo\\12345"},  // nothing is cut
      {L"D:\\x\\AbC", L"aBc", L"D:\\x\\AbC"},                   // compared without case
  };
  for (const auto& c : cases) {
    // The narrowed picked path labels any row that fails.
    EXPECT_EQ(c.sync_folder, SyncFolderForPick(c.picked, c.account)) << window_testing::Narrow(c.picked);
  }
}

}  // namespace
