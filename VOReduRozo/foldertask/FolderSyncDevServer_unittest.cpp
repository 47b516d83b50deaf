// The folder task end to end against the development storage server: a tree made on the server
// arrives in the sync folder, and a tree made in the sync folder arrives on the server.
#include "VOReduRozo/foldertask/CFolderSyncTask.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "Util/Digest.h"
#include "Util/StringUtil.h"
#include "VOReduRozo/testing/DevServerEngine.h"
#include "VOReduRozo/filetask/CFileSyncTask.h"
#include "VOReduRozo/watching/FileChangeListener.h"
#include "VOReduRozo/watching/OfflineChangeDetect.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "VOReduRozo/testing/FolderTestTree.h"
#include "VOReduRozo/testing/ServerEntries.h"
#include "network/codec/ProtocolCodes.h"

namespace {

class FolderSyncDevServerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(engine_.Start()) << engine_.error(); }
  void TearDown() override { engine_.Stop(); }

  // The root as the change list names it.
  static DiskNetWork::CFileResultSet Root(uint64_t version) {
    DiskNetWork::CFileResultSet root;
    root.id = 1;
    root.is_dir = true;
    root.version = version;
    root.name = TestAccount::kAccount;
    return root;
  }

  // A server change of the root at `version` (what a change list hands over), run to its end.
  bool SyncRoot(uint64_t version) {
    const uint8_t root_id[4] = {1, 0, 0, 0};
    const DiskNetWork::CFileResultSet root = Root(version);
    engine_.Push(new CFolderSyncTask(DiskEvent(kDiskEventServer, L"", L"", root_id), &root));
    return engine_.Settle();
  }

  std::string ServerListing() {
    std::string listing;
    EXPECT_TRUE(engine_.admin().List(DevServerEngine::kAccountNumber, "/", true, &listing));
    return listing;
  }

  // Each folder, a server path such as "/x/y", stands in the server's listing.
  void ExpectFoldersOnServer(std::initializer_list<const char*> folders) {
    const std::string listing = ServerListing();
    for (const char* folder : folders) {
      EXPECT_NE(std::string::npos, listing.find(std::string(" ") + folder + "\n")) << folder << " in\n" << listing;
    }
  }

  TestAccount account_;
  TestSyncThread syncThread_;
  DevServerEngine engine_;
  FolderTestTree tree_{account_};
};

TEST_F(FolderSyncDevServerTest, ATreeMadeOnTheServerArrivesWithItsContents) {
  auto& admin = engine_.admin();
  const uint32_t account = DevServerEngine::kAccountNumber;
  ASSERT_TRUE(admin.Mkdir(account, "/项目/docs/empty"));
  ASSERT_TRUE(admin.Put(account, "/项目/readme.txt", "read me"));
  ASSERT_TRUE(admin.Put(account, "/项目/docs/a.txt", std::string(300000, 'a')));
  ASSERT_TRUE(admin.Put(account, "/top.txt", "top"));
  ASSERT_TRUE(admin.Put(account, "/empty.txt", ""));
  ASSERT_TRUE(SyncRoot(100));
  EXPECT_EQ("read me", tree_.Read(L"项目\\readme.txt"));
  EXPECT_EQ(std::string(300000, 'a'), tree_.Read(L"项目\\docs\\a.txt"));
  EXPECT_EQ("top", tree_.Read(L"top.txt"));
  EXPECT_TRUE(tree_.OnDisk(L"empty.txt"));
  EXPECT_TRUE(ScopedTempDir::IsDirectory(account_.Path(L"项目\\docs\\empty")));
  for (const wchar_t* path : {L"项目", L"项目\\docs", L"项目\\docs\\empty", L"项目\\readme.txt", L"项目\\docs\\a.txt",
                              L"top.txt", L"empty.txt"}) {
    EXPECT_TRUE(tree_.Has(path)) << path;
  }
  EXPECT_EQ(L"Sync\\项目\\docs", tree_.Row(L"项目\\docs\\a.txt").strParentPath);
  EXPECT_EQ(100u, tree_.RowById(1).ullVersion);
}

