/*
 * Checks the comparison case by case against a record of 5 bytes at 1000 s, and checks the disk
 * lookup against a real temporary file whose recorded time is read back from that file.
 */
#include "VOReduRozo/filetask/StillAsSynced.h"

#include <gtest/gtest.h>

#include "Util/FileUtil.h"
#include "Util/FilePath.h"
#include "Util/testing/ScopedTempDir.h"

namespace {

// One second in FILETIME units of 100 ns.
constexpr uint64_t kSecond = 10000000;

TEST(StillAsSyncedTest, SizeAndLastWriteTimeBothMatchOrItIsAChange) {
  FileRecord record;
  record.ullLocalSize = 5;
  record.ullLocalMTime = 1000 * kSecond;
  struct Case {
    const char* what;
    uint64_t size;
    uint64_t write;
    bool synced;
  } cases[] = {
      {"as synced", 5, 1000 * kSecond, true},
      {"edited later", 5, 1001 * kSecond, false},
      {"an older copy put back", 5, 999 * kSecond, false},
      {"another size under the same time", 6, 1000 * kSecond, false},
      {"an older, shorter copy", 3, 10 * kSecond, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.synced, LooksAsSynced(record, c.size, c.write)) << c.what;
  // The same size and time with the directory flag set still counts as a change.
  record.bDir = 1;
  EXPECT_FALSE(LooksAsSynced(record, 5, 1000 * kSecond)) << "a folder's record";
}

TEST(StillAsSyncedTest, TheFileOnDiskIsLookedAt) {
  ScopedTempDir dir;
  const std::wstring path = dir.Child(L"f.txt");
  ASSERT_TRUE(ScopedTempDir::WriteText(path, "hello"));
  FileRecord record;
  record.ullLocalSize = 5;
  // The recorded time comes from the file just written, so the later checks vary only the path and
  // the recorded time.
  ASSERT_TRUE(GetFileTimes(FilePath(path), nullptr, nullptr, &record.ullLocalMTime));
  EXPECT_TRUE(FileStillAsSynced(record, path));
  EXPECT_FALSE(FileStillAsSynced(record, dir.Child(L"missing.txt")));
  EXPECT_FALSE(FileStillAsSynced(record, dir.path())) << "a folder";
  record.ullLocalMTime += kSecond;
  EXPECT_FALSE(FileStillAsSynced(record, path));
}

}  // namespace
