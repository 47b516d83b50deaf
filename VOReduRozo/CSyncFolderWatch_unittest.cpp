#include "VOReduRozo/CSyncFolderWatch.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/SyncCacheFolder.h"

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

TEST_F(SyncFolderWatchTest, FolderMovedInIsAFolderAddAndAnAddForEachFile) {
  const std::wstring outside = dir_.Child(L"album");
  ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((outside + L"\\2019").c_str(), nullptr));
  ASSERT_TRUE(ScopedTempDir::WriteText(outside + L"\\a.jpg", "a"));
  ASSERT_TRUE(ScopedTempDir::WriteText(outside + L"\\2019\\b.jpg", "b"));
  ASSERT_TRUE(watch_.InitWatcher(root_, SyncCacheFolderOf(root_)));

  ASSERT_TRUE(MoveFileW(outside.c_str(), (root_ + L"\\album").c_str()));
  EXPECT_EQ((std::vector<std::wstring>{L"dir 1 album", L"file 1 album\\a.jpg", L"file 1 album\\2019\\b.jpg"}),
            WaitForPosted(3));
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