TEST_F(FolderSyncDevServerTest, WhatTheServerDeletedBeforeItsTaskRanGoesHereToo) {
  auto& admin = engine_.admin();
  const uint32_t account = DevServerEngine::kAccountNumber;
  ASSERT_TRUE(admin.Mkdir(account, "/gone"));
  ASSERT_TRUE(admin.Put(account, "/gone/a.txt", "a"));
  ASSERT_TRUE(admin.Put(account, "/f.txt", "first"));
  ASSERT_TRUE(SyncRoot(100));
  ASSERT_TRUE(tree_.Has(L"gone\\a.txt"));
  ASSERT_TRUE(tree_.Has(L"f.txt"));

  // Changes named by a change list or a listing, then deleted on the server before their tasks
  // ran: the folder's listing and the file's download are answered "no such ...".
  const FileRecord folder = tree_.Row(L"gone");
  const FileRecord file = tree_.Row(L"f.txt");
  ASSERT_TRUE(admin.Remove(account, "/f.txt"));
  ASSERT_TRUE(admin.Remove(account, "/gone"));
  const DiskNetWork::CFileResultSet folder_entry = ServerFolderEntry(ServerId(folder.ucID), 1, L"gone", 200);
  engine_.Push(new CFolderSyncTask(DiskEvent(kDiskEventServer, L"", L"", folder.ucID), &folder_entry));
  engine_.Push(new CFileSyncTask(ServerFileEntry(ServerId(file.ucID), L"f.txt", "second", 200)));
  ASSERT_TRUE(engine_.Settle());
  // A listing's "no such directory" and a download's "no such file" are no proof (a fault answers
  // the same): both stay until the parent's listing no longer names them.
  EXPECT_EQ("a", tree_.Read(L"gone\\a.txt"));
  EXPECT_EQ("first", tree_.Read(L"f.txt"));
  for (const wchar_t* path : {L"gone", L"gone\\a.txt", L"f.txt"}) EXPECT_TRUE(tree_.Has(path)) << path;
  ASSERT_TRUE(SyncRoot(300));
  EXPECT_FALSE(tree_.OnDisk(L"gone"));
  EXPECT_FALSE(tree_.OnDisk(L"f.txt"));
  for (const wchar_t* path : {L"gone", L"gone\\a.txt", L"f.txt"}) EXPECT_FALSE(tree_.Has(path)) << path;
}

TEST_F(FolderSyncDevServerTest, ANoSuchFileFaultLeavesTheFolderToBeListedAgain) {
  auto& admin = engine_.admin();
  const uint32_t account = DevServerEngine::kAccountNumber;
  ASSERT_TRUE(admin.Put(account, "/kept.txt", "first"));
  ASSERT_TRUE(SyncRoot(100));
  ASSERT_TRUE(admin.Put(account, "/kept.txt", "second"));
  ASSERT_TRUE(admin.Put(account, "/new.txt", "new"));

  // The server still has both files, but answers every download "no such file": nothing here is
  // deleted or skipped, and the folder's version stays unrecorded.
  ASSERT_TRUE(admin.SetFault(DiskNetWork::CMD_DOWNLOAD_REQ, "status", DiskNetWork::ERR_NOT_EXIST_FILE_ID, 0, 0));
  ASSERT_TRUE(SyncRoot(200));
  EXPECT_EQ("first", tree_.Read(L"kept.txt"));
  EXPECT_TRUE(tree_.Has(L"kept.txt"));
  EXPECT_FALSE(tree_.OnDisk(L"new.txt"));
  EXPECT_EQ(0u, tree_.RowById(1).ullVersion);

  // The folder's next server change, answered, brings both.
  ASSERT_TRUE(admin.ClearFaults());
  ASSERT_TRUE(SyncRoot(200));
  EXPECT_EQ("second", tree_.Read(L"kept.txt"));
  EXPECT_EQ("new", tree_.Read(L"new.txt"));
  EXPECT_TRUE(tree_.Has(L"new.txt"));
  EXPECT_EQ(200u, tree_.RowById(1).ullVersion);
}

