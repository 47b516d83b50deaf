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
#include "VOReduRozo/testing/RecycleBinProbe.h"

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
  std::set<std::wstring> TopNames() { return NamesIn(L""); }
  // The names in a folder of the sync folder (relative; empty for the top one), the cache folder aside.
  std::set<std::wstring> NamesIn(const std::wstring& relative) {
    std::vector<FolderEntry> entries;
    EXPECT_TRUE(ListFolder(relative.empty() ? account_.root() : account_.Path(relative), &entries));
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

// Another client moves a folder (three files, one of 6 MiB) or a file from one folder into
// another. The change list names the folders in the server's id order, parents first, so the old
// parent is listed first when it is the older folder and last when the new one is: taken for
// deleted there, the entries went to the Recycle Bin and came down again at the new place. Either
// way the entries move here, keep their records, and nothing is fetched or deleted.
TEST_F(ChangeListDevServerTest, AMoveByAnotherClientIsAMoveHereWhicheverFolderTheListNamesFirst) {
  struct Case {
    const char* what;
    bool folder;          // a folder /<old>/Video moves, else a file /<old>/clip.txt
    bool oldParentFirst;  // the old parent made first: the older id, listed first
  };
  const Case cases[] = {
      {"a folder, the old parent listed first", true, true},
      {"a folder, the new parent listed first", true, false},
      {"a file, the old parent listed first", false, true},
      {"a file, the new parent listed first", false, false},
  };
  auto& admin = engine_.admin();
  const uint32_t account = DevServerEngine::kAccountNumber;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string index = std::to_string(n++);
    const std::string from = "/Projects" + index, to = "/Archive" + index;
    const std::wstring here_from = L"Projects" + std::to_wstring(n - 1), here_to = L"Archive" + std::to_wstring(n - 1);
    // The new parent is made with the old one (new parent first) or by the other client at the
    // move (old parent first), as the reported case had it.
    if (!c.oldParentFirst) {
      ASSERT_TRUE(admin.Mkdir(account, to));
    }
    const std::map<std::wstring, std::string> contents = {
        {L"a.txt", "first"}, {L"b.txt", "second"}, {L"big.bin", std::string(6 * 1024 * 1024, 'v')}};
    std::vector<std::wstring> moved;  // relative to the old and the new parent
    if (c.folder) {
      ASSERT_TRUE(admin.Mkdir(account, from + "/Video"));
      for (const auto& file : contents) {
        ASSERT_TRUE(admin.Put(account, from + "/Video/" + DevServerEngine::Narrow(file.first), file.second));
        moved.push_back(L"Video\\" + file.first);
      }
      moved.push_back(L"Video");
    } else {
      ASSERT_TRUE(admin.Mkdir(account, from));
      ASSERT_TRUE(admin.Put(account, from + "/clip.txt", "clip"));
      moved.push_back(L"clip.txt");
    }
    ASSERT_TRUE(admin.Put(account, from + "/stays.txt", "stays"));
    ASSERT_TRUE(FullSync());
    std::map<std::wstring, uint32_t> ids;
    for (const std::wstring& entry : moved) {
      ids[entry] = ServerId(tree_.Row(here_from + L"\\" + entry).ucID);
      ASSERT_NE(0u, ids[entry]) << DevServerEngine::Narrow(entry);
    }
    const size_t downloads = engine_.transfer().Downloads().size();
    const size_t recycled = RecycleBinItems().size();

    if (c.oldParentFirst) {
      ASSERT_TRUE(admin.Mkdir(account, to));
    }
    const std::string name = c.folder ? "/Video" : "/clip.txt";
    ASSERT_TRUE(admin.Move(account, from + name, to + name));
    ASSERT_TRUE(FullSync());

    for (const std::wstring& entry : moved) {
      const std::string shown = DevServerEngine::Narrow(entry);
      EXPECT_FALSE(tree_.OnDisk(here_from + L"\\" + entry)) << shown;
      EXPECT_TRUE(tree_.OnDisk(here_to + L"\\" + entry)) << shown;
      EXPECT_EQ(ids[entry], ServerId(tree_.Row(here_to + L"\\" + entry).ucID)) << shown << ": its record moved with it";
      EXPECT_FALSE(tree_.Has(here_from + L"\\" + entry)) << shown;
    }
    if (c.folder) {
      for (const auto& file : contents) EXPECT_EQ(file.second, tree_.Read(here_to + L"\\Video\\" + file.first));
    } else {
      EXPECT_EQ("clip", tree_.Read(here_to + L"\\clip.txt"));
    }
    EXPECT_EQ("stays", tree_.Read(here_from + L"\\stays.txt"));
    EXPECT_EQ(downloads, engine_.transfer().Downloads().size()) << "nothing fetched again";
    EXPECT_EQ(recycled, RecycleBinItems().size()) << "nothing deleted here";
    const std::set<std::string> server = ServerPaths();
    EXPECT_EQ(1u, server.count(to + name));
    EXPECT_EQ(0u, server.count(from + name)) << "the move is not undone";
    EXPECT_EQ(ServerVersion(), StoredVersion());
  }
}

