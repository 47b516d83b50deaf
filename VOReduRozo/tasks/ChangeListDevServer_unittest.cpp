// The change-list task end to end against the development storage server: a full sync brings
// the server's tree down and stores the server's version; a later one applies the server's moves
// and renames without downloading again.
#include "VOReduRozo/tasks/CChangeListTask.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Util/FolderListing.h"
#include "VOReduRozo/foldertask/CFolderSyncTask.h"
#include "VOReduRozo/tasks/CSyncTaskFactory.h"
#include "VOReduRozo/watching/OfflineChangeDetect.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "VOReduRozo/testing/DevServerEngine.h"
#include "VOReduRozo/testing/FolderTestTree.h"

namespace {

class ChangeListDevServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine_.Start()) << engine_.error(); }
  void TearDown() override { engine_.Stop(); }

  uint64_t StoredVersion() {
    ConfigRecord record;
    account_.config()->GetConfigRecord(TestAccount::kAccount, record);
    return record.ullSyncVersion;
  }
  // The version the server's heartbeat would announce.
  uint64_t ServerVersion() {
    DiskNetWork::CVersionReq request;
    DiskNetWork::CGetChangeListResp reply;
    EXPECT_EQ(0, engine_.client()->GetChangeList(&request, &reply));
    return reply.version;
  }
  bool FullSync() {
    engine_.Push(new CChangeListTask());
    return engine_.Settle();
  }
  // Offline change detection over the sync folder, as the engine runs it on thread 1.
  bool RunOfflineDetection() {
    const std::wstring root = account_.root();
    return RunOnEngineThread(SYNC_MGR_THREAD, [&] { RunOfflineChangeDetection(root, SyncCacheFolderOf(root)); }) &&
           engine_.Settle();
  }
  // The paths of the server's tree (the admin listing's last field).
  std::set<std::string> ServerPaths() {
    std::string listing;
    EXPECT_TRUE(engine_.admin().List(DevServerEngine::kAccountNumber, "/", true, &listing));
    std::set<std::string> paths;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
      size_t at = 0;
      for (int field = 0; field < 5 && at != std::string::npos; ++field) at = line.find(' ', at + 1);
      if (at != std::string::npos) paths.insert(line.substr(at + 1));
    }
    return paths;
  }
  // The names in the sync folder's top folder, the cache folder aside.
  std::set<std::wstring> TopNames() {
    std::vector<FolderEntry> entries;
    EXPECT_TRUE(ListFolder(account_.root(), &entries));
    std::set<std::wstring> names;
    for (const FolderEntry& entry : entries) {
      if (entry.name != kSyncCacheFolderName) names.insert(entry.name);
    }
    return names;
  }

  TestAccount account_;
  TestSyncThread syncThread_;
  DevServerEngine engine_;
  FolderTestTree tree_{account_};
};

// The engine's own changes raise the stored version while nothing else changed in between, so the
// heartbeat that reports them asks for no change list; a change of another client in between
// keeps it where it was, and the heartbeat's change list asks.
TEST_F(ChangeListDevServerTest, OwnChangesRaiseTheStoredVersionOnlyWhenNothingCameBetween) {
  ASSERT_TRUE(FullSync());
  ASSERT_EQ(ServerVersion(), StoredVersion());
  auto changeLists = [&] {
    std::map<uint16_t, uint32_t> counts;
    EXPECT_TRUE(engine_.admin().CommandCounts(&counts));
    return counts[166];
  };
  // A change list made for a version: asked only while the stored version is below it.
  auto reported = [&](uint64_t version) {
    CChangeListTask* list = new CChangeListTask();
    list->SetReportedVersion(version);
    const uint32_t before = changeLists();
    engine_.Push(list);
    EXPECT_TRUE(engine_.Settle());
    return changeLists() - before;
  };

  ASSERT_TRUE(CreateDirectoryW(account_.Path(L"own").c_str(), nullptr));
  engine_.Push(new CFolderSyncTask(DiskEvent(kDiskEventAdded, account_.Path(L"own")), nullptr));
  ASSERT_TRUE(engine_.Settle());
  EXPECT_EQ(ServerVersion(), StoredVersion()) << "an own folder";
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"own\\e.txt"), ""));
  engine_.Push(CSyncTaskFactory().NewFileTask(DiskEvent(kDiskEventAdded, account_.Path(L"own\\e.txt"))));
  ASSERT_TRUE(engine_.Settle());
  EXPECT_EQ(ServerVersion(), StoredVersion()) << "an own commit";
  EXPECT_EQ(0u, reported(ServerVersion()));

  const uint64_t beforeOther = StoredVersion();
  ASSERT_TRUE(engine_.admin().Put(DevServerEngine::kAccountNumber, "/other.txt", "another client's"));
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"own\\f.txt"), ""));
  engine_.Push(CSyncTaskFactory().NewFileTask(DiskEvent(kDiskEventAdded, account_.Path(L"own\\f.txt"))));
  ASSERT_TRUE(engine_.Settle());
  EXPECT_EQ(beforeOther, StoredVersion()) << "another client's change came between";
  EXPECT_EQ(1u, reported(ServerVersion()));
  EXPECT_EQ(ServerVersion(), StoredVersion());
  EXPECT_EQ(1u, ServerPaths().count("/other.txt"));
  EXPECT_EQ(1u, TopNames().count(L"other.txt")) << "the change list applied it";
}