TEST_F(FolderSyncDevServerTest, ANoSuchDirectoryFaultLeavesTheFolderToItsParentsNextListing) {
  auto& admin = engine_.admin();
  const uint32_t account = DevServerEngine::kAccountNumber;
  ASSERT_TRUE(admin.Mkdir(account, "/kept"));
  ASSERT_TRUE(admin.Put(account, "/kept/a.txt", "a"));
  ASSERT_TRUE(SyncRoot(100));
  ASSERT_TRUE(admin.Put(account, "/kept/b.txt", "b"));
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"kept\\mine.txt"), "never synced"));

  // The server still has the folder, but answers its listing "no such directory": nothing in it
  // is deleted or moved aside, and the task fails.
  ASSERT_TRUE(admin.SetFault(DiskNetWork::CMD_GET_DIR_LIST_REQ, "status", DiskNetWork::ERR_NOT_EXIST_DIR_ID, 0, 1));
  const FileRecord folder = tree_.Row(L"kept");
  const DiskNetWork::CFileResultSet entry = ServerFolderEntry(ServerId(folder.ucID), 1, L"kept", 200);
  engine_.Push(new CFolderSyncTask(DiskEvent(kDiskEventServer, L"", L"", folder.ucID), &entry));
  ASSERT_TRUE(engine_.Settle());
  EXPECT_EQ("a", tree_.Read(L"kept\\a.txt"));
  EXPECT_EQ("never synced", tree_.Read(L"kept\\mine.txt"));
  for (const wchar_t* path : {L"kept", L"kept\\a.txt"}) EXPECT_TRUE(tree_.Has(path)) << path;
  EXPECT_FALSE(tree_.OnDisk(L"kept\\b.txt"));
  EXPECT_FALSE(tree_.OnDisk(L"kept(冲突)"));

  // The parent's next listing names the folder: its listing, answered, brings what it lacked.
  ASSERT_TRUE(SyncRoot(300));
  EXPECT_EQ("a", tree_.Read(L"kept\\a.txt"));
  EXPECT_EQ("b", tree_.Read(L"kept\\b.txt"));
  EXPECT_EQ("never synced", tree_.Read(L"kept\\mine.txt"));
  EXPECT_TRUE(tree_.Has(L"kept\\b.txt"));
}

TEST_F(FolderSyncDevServerTest, ATreeOfNestedFoldersMadeHereArrivesOnTheServer) {
  for (const wchar_t* folder : {L"x", L"x\\y", L"x\\y\\z", L"x\\w"}) {
    ASSERT_TRUE(CreateDirectoryW(account_.Path(folder).c_str(), nullptr));
  }
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"x\\y\\z\\n.txt"), "nested"));
  // In the order the watcher reports them: each folder before what is in it.
  for (const wchar_t* folder : {L"x", L"x\\y", L"x\\y\\z", L"x\\w"}) {
    engine_.Push(new CFolderSyncTask(DiskEvent(kDiskEventAdded, account_.Path(folder)), nullptr));
  }
  engine_.Push(CSyncTaskFactory().NewFileTask(DiskEvent(kDiskEventAdded, account_.Path(L"x\\y\\z\\n.txt"))));
  ASSERT_TRUE(engine_.Settle());
  ExpectFoldersOnServer({"/x", "/x/y", "/x/y/z", "/x/w"});
  std::string content;
  ASSERT_TRUE(engine_.admin().Get(DevServerEngine::kAccountNumber, "/x/y/z/n.txt", &content));
  EXPECT_EQ("nested", content);
  EXPECT_TRUE(tree_.Has(L"x\\y\\z\\n.txt"));
}

