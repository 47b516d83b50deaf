/*
 * Checks the tray notice texts case by case: speed units at powers of 1024, remaining time split
 * into hours, minutes and seconds with a cap at one day, the syncing count's floor of one, and the
 * notice BatchSummary composes from recorded task results. Each table row stands alone and names
 * its input in the failure message.
 */
#include "VOReduRozo/tasks/TaskMgrTexts.h"

#include <gtest/gtest.h>

namespace {

// The unit changes only at 1024, 1048576 and 1073741824; 1048575 stays in KB, and 1023.999 rounded
// to one decimal gives 1024.0KB/s.
TEST(TaskMgrTextsTest, SpeedTextPicksTheUnitByMagnitude) {
  struct Case {
    uint64_t speed;
    const wchar_t* text;
  } cases[] = {
      {0, L"0B/s"},
      {1023, L"1023B/s"},
      {1024, L"1.0KB/s"},
      {1536, L"1.5KB/s"},
      {1048575, L"1024.0KB/s"},
      {1048576, L"1.0MB/s"},
      {5 * 1048576ull / 2, L"2.5MB/s"},
      {1073741824ull, L"1.0GB/s"},
      {3 * 1073741824ull, L"3.0GB/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, TransferSpeedText(c.speed)) << c.speed;
}

// Remaining time is (size - done) / speed. 3661 s gives 1 hour 1 minute 1 second, 86400 s and more
// give the over-a-day text, and leading units that are zero are left out, so 125 s gives 2 minutes
// 5 seconds.
TEST(TaskMgrTextsTest, RemainingTimeInHoursMinutesAndSeconds) {
  struct Case {
    uint64_t size, done, speed;
    const wchar_t* text;
  } cases[] = {
      {3661, 0, 1, L"1B/s，剩余时间1小时1分1秒"},
      {90061, 0, 1, L"1B/s，剩余时间大于一天"},
      {86400, 0, 1, L"1B/s，剩余时间大于一天"},
      {86399, 0, 1, L"1B/s，剩余时间23小时59分59秒"},
      {125, 0, 1, L"1B/s，剩余时间2分5秒"},
      {3000, 1000, 1000, L"1000B/s，剩余时间2秒"},
      {100, 50, 1024, L"1.0KB/s，剩余时间1秒"},  // under a second counts as one
      {600, 0, 0, L"0B/s"},                         // no speed: no remaining time
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, TransferRemainingText(c.size, c.done, c.speed)) << c.size << " " << c.speed;
  }
}

// Zero tasks in progress still reads as one file.
TEST(TaskMgrTextsTest, SyncingCountIsAtLeastOne) {
  EXPECT_EQ(L"正在同步1个文件", SyncingCountText(0));
  EXPECT_EQ(L"正在同步7个文件", SyncingCountText(7));
}

// Result 3 counts as a failure, result 2 is not counted at all, and a lone file is named by its
// last path component.
TEST(BatchSummaryTest, ComposesTheNoticeFromTheCounts) {
  struct Entry {
    const wchar_t* path;
    bool removal;
    uint32_t result;
    uint32_t value;
  };
  struct Case {
    std::vector<Entry> entries;
    const wchar_t* title;
    const wchar_t* text;
  } cases[] = {
      {{}, L"Lumo", L"所有文件同步完成"},
      {{{L"C:\\s\\a.txt", false, 1, 0}}, L"\"a.txt\"同步成功", L"\"a.txt\"已成功同步到您的Lumo。"},
      {{{L"C:\\s\\a", false, 1, 0}, {L"C:\\s\\b", false, 1, 0}}, L"2个文件同步成功", L"2个文件已成功同步到您的Lumo。"},
      {{{L"C:\\s\\a", false, 3, 0}}, L"1个文件同步失败", L"1个文件同步失败，请检查您的网络状况。"},
      {{{L"C:\\s\\a", false, 3, 0}, {L"C:\\s\\b", false, 1, 0}}, L"1个文件同步失败",
       L"1个文件同步失败，其余1个文件同步成功。"},
      {{{L"C:\\s\\gone.txt", true, 1, 0}}, L"\"gone.txt\"已经移除", L"\"gone.txt\"已从您的Lumo中移除。"},
      {{{L"C:\\s\\a", true, 1, 0}, {L"C:\\s\\b", true, 1, 0}}, L"2个文件已经移除", L"2个文件已从您的Lumo中移除。"},
      // A cancelled task and a skipped success are not counted.
      {{{L"C:\\s\\a", false, 2, 0}, {L"C:\\s\\b", false, 1, 2}}, L"Lumo", L"所有文件同步完成"},
      // A finish without a path (a change list) names nothing: no file "" synced.
      {{{L"", false, 1, 0}}, L"Lumo", L"所有文件同步完成"},
      {{{L"", false, 1, 0}, {L"C:\\s\\a.txt", false, 1, 0}}, L"\"a.txt\"同步成功", L"\"a.txt\"已成功同步到您的Lumo。"},
      // A later report of the same path replaces the earlier one.
      {{{L"C:\\s\\a", false, 3, 0}, {L"C:\\s\\a", false, 1, 0}}, L"\"a\"同步成功", L"\"a\"已成功同步到您的Lumo。"},
  };
  for (const Case& c : cases) {
    // A fresh summary for each row, so counts do not carry into the next case.
    BatchSummary summary;
    for (const Entry& e : c.entries) summary.Record(e.path, e.removal, e.result, e.value);
    const BatchSummary::Notice notice = summary.Compose();
    EXPECT_EQ(c.title, notice.title);
    EXPECT_EQ(c.text, notice.text);
  }
}

}  // namespace