// An edit made here while paused, to a file inside a folder (or to a file) that another client
// then moved: the edit follows the move and goes up at the new place. The watch's report of it is
// dropped while paused and the comparison at the continue finds it; the change list's folder tasks
// ran before its task, and the folder was taken for deleted on the server with a change inside:
// it went up again at the old place, undoing half of the move.
TEST_F(ChangeListDevServerTest, AnEditMadeHereWhilePausedFollowsWhatAnotherClientMoved) {
  struct Case {
    const char* what;
    bool folder;  // the edited file lies in a folder that moves, else the file itself moves
  };
  const Case cases[] = {{"a folder moved", true}, {"a file moved", false}};
  auto& admin = engine_.admin();
  const uint32_t account = DevServerEngine::kAccountNumber;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string index = std::to_string(n++);
    const std::string from = "/Projects" + index, to = "/Archive" + index;
    const std::wstring here_from = L"Projects" + std::to_wstring(n - 1), here_to = L"Archive" + std::to_wstring(n - 1);
    const std::string inner = c.folder ? "/Video/a.txt" : "/a.txt";
    const std::string moved = c.folder ? "/Video" : "/a.txt";
    ASSERT_TRUE(admin.Mkdir(account, from + (c.folder ? "/Video" : "")));
    ASSERT_TRUE(admin.Put(account, from + inner, "as synced"));
    if (c.folder) {
      ASSERT_TRUE(admin.Put(account, from + "/Video/b.txt", "untouched"));
    }
    ASSERT_TRUE(FullSync());
    const std::wstring edited = here_from + (c.folder ? L"\\Video\\a.txt" : L"\\a.txt");
    const std::wstring edited_after = here_to + (c.folder ? L"\\Video\\a.txt" : L"\\a.txt");
    const uint32_t file_id = ServerId(tree_.Row(edited).ucID);
    ASSERT_NE(0u, file_id);
    const size_t downloads = engine_.transfer().Downloads().size();
    const size_t recycled = RecycleBinItems().size();

    RunOnEngineThread(SYNC_MGR_THREAD, [&] { engine_.manager()->Pause(); });
    ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(edited), "edited here while paused"));
    ASSERT_TRUE(admin.Mkdir(account, to));
    ASSERT_TRUE(admin.Move(account, from + moved, to + moved));
    // The heartbeat's change list waits for the continue; the comparison comes after its folder
    // tasks.
    engine_.Push(new CChangeListTask());
    RunOnEngineThread(SYNC_MGR_THREAD, [&] { engine_.manager()->Continue(); });
    ASSERT_TRUE(engine_.Settle());
    ASSERT_TRUE(RunOfflineDetection());
    ASSERT_TRUE(FullSync());

    std::string content;
    EXPECT_TRUE(admin.Get(account, to + inner, &content));
    EXPECT_EQ("edited here while paused", content);
    const std::set<std::string> server = ServerPaths();
    EXPECT_EQ(0u, server.count(from + moved)) << "the move is not undone";
    EXPECT_EQ(1u, server.count(from)) << "the old parent stays";
    EXPECT_EQ("edited here while paused", tree_.Read(edited_after));
    EXPECT_EQ(file_id, ServerId(tree_.Row(edited_after).ucID));
    EXPECT_FALSE(tree_.OnDisk(here_from + (c.folder ? L"\\Video" : L"\\a.txt")));
    if (c.folder) {
      EXPECT_EQ("untouched", tree_.Read(here_to + L"\\Video\\b.txt"));
    }
    const std::set<std::wstring> expected =
        c.folder ? std::set<std::wstring>{L"a.txt", L"b.txt"} : std::set<std::wstring>{L"a.txt"};
    EXPECT_EQ(expected, NamesIn(c.folder ? here_to + L"\\Video" : here_to)) << "no conflict copy";
    EXPECT_EQ(downloads, engine_.transfer().Downloads().size()) << "nothing fetched again";
    EXPECT_EQ(recycled, RecycleBinItems().size()) << "nothing deleted here";
    EXPECT_EQ(ServerVersion(), StoredVersion());
  }
}

}  // namespace