TEST_F(FolderSyncDevServerTest, AFolderMovedInArrivesWithTheFoldersThatHoldNoFile) {
  // A folder that arrives whole (moved in, or moved to another folder under a new name) is
  // reported alone: the watch's listener finds what it holds, and each of its events becomes the
  // task the engine would queue.
  for (const wchar_t* folder : {L"x", L"x\\docs", L"x\\deep", L"x\\deep\\er"}) {
    ASSERT_TRUE(CreateDirectoryW(account_.Path(folder).c_str(), nullptr));
  }
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"x\\n.txt"), "note"));
  FileChangeListener listener(account_.root(), SyncCacheFolderOf(account_.root()));
  CSyncTaskFactory factory;
  listener.SetPoster([&](FileChangeListener::DiskEventSide side, const DiskEvent& event) {
    engine_.Push(side == FileChangeListener::kFolderSide ? factory.NewFolderTask(event) : factory.NewFileTask(event));
  });
  listener.OnFileAdded(account_.Path(L"x"));
  listener.DispatchPending();
  ASSERT_TRUE(engine_.Settle());
  ExpectFoldersOnServer({"/x", "/x/docs", "/x/deep", "/x/deep/er"});
  std::string content;
  ASSERT_TRUE(engine_.admin().Get(DevServerEngine::kAccountNumber, "/x/n.txt", &content));
  EXPECT_EQ("note", content);
  for (const wchar_t* entry : {L"x\\docs", L"x\\deep\\er", L"x\\n.txt"}) EXPECT_TRUE(tree_.Has(entry));
}

TEST_F(FolderSyncDevServerTest, AListingReplyWithoutItsListsDeletesNothing) {
  const uint32_t account = DevServerEngine::kAccountNumber;
  ASSERT_TRUE(engine_.admin().Mkdir(account, "/docs"));
  ASSERT_TRUE(engine_.admin().Put(account, "/docs/a.txt", "a"));
  ASSERT_TRUE(engine_.admin().Put(account, "/top.txt", "top"));
  ASSERT_TRUE(SyncRoot(100));
  ASSERT_TRUE(tree_.Has(L"top.txt"));

  // Every listing from now on lacks one of its lists: nothing in it reads as deleted.
  for (uint16_t key : {DiskNetWork::KEY_DIR_FILE_LIST, DiskNetWork::KEY_DIR_DIR_LIST}) {
    ASSERT_TRUE(engine_.admin().SetFault(DiskNetWork::CMD_GET_DIR_LIST_REQ, "missing-key", 0, key, 0));
    ASSERT_TRUE(SyncRoot(200));
    EXPECT_EQ("top", tree_.Read(L"top.txt")) << key;
    EXPECT_EQ("a", tree_.Read(L"docs\\a.txt")) << key;
    EXPECT_TRUE(tree_.Has(L"top.txt")) << key;
    EXPECT_TRUE(tree_.Has(L"docs")) << key;
    EXPECT_EQ(100u, tree_.RowById(1).ullVersion) << key;
    ASSERT_TRUE(engine_.admin().ClearFaults());
  }
}

