// The watch and the engine together against the development server: what the watch reports
// reaches the server, also when the report names a place the engine changed a moment before.
#include "VOReduRozo/watching/FileChangeListener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "VOReduRozo/tasks/CChangeListTask.h"
#include "VOReduRozo/tasks/CTaskMgrProxy.h"
#include "VOReduRozo/testing/DevServerEngine.h"
#include "VOReduRozo/testing/FolderTestTree.h"
#include "VOReduRozo/watching/CSyncFolderWatch.h"

namespace {

constexpr DWORD kReachWaitMs = 30000;

class FileChangeListenerDevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.Start()) << engine_.error();
    // The watch's events go to the task manager as the engine's do; the test sees them pass.
    watch_.SetPoster([this](FileChangeListener::DiskEventSide side, const DiskEvent& event) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        posted_.push_back(event);
      }
      posted_event_.notify_all();
      CTaskMgrProxy* proxy = CTaskMgrProxy::GetInstance();
      if (side == FileChangeListener::kFolderSide) {
        proxy->OnDirEventAsync(event);
      } else {
        proxy->OnFileEventAsync(event);
      }
    });
  }
  void TearDown() override {
    watch_.StopWatcher();
    engine_.Stop();
  }

  bool FullSync() {
    engine_.Push(new CChangeListTask());
    return engine_.Settle();
  }
  // Waits until the server's file at `path` holds `content` (true), or the time-out passed.
  bool ServerReaches(const std::string& path, const std::string& content) {
    const DWORD start = GetTickCount();
    for (;;) {
      std::string held;
      if (engine_.admin().Get(DevServerEngine::kAccountNumber, path, &held) && held == content) return true;
      if (GetTickCount() - start > kReachWaitMs) return false;
      Sleep(50);
    }
  }

  // Waits until the watch posted the rename of a folder to `path` (true), or the time-out passed.
  bool WatchPostedRenameTo(const std::wstring& path) {
    std::unique_lock<std::mutex> hold(lock_);
    return posted_event_.wait_for(hold, std::chrono::milliseconds(kReachWaitMs), [&] {
      for (const DiskEvent& event : posted_) {
        if ((event.type == kDiskEventRenamed || event.type == kDiskEventMoved) && event.newPath == path) return true;
      }
      return false;
    });
  }

  std::mutex lock_;
  std::condition_variable posted_event_;
  std::vector<DiskEvent> posted_;
  TestAccount account_;
  TestSyncThread syncThread_;
  DevServerEngine engine_;
  FolderTestTree tree_{account_};
  CSyncFolderWatch watch_;  // the engine's own watch: its events go to the task manager
};

// Another client renames /H to /K, the engine renames the folder here, and the user writes in it
// a moment later. The test platform's watch reports a change inside a folder renamed while watched
// under the folder's old path, where nothing is now: such a report was dropped, and the change
// stayed off the server until the next start. A report the engine cannot place leads to a look.
TEST_F(FileChangeListenerDevServerTest, AChangeInsideAFolderTheEngineJustRenamedReachesTheServer) {
  struct Case {
    const char* what;
    const char* name;  // the file written in the renamed folder
    bool existing;     // an edit of a synced file, else a new file
  };
  const Case cases[] = {{"an edit", "y.txt", true}, {"a new file", "new.txt", false}};
  auto& admin = engine_.admin();
  const uint32_t account = DevServerEngine::kAccountNumber;
  ASSERT_TRUE(admin.Mkdir(account, "/H0"));
  ASSERT_TRUE(admin.Mkdir(account, "/H1"));
  ASSERT_TRUE(admin.Put(account, "/H0/y.txt", "as synced"));
  ASSERT_TRUE(admin.Put(account, "/H1/y.txt", "as synced"));
  // Watched first: the test platform's watch covers below the top only the folders made after it
  // started.
  ASSERT_TRUE(watch_.InitWatcher(account_.root(), SyncCacheFolderOf(account_.root())));
  ASSERT_TRUE(FullSync());
  ASSERT_EQ("as synced", tree_.Read(L"H0\\y.txt"));

  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string index = std::to_string(n);
    const std::wstring renamed = L"K" + std::to_wstring(n++);
    ASSERT_TRUE(admin.Move(account, "/H" + index, "/K" + index));
    ASSERT_TRUE(FullSync());
    ASSERT_TRUE(tree_.Has(renamed + L"\\y.txt"));
    // The watch's report of the engine's own rename, and its task, come first: the change is made
    // "a moment later".
    ASSERT_TRUE(WatchPostedRenameTo(account_.Path(renamed)));
    ASSERT_TRUE(engine_.Settle());

    const std::wstring name = std::wstring(c.name, c.name + std::char_traits<char>::length(c.name));
    ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(renamed + L"\\" + name), "written here"));
    EXPECT_TRUE(ServerReaches("/K" + index + "/" + c.name, "written here"));
    ASSERT_TRUE(engine_.Settle());
    EXPECT_TRUE(tree_.Has(renamed + L"\\" + name));
    std::string held;
    EXPECT_FALSE(admin.Get(account, "/H" + index + "/y.txt", &held)) << "nothing went up at the old place";
    if (c.existing) {
      EXPECT_EQ("written here", tree_.Read(renamed + L"\\y.txt"));
    } else {
      EXPECT_TRUE(admin.Get(account, "/K" + index + "/y.txt", &held));
      EXPECT_EQ("as synced", held);
    }
  }
}

}  // namespace