TEST_F(ChangeListDevServerTest, AFullSyncBringsTheTreeDownAndLaterOnesApplyMovesInPlace) {
  auto& admin = engine_.admin();
  const uint32_t account = DevServerEngine::kAccountNumber;
  ASSERT_TRUE(admin.Mkdir(account, "/photos/2024"));
  ASSERT_TRUE(admin.Mkdir(account, "/notes"));
  ASSERT_TRUE(admin.Put(account, "/photos/2024/beach.jpg", std::string(70000, 'b')));
  ASSERT_TRUE(admin.Put(account, "/notes/todo.txt", "todo"));
  ASSERT_TRUE(FullSync());
  EXPECT_EQ(std::string(70000, 'b'), tree_.Read(L"photos\\2024\\beach.jpg"));
  EXPECT_EQ("todo", tree_.Read(L"notes\\todo.txt"));
  EXPECT_EQ(ServerVersion(), StoredVersion());
  const size_t downloads = engine_.transfer().Downloads().size();
  EXPECT_EQ(2u, downloads);

  // Another client moves a file and renames a folder.
  ASSERT_TRUE(admin.Move(account, "/notes/todo.txt", "/photos/todo.txt"));
  ASSERT_TRUE(admin.Move(account, "/photos/2024", "/photos/summer"));
  ASSERT_TRUE(FullSync());
  EXPECT_EQ("todo", tree_.Read(L"photos\\todo.txt"));
  EXPECT_FALSE(tree_.OnDisk(L"notes\\todo.txt"));
  EXPECT_EQ(std::string(70000, 'b'), tree_.Read(L"photos\\summer\\beach.jpg"));
  EXPECT_FALSE(tree_.OnDisk(L"photos\\2024"));
  EXPECT_EQ(ServerVersion(), StoredVersion());
  EXPECT_TRUE(tree_.Has(L"photos\\summer\\beach.jpg"));
  EXPECT_TRUE(tree_.Has(L"photos\\todo.txt"));
  // The folder listing the moved file's new place comes first (parents first, then the server's
  // id order), so the file is moved, not deleted and fetched again.
  EXPECT_EQ(downloads, engine_.transfer().Downloads().size());
}

// Found by a randomised scenario (seed 200 of the soak's): the user renamed a synced folder, and
// the engine stopped after the rename reached the server and before the records followed. At the
// next start the records still named the old place: the change list's task for the folder failed
// at every run, and offline detection took the folder for deleted at the old place and new at the
// new one (the server refused the delete, whose request named the old name, and the new folder's
// id could not be recorded twice), so what another client put in the folder never came down.
// Whichever of the two runs first at the start, the folder is taken where it is.
TEST_F(ChangeListDevServerTest, AFolderRenameThatReachedTheServerButNotTheRecordsIsTakenWhereItIs) {
  struct Case {
    const char* what;
    bool detectionFirst;
    const wchar_t* before;
    const wchar_t* after;
  };
  const Case cases[] = {
      {"the change list first (the server's version moved on)", false, L"archive9", L"深层12"},
      {"offline detection first", true, L"archive7", L"深层7"},
  };
  auto& admin = engine_.admin();
  const uint32_t account = DevServerEngine::kAccountNumber;
  std::set<std::wstring> top;
  std::set<std::string> server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = "/" + DevServerEngine::Narrow(c.before), after = "/" + DevServerEngine::Narrow(c.after);
    ASSERT_TRUE(admin.Mkdir(account, before + "/sub"));
    ASSERT_TRUE(admin.Put(account, before + "/a.txt", "a"));
    ASSERT_TRUE(admin.Put(account, before + "/sub/b.txt", "b"));
    ASSERT_TRUE(FullSync());
    ASSERT_EQ("b", tree_.Read(std::wstring(c.before) + L"\\sub\\b.txt"));

    // The rename, here and on the server; then the engine stopped. Another client adds a file.
    ASSERT_TRUE(MoveFileW(account_.Path(c.before).c_str(), account_.Path(c.after).c_str()));
    ASSERT_TRUE(admin.Move(account, before, after));
    ASSERT_TRUE(admin.Put(account, after + "/sub/new.txt", "from another client"));

    // The start.
    if (c.detectionFirst) {
      ASSERT_TRUE(RunOfflineDetection());
      ASSERT_TRUE(FullSync());
    } else {
      ASSERT_TRUE(FullSync());
      ASSERT_TRUE(RunOfflineDetection());
    }

    const std::wstring here = c.after;
    EXPECT_EQ("a", tree_.Read(here + L"\\a.txt"));
    EXPECT_EQ("b", tree_.Read(here + L"\\sub\\b.txt"));
    EXPECT_EQ("from another client", tree_.Read(here + L"\\sub\\new.txt"));
    for (const wchar_t* inside : {L"", L"\\a.txt", L"\\sub", L"\\sub\\b.txt", L"\\sub\\new.txt"}) {
      EXPECT_TRUE(tree_.Has(here + inside)) << DevServerEngine::Narrow(here + inside);
    }
    EXPECT_FALSE(tree_.Has(c.before));
    top.insert(here);
    EXPECT_EQ(top, TopNames());
    // Nothing deleted on the server, and nothing sent up again as new.
    for (const char* inside : {"", "/a.txt", "/sub", "/sub/b.txt", "/sub/new.txt"}) server.insert(after + inside);
    EXPECT_EQ(server, ServerPaths());
    EXPECT_EQ(ServerVersion(), StoredVersion());
  }
}

}  // namespace