// A synced folder moved into another folder under a new name while another client adds a file to
// it on the server: the server's folder moves and is renamed (its id and the other client's file
// kept), whether the watch saw the move, a comparison found it after a pause, or one found it at
// start. A synced file moved under a new name while nothing watched keeps its id too.
TEST_F(FolderSyncDevServerTest, AFolderMovedUnderANewNameKeepsItsIdAndAnotherClientsFile) {
  auto& admin = engine_.admin();
  const uint32_t account = DevServerEngine::kAccountNumber;
  const char* kWays[] = {"live", "paused", "stopped"};
  ASSERT_TRUE(admin.Mkdir(account, "/N"));
  for (int way = 0; way < 3; ++way) {
    ASSERT_TRUE(admin.Mkdir(account, "/A" + std::to_string(way)));
    ASSERT_TRUE(admin.Put(account, "/A" + std::to_string(way) + "/a.txt", "mine"));
  }
  ASSERT_TRUE(admin.Put(account, "/f.txt", "file"));
  ASSERT_TRUE(SyncRoot(1000));
  const uint32_t file_id = ServerId(tree_.Row(L"f.txt").ucID);
  ASSERT_NE(0u, file_id);

  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(kWays[way]);
    const std::wstring from = L"A" + std::to_wstring(way);
    const std::wstring to = L"N\\B" + std::to_wstring(way);
    const uint32_t folder_id = ServerId(tree_.Row(from).ucID);
    ASSERT_NE(0u, folder_id);
    ASSERT_TRUE(admin.Put(account, "/A" + std::to_string(way) + "/other.txt", "theirs"));
    if (way == 1) RunOnEngineThread(SYNC_MGR_THREAD, [&] { engine_.manager()->Pause(); });
    ASSERT_TRUE(MoveFileW(account_.Path(from).c_str(), account_.Path(to).c_str()));
    if (way == 0) {
      FileChangeListener listener(account_.root(), SyncCacheFolderOf(account_.root()));
      CSyncTaskFactory factory;
      listener.SetPoster([&](FileChangeListener::DiskEventSide side, const DiskEvent& event) {
        engine_.Push(side == FileChangeListener::kFolderSide ? factory.NewFolderTask(event) : factory.NewFileTask(event));
      });
      listener.OnFileRenamed(account_.Path(from), account_.Path(to));
      listener.DispatchPending();
    } else if (way == 1) {
      RunOnEngineThread(SYNC_MGR_THREAD, [&] { engine_.manager()->Continue(); });
    } else {
      ASSERT_TRUE(MoveFileW(account_.Path(L"f.txt").c_str(), account_.Path(L"N\\g.txt").c_str()));
      RunOfflineChangeDetection(account_.root(), SyncCacheFolderOf(account_.root()));
    }
    ASSERT_TRUE(engine_.Settle());
    ASSERT_TRUE(SyncRoot(2000 + way));
    const std::string server_to = "/N/B" + std::to_string(way);
    std::string content;
    EXPECT_TRUE(admin.Get(account, server_to + "/a.txt", &content));
    EXPECT_EQ("mine", content);
    EXPECT_TRUE(admin.Get(account, server_to + "/other.txt", &content));
    EXPECT_EQ("theirs", content);
    EXPECT_EQ(std::string::npos, ServerListing().find(" /A" + std::to_string(way) + "\n"));
    EXPECT_EQ(folder_id, ServerId(tree_.Row(to).ucID));
    EXPECT_EQ("theirs", tree_.Read(to + L"\\other.txt"));
    EXPECT_FALSE(tree_.OnDisk(from));
  }
  std::string content;
  EXPECT_TRUE(admin.Get(account, "/N/g.txt", &content));
  EXPECT_EQ("file", content);
  EXPECT_EQ(file_id, ServerId(tree_.Row(L"N\\g.txt").ucID));
  EXPECT_FALSE(admin.Get(account, "/f.txt", &content));
}

