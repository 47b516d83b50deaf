/*
 * Exercises CShellNotifier without a shell: exact de-duplication in first-queued order, the notify
 * thread's length filter, and Stop without Start.
 */
#include "shellext/ShellNotifier.h"

#include <gtest/gtest.h>

#include "shellext/testing/ShellExtTestSupport.h"

namespace shellext {
namespace {

TEST(ShellNotifierTest, TakesEachPathOnceInTheOrderQueued) {
  CShellNotifier notifier([](const std::wstring&) {});
  for (const wchar_t* path : {L"C:\\b", L"C:\\a", L"C:\\b", L"C:\\B", L"C:\\a"}) notifier.Append(path);
  // The repeated C:\\b and C:\\a keep their first positions; C:\\B differs only by case and stays.
  EXPECT_EQ((std::vector<std::wstring>{L"C:\\b", L"C:\\a", L"C:\\B"}), notifier.TakePending());
  EXPECT_TRUE(notifier.TakePending().empty());
}

TEST(ShellNotifierTest, NotifyThreadPassesOnPathsLongerThanTwoCharacters) {
  NotificationLog log;
  CShellNotifier notifier([&](const std::wstring& path) { log.Add(path); });
  ASSERT_TRUE(notifier.Start());
  notifier.HoldForTesting(true);
  for (const wchar_t* path : {L"C", L"C:", L"C:\\", L"C:\\Sync\\a.txt", L"C:\\Sync\\a.txt", L"", L"C:\\end"}) {
    notifier.Append(path);
  }
  notifier.HoldForTesting(false);
  ASSERT_TRUE(log.WaitFor(L"C:\\end"));
  notifier.Stop();
  EXPECT_EQ((std::vector<std::wstring>{L"C:\\", L"C:\\Sync\\a.txt", L"C:\\end"}), log.paths());
}

TEST(ShellNotifierTest, StopsWithoutHavingStarted) {
  CShellNotifier notifier;
  notifier.Stop();
  EXPECT_FALSE(notifier.started());
}

}  // namespace
}  // namespace shellext
