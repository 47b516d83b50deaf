#include "VOReduRozo/watching/CSyncFolderWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"

// The watch on a real folder, from the file system to the posted events. Each test waits for the
// events it expects, with a time-out, and takes only changes that the system reports as one
// notification, so no merge window can split them.

namespace {

constexpr DWORD kPostWaitMs = 10000;

class SyncFolderWatchTest : public ::testing::Test {
 protected:
  SyncFolderWatchTest() : root_(dir_.Child(L"Sync")) {
    CreateDirectoryW(root_.c_str(), nullptr);
    CreateDirectoryW(SyncCacheFolderOf(root_).c_str(), nullptr);
    watch_.SetPoster([this](FileChangeListener::DiskEventSide side, const DiskEvent& event) {
      std::lock_guard<std::mutex> hold(lock_);
      posted_.push_back((side == FileChangeListener::kFolderSide ? L"dir " : L"file ") + std::to_wstring(event.type) +
                        L" " + event.path.substr(root_.size() + 1));
    });
  }

  // The events posted once `count` arrived, or all of them after the time-out.
  std::vector<std::wstring> WaitForPosted(size_t count) {
    const DWORD start = GetTickCount();
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (posted_.size() >= count || GetTickCount() - start > kPostWaitMs) return posted_;
      }
      Sleep(5);
    }
  }

  ScopedTempDir dir_;
  const std::wstring root_;
  std::mutex lock_;
  std::vector<std::wstring> posted_;
  CSyncFolderWatch watch_;  // last: stopped before the rest goes
};

TEST_F(SyncFolderWatchTest, FolderMovedInIsAFolderAddAndAnAddForEachFolderAndFile) {
  const std::wstring outside = dir_.Child(L"album");
  ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((outside + L"\\2019").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((outside + L"\\empty").c_str(), nullptr));
  ASSERT_TRUE(ScopedTempDir::WriteText(outside + L"\\a.jpg", "a"));
  ASSERT_TRUE(ScopedTempDir::WriteText(outside + L"\\2019\\b.jpg", "b"));
  ASSERT_TRUE(watch_.InitWatcher(root_, SyncCacheFolderOf(root_)));

  ASSERT_TRUE(MoveFileW(outside.c_str(), (root_ + L"\\album").c_str()));
  const std::vector<std::wstring> posted = WaitForPosted(5);
  ASSERT_EQ(5u, posted.size());
  // The folder first and each folder before what it holds; the order of the entries of one
  // folder is the file system's.
  EXPECT_EQ(L"dir 1 album", posted[0]);
  const auto at = [&posted](const wchar_t* event) { return std::find(posted.begin(), posted.end(), event); };
  EXPECT_LT(at(L"dir 1 album\\2019"), at(L"file 1 album\\2019\\b.jpg"));
  std::vector<std::wstring> sorted = posted;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ((std::vector<std::wstring>{L"dir 1 album", L"dir 1 album\\2019", L"dir 1 album\\empty",
                                       L"file 1 album\\2019\\b.jpg", L"file 1 album\\a.jpg"}),
            sorted);
}

TEST_F(SyncFolderWatchTest, DeletedFileIsARemovalAndTheCacheIsNotWatched) {
  ASSERT_TRUE(ScopedTempDir::WriteText(root_ + L"\\old.txt", "x"));
  ASSERT_TRUE(watch_.InitWatcher(root_, SyncCacheFolderOf(root_)));
  ASSERT_TRUE(ScopedTempDir::WriteText(SyncCacheFolderOf(root_) + L"\\0A1B2C", "download"));
  ASSERT_TRUE(DeleteFileW((root_ + L"\\old.txt").c_str()));
  EXPECT_EQ(std::vector<std::wstring>{L"dir 2 old.txt"}, WaitForPosted(1));
  // A second start replaces the first watch, and a stop ends it.
  ASSERT_TRUE(watch_.InitWatcher(root_, SyncCacheFolderOf(root_)));
  watch_.StopWatcher();
  EXPECT_FALSE(watch_.running());
}

TEST_F(SyncFolderWatchTest, MissingFolderStartsNothing) {
  EXPECT_FALSE(watch_.InitWatcher(dir_.Child(L"missing"), dir_.Child(L"missing\\.Lumo.Cache")));
  EXPECT_FALSE(watch_.running());
}

}  // namespace