// A synced folder renamed, or moved under a new name, whose change reached the server while the
// engine stopped before its records followed: at the next start the folder is taken where it is
// (its id kept, nothing sent again) and what another client put in it meanwhile comes down there,
// whether the comparison or the change list comes to it first.
TEST_F(FolderSyncDevServerTest, AFolderChangeThatReachedOnlyTheServerIsAdoptedAtTheNextStart) {
  auto& admin = engine_.admin();
  const uint32_t account = DevServerEngine::kAccountNumber;
  ASSERT_TRUE(admin.Mkdir(account, "/N"));
  struct Case {
    const char* what;
    const char* from;  // on the server
    const char* to;
    const wchar_t* localFrom;
    const wchar_t* localTo;
    bool comparisonFirst;
  };
  const Case cases[] = {
      {"renamed, compared first", "/R1", "/R1b", L"R1", L"R1b", true},
      {"moved under a new name, compared first", "/M1", "/N/M1b", L"M1", L"N\\M1b", true},
      {"renamed, listed first", "/R2", "/R2b", L"R2", L"R2b", false},
      {"moved under a new name, listed first", "/M2", "/N/M2b", L"M2", L"N\\M2b", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(admin.Mkdir(account, c.from));
    ASSERT_TRUE(admin.Put(account, std::string(c.from) + "/a.txt", "mine"));
  }
  uint64_t version = 1000;
  ASSERT_TRUE(SyncRoot(version));
  ASSERT_TRUE(SyncRoot(++version));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring from = c.localFrom, to = c.localTo;
    const uint32_t folder_id = ServerId(tree_.Row(from).ucID);
    ASSERT_NE(0u, folder_id);
    // The user's change, on disk and on the server; the records stay at the old place.
    ASSERT_TRUE(MoveFileW(account_.Path(from).c_str(), account_.Path(to).c_str()));
    ASSERT_TRUE(admin.Move(account, c.from, c.to));
    ASSERT_TRUE(admin.Put(account, std::string(c.to) + "/theirs.txt", "theirs"));
    if (c.comparisonFirst) {
      RunOfflineChangeDetection(account_.root(), SyncCacheFolderOf(account_.root()));
      ASSERT_TRUE(engine_.Settle());
      // The comparison's rename or move alone takes the records there: its request finds the
      // server's folder there already.
      EXPECT_EQ(folder_id, ServerId(tree_.Row(to).ucID));
      ASSERT_TRUE(SyncRoot(++version));
    } else {
      ASSERT_TRUE(SyncRoot(++version));
      RunOfflineChangeDetection(account_.root(), SyncCacheFolderOf(account_.root()));
      ASSERT_TRUE(engine_.Settle());
    }
    ASSERT_TRUE(SyncRoot(++version));
    EXPECT_EQ(folder_id, ServerId(tree_.Row(to).ucID));
    EXPECT_EQ("theirs", tree_.Read(to + L"\\theirs.txt"));
    EXPECT_TRUE(tree_.Has(to + L"\\theirs.txt"));
    EXPECT_EQ("mine", tree_.Read(to + L"\\a.txt"));
    EXPECT_FALSE(tree_.OnDisk(from));
    std::string content;
    EXPECT_TRUE(admin.Get(account, std::string(c.to) + "/a.txt", &content));
    EXPECT_EQ("mine", content);
    EXPECT_EQ(std::string::npos, ServerListing().find(std::string(" ") + c.from + "\n")) << ServerListing();
  }
}

// The same for a synced file: its rename or move (under a new name or not) reached the server,
// the record did not. The comparison at start finds it; the file keeps its id, and neither a
// conflict copy nor a second server file is made.
TEST_F(FolderSyncDevServerTest, AFileChangeThatReachedOnlyTheServerIsAdoptedAtTheNextStart) {
  auto& admin = engine_.admin();
  const uint32_t account = DevServerEngine::kAccountNumber;
  ASSERT_TRUE(admin.Mkdir(account, "/N"));
  struct Case {
    const char* what;
    const char* from;  // on the server
    const char* to;
    const wchar_t* localFrom;
    const wchar_t* localTo;
  };
  const Case cases[] = {
      {"renamed", "/f1.txt", "/f1b.txt", L"f1.txt", L"f1b.txt"},
      {"moved", "/f2.txt", "/N/f2.txt", L"f2.txt", L"N\\f2.txt"},
      {"moved under a new name", "/f3.txt", "/N/f3b.txt", L"f3.txt", L"N\\f3b.txt"},
  };
  for (const Case& c : cases) ASSERT_TRUE(admin.Put(account, c.from, std::string("content of ") + c.from));
  ASSERT_TRUE(SyncRoot(1000));
  ASSERT_TRUE(SyncRoot(1001));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t file_id = ServerId(tree_.Row(c.localFrom).ucID);
    ASSERT_NE(0u, file_id);
    ASSERT_TRUE(MoveFileW(account_.Path(c.localFrom).c_str(), account_.Path(c.localTo).c_str()));
    ASSERT_TRUE(admin.Move(account, c.from, c.to));
    RunOfflineChangeDetection(account_.root(), SyncCacheFolderOf(account_.root()));
    ASSERT_TRUE(engine_.Settle());
    EXPECT_EQ(file_id, ServerId(tree_.Row(c.localTo).ucID));
    EXPECT_FALSE(tree_.Has(c.localFrom));
    const std::string listing = ServerListing();
    EXPECT_EQ(std::string::npos, listing.find("冲突")) << listing;
    EXPECT_EQ(std::string::npos, listing.find(std::string(" ") + c.from + "\n")) << listing;
    std::string content;
    EXPECT_TRUE(admin.Get(account, c.to, &content));
    EXPECT_EQ(std::string("content of ") + c.from, content);
    EXPECT_FALSE(ScopedTempDir::Exists(CSyncTask::ConflictName(account_.Path(c.localTo), 1)));
  }
}

// A synced folder deleted here while another client adds a file beneath it: only what this
// client saw is deleted on the server, and the other client's file comes back here in its folder.
// A folder holding nothing new goes whole.
TEST_F(FolderSyncDevServerTest, ADeleteHereKeepsWhatAnotherClientPutInTheFolder) {
  auto& admin = engine_.admin();
  const uint32_t account = DevServerEngine::kAccountNumber;
  for (const char* folder : {"/D", "/D/sub", "/D/old", "/E"}) ASSERT_TRUE(admin.Mkdir(account, folder));
  ASSERT_TRUE(admin.Put(account, "/D/a.txt", "a"));
  ASSERT_TRUE(admin.Put(account, "/D/sub/b.txt", "b"));
  ASSERT_TRUE(admin.Put(account, "/D/old/c.txt", "c"));
  ASSERT_TRUE(admin.Put(account, "/E/e.txt", "e"));
  ASSERT_TRUE(SyncRoot(1000));
  ASSERT_TRUE(tree_.Has(L"D\\sub\\b.txt"));
  ASSERT_TRUE(admin.Put(account, "/D/sub/theirs.txt", "theirs"));
  for (const wchar_t* folder : {L"D", L"E"}) {
    ScopedTempDir::DeleteTree(account_.Path(folder));
    engine_.Push(new CFolderSyncTask(DiskEvent(kDiskEventRemoved, account_.Path(folder)), nullptr));
  }
  ASSERT_TRUE(engine_.Settle());
  std::string content;
  EXPECT_TRUE(admin.Get(account, "/D/sub/theirs.txt", &content));
  EXPECT_EQ("theirs", content);
  for (const char* gone : {"/D/a.txt", "/D/sub/b.txt", "/D/old/c.txt", "/E/e.txt"}) {
    EXPECT_FALSE(admin.Get(account, gone, &content)) << gone;
  }
  const std::string listing = ServerListing();
  EXPECT_EQ(std::string::npos, listing.find(" /D/old\n")) << listing;
  EXPECT_EQ(std::string::npos, listing.find(" /E\n")) << listing;
  EXPECT_EQ("theirs", tree_.Read(L"D\\sub\\theirs.txt"));
  EXPECT_TRUE(tree_.Has(L"D\\sub\\theirs.txt"));
  EXPECT_FALSE(tree_.OnDisk(L"D\\a.txt"));
  EXPECT_FALSE(tree_.OnDisk(L"D\\old"));
  EXPECT_FALSE(tree_.OnDisk(L"E"));
}

}  // namespace
