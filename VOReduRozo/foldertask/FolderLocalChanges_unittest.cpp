#include "VOReduRozo/foldertask/CFolderSyncTask.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "VOReduRozo/watching/OwnRenames.h"
#include "VOReduRozo/testing/EngineTestSupport.h"
#include "VOReduRozo/testing/EventLog.h"
#include "VOReduRozo/testing/FakeRemote.h"
#include "VOReduRozo/testing/FolderTestTree.h"
#include "VOReduRozo/testing/ServerEntries.h"
#include "VOReduRozo/testing/TaskMgrForTest.h"

namespace {
namespace folder_local_changes_test {

using namespace DiskNetWork;

class FolderLocalChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEngineRemoteInterface(&remote_);
    ASSERT_TRUE(tree_.Dir(2, 1, L"docs", 10));
  }
  void TearDown() override { SetEngineRemoteInterface(nullptr); }

  scoped_refptr<CFolderSyncTask> Task(uint32_t type, const std::wstring& from, const std::wstring& to = L"") {
    return scoped_refptr<CFolderSyncTask>(
        new CFolderSyncTask(DiskEvent(type, account_.Path(from), to.empty() ? L"" : account_.Path(to)), nullptr));
  }

  TestAccount account_;
  TestSyncThread syncThread_;  // the full-sync requests some replies ask for go here
  FolderTestTree tree_{account_};
  FakeRemote remote_;
};

TEST_F(FolderLocalChangesTest, CreateSendsTheNameUnderItsParentAndRecordsTheReply) {
  ASSERT_TRUE(CreateDirectoryW(account_.Path(L"docs\\新建").c_str(), nullptr));
  CCreateDirReq sent;
  remote_.createDir = [&](const CCreateDirReq& q, CCreateDirResp& r) {
    sent = q;
    r.dir_id = 40;
    r.dir_version = 41;
    r.par_dir_version = 42;
    return uint8_t(0);
  };
  auto task = Task(kDiskEventAdded, L"docs\\新建");
  ASSERT_EQ(1, task->LocalCreateDir());
  EXPECT_FALSE(task->skipped());
  EXPECT_EQ(2u, sent.parent_id);
  EXPECT_EQ(10u, sent.par_dir_version);
  EXPECT_EQ(L"新建", sent.dir_name);
  const FileRecord row = tree_.Row(L"docs\\新建");
  EXPECT_EQ(40u, ServerId(row.ucID));
  EXPECT_EQ(2u, ServerId(row.ucParentID));
  EXPECT_EQ(41u, row.ullVersion);
  EXPECT_EQ(1, row.bDir);
  EXPECT_EQ(L"Sync\\docs", row.strParentPath);
  EXPECT_EQ(42u, tree_.Row(L"docs").ullVersion);
}

TEST_F(FolderLocalChangesTest, CreateOfAFolderTheServerAlreadyHasAdoptsItsId) {
  ASSERT_TRUE(CreateDirectoryW(account_.Path(L"Photos").c_str(), nullptr));
  CGetListReq listed;
  remote_.createDir = [](const CCreateDirReq&, CCreateDirResp& r) {
    r.status = 211;
    return uint8_t(0);
  };
  remote_.getDirList = [&](const CGetListReq& q, CGetListResp& r) {
    listed = q;
    CFileResultSet file, folder;
    file.id = 70;
    file.name = L"Photos";  // a file of that name is not the folder
    folder.id = 71;
    folder.is_dir = true;
    folder.version = 9;
    folder.name = L"photos";
    r.entries = {file, folder};
    return uint8_t(0);
  };
  auto task = Task(kDiskEventAdded, L"Photos");
  ASSERT_EQ(1, task->LocalCreateDir());
  EXPECT_EQ(1u, listed.dir_id);
  EXPECT_EQ(std::wstring(TestAccount::kAccount), listed.dir_name);  // the root is listed under the account
  const FileRecord row = tree_.Row(L"Photos");
  EXPECT_EQ(71u, ServerId(row.ucID));
  EXPECT_EQ(L"photos", row.strServerName);
  // Not the server's version: what the server holds in it has not been listed yet.
  EXPECT_EQ(0u, row.ullVersion);
}

TEST_F(FolderLocalChangesTest, CreateAnswered211WithoutTheFolderInTheListingFails) {
  ASSERT_TRUE(CreateDirectoryW(account_.Path(L"Photos").c_str(), nullptr));
  remote_.createDir = [](const CCreateDirReq&, CCreateDirResp& r) {
    r.status = 211;
    return uint8_t(0);
  };
  remote_.getDirList = [](const CGetListReq&, CGetListResp&) { return uint8_t(0); };
  auto task = Task(kDiskEventAdded, L"Photos");
  EXPECT_EQ(0, task->LocalCreateDir());
  EXPECT_EQ(211, task->errorCode());
  EXPECT_FALSE(tree_.Has(L"Photos"));
}

// Found by a randomised scenario (seed 200 of the soak's): the user renamed or moved a synced
// folder, and the engine stopped after the change reached the server and before the records
// followed. Offline detection at the next start reports the folder as added at its new place; the
// server has a folder of that name, and its listing gives it the synced folder's id. That is the
// synced folder (before, its id could not be recorded a second time and the task failed at every
// run): the records follow it, and what it holds that differs from them is sent up.
TEST_F(FolderLocalChangesTest, CreateOfASyncedFolderWhoseRenameReachedOnlyTheServerTakesItWhereItIs) {
  struct Case {
    const char* what;
    uint32_t id;
    uint32_t parent;
    const wchar_t* here;
  };
  const Case cases[] = {{"renamed", 4, 1, L"深层4"}, {"moved", 5, 3, L"archive\\old5"}};
  ASSERT_TRUE(tree_.Dir(3, 1, L"archive", 20));
  std::map<uint32_t, std::vector<CFileResultSet>> listings;
  remote_.createDir = [](const CCreateDirReq&, CCreateDirResp& r) {
    r.status = 211;
    return uint8_t(0);
  };
  remote_.getDirList = [&](const CGetListReq& q, CGetListResp& r) {
    r.entries = listings[q.dir_id];
    return uint8_t(0);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring old = L"old" + std::to_wstring(c.id), here = c.here;
    ASSERT_TRUE(tree_.Dir(c.id, 1, old, 30));
    ASSERT_TRUE(tree_.File(c.id + 10, c.id, old + L"\\a.txt", "a"));
    ASSERT_TRUE(tree_.File(c.id + 20, c.id, old + L"\\gone.txt", "deleted before the stop"));
    ASSERT_TRUE(DeleteFileW(account_.Path(old + L"\\gone.txt").c_str()));
    ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(old + L"\\mine.txt"), "made before the stop"));
    ASSERT_TRUE(MoveFileW(account_.Path(old).c_str(), account_.Path(here).c_str()));
    const CFileResultSet folder = ServerFolderEntry(c.id, c.parent, FilePath(here).BaseName().value(), 31);
    listings[c.parent] = {folder};
    EventLog log;
    TaskMgrForTest manager(&log);
    ASSERT_TRUE(manager.ready());
    auto task = Task(kDiskEventAdded, here);
    ASSERT_EQ(1, task->LocalCreateDir());
    ASSERT_TRUE(manager.Settle());
    const FileRecord row = tree_.Row(here);
    EXPECT_EQ(c.id, ServerId(row.ucID));
    EXPECT_EQ(folder.name, row.strServerName);
    EXPECT_EQ(c.parent, ServerId(row.ucParentID));
    EXPECT_EQ(ServerPathOf(tree_.RowById(c.parent)), row.strParentPath);
    // What the server holds in it is compared by its next listing.
    EXPECT_EQ(0u, row.ullVersion);
    EXPECT_EQ(c.id + 10, ServerId(tree_.Row(here + L"\\a.txt").ucID));
    EXPECT_EQ(L"Sync\\" + here, tree_.Row(here + L"\\a.txt").strParentPath);
    EXPECT_FALSE(tree_.Has(old));
    EXPECT_EQ("a", tree_.Read(here + L"\\a.txt"));
    EXPECT_EQ((std::vector<std::wstring>{L"file 1 " + account_.Path(here + L"\\mine.txt"),
                                         L"file 2 " + account_.Path(here + L"\\gone.txt")}),
              log.events());
  }
  // Only the create and the listings went out: nothing deleted, nothing made.
  EXPECT_EQ((std::vector<int>{140, 164, 140, 164}), remote_.Commands());
}

TEST_F(FolderLocalChangesTest, CreateAnswered211ForAFolderSyncedWhereItStillIsChangesNoRecord) {
  // The server calls the synced "docs" "photos" now (another client renamed it, and that change
  // has not come here yet), and the user made a folder "photos" of their own.
  ASSERT_TRUE(CreateDirectoryW(account_.Path(L"photos").c_str(), nullptr));
  remote_.createDir = [](const CCreateDirReq&, CCreateDirResp& r) {
    r.status = 211;
    return uint8_t(0);
  };
  remote_.getDirList = [](const CGetListReq&, CGetListResp& r) {
    r.entries = {ServerFolderEntry(2, 1, L"photos", 11)};
    return uint8_t(0);
  };
  auto task = Task(kDiskEventAdded, L"photos");
  EXPECT_EQ(0, task->LocalCreateDir());
  EXPECT_EQ(account_.Path(L"docs"), tree_.RowById(2).strLocalPath);
  EXPECT_FALSE(tree_.Has(L"photos"));
  EXPECT_TRUE(ScopedTempDir::IsDirectory(account_.Path(L"photos")));
}

TEST_F(FolderLocalChangesTest, CreateThatHasNothingToDoSendsNothing) {
  // A folder removed again before its task ran, one that is already recorded, and one gone with
  // its parent: that event may name the folder under a place its parent has left since (renamed
  // or moved meanwhile), so the next heartbeat looks the sync folder over.
  ConfigRecord config;
  ASSERT_TRUE(account_.config()->GetConfigRecord(TestAccount::kAccount, config));
  struct Case {
    const wchar_t* path;
    size_t looks;
  };
  for (const Case& c : {Case{L"gone", 0}, Case{L"docs", 0}, Case{L"old\\sub", 1}}) {
    SCOPED_TRACE(c.path);
    size_t looks = 0;
    EventLog log;
    TaskMgrForTest manager(&log, [&looks](const std::wstring&, const std::wstring&) { ++looks; });
    ASSERT_TRUE(manager.ready());
    auto task = Task(kDiskEventAdded, c.path);
    EXPECT_EQ(1, task->LocalCreateDir());
    EXPECT_TRUE(task->skipped());
    for (int heartbeat = 0; heartbeat < 2; ++heartbeat) {
      CTaskMgrProxy::GetInstance()->HandleHeart(config.ullSyncVersion);
      ASSERT_TRUE(DrainEngineWork());
    }
    EXPECT_EQ(c.looks, looks);  // once, not at every heartbeat
  }
  EXPECT_TRUE(remote_.Commands().empty());
}

TEST_F(FolderLocalChangesTest, DeleteRemovesTheFolderAndItsOwnSubtreeOnly) {
  ASSERT_TRUE(tree_.Dir(3, 1, L"a"));
  ASSERT_TRUE(tree_.File(4, 3, L"a\\f.txt", "f"));
  ASSERT_TRUE(tree_.Dir(5, 3, L"a\\b"));
  ASSERT_TRUE(tree_.File(6, 5, L"a\\b\\g.txt", "g"));
  ASSERT_TRUE(tree_.Dir(7, 1, L"ab"));
  ASSERT_TRUE(tree_.File(8, 7, L"ab\\h.txt", "h"));
  ScopedTempDir::DeleteTree(account_.Path(L"a"));
  ASSERT_FALSE(tree_.OnDisk(L"a"));
  CDeleteDirReq sent;
  remote_.deleteDir = [&](const CDeleteDirReq& q, CDeleteDirResp& r) {
    sent = q;
    r.par_dir_version = 30;
    return uint8_t(0);
  };
  // The server holds just what was synced: the folder goes whole.
  remote_.getDirList = [&](const CGetListReq& q, CGetListResp& r) {
    if (q.dir_id == 3) {
      r.entries = {ServerFolderEntry(5, 3, L"b", 5), ServerFileEntry(4, L"f.txt", "f", 5)};
    } else if (q.dir_id == 5) {
      r.entries = {ServerFileEntry(6, L"g.txt", "g", 5)};
    } else {
      r.status = 5;
    }
    return uint8_t(0);
  };
  auto task = Task(kDiskEventRemoved, L"a");
  ASSERT_EQ(1, task->LocalDeleteDir());
  EXPECT_EQ(3u, sent.dir_id);
  EXPECT_EQ(1u, sent.parent_id);
  EXPECT_EQ(L"a", sent.dir_name);
  for (const wchar_t* gone : {L"a", L"a\\f.txt", L"a\\b", L"a\\b\\g.txt"}) EXPECT_FALSE(tree_.Has(gone)) << gone;
  for (const wchar_t* kept : {L"ab", L"ab\\h.txt", L"docs"}) EXPECT_TRUE(tree_.Has(kept)) << kept;
  EXPECT_EQ(30u, tree_.RowById(1).ullVersion);
}

// What the server holds beneath the folder that this client never saw (a new entry, a file
// changed since, a name left out of a listing) stays, with the folders that hold it; everything
// seen goes on its own, and the parent is listed again so what stays comes back here.
TEST_F(FolderLocalChangesTest, DeleteOfAFolderHoldingWhatWasNeverSeenDeletesOnlyWhatWas) {
  ASSERT_TRUE(tree_.Dir(3, 1, L"a"));
  ASSERT_TRUE(tree_.File(4, 3, L"a\\f.txt", "f"));
  ASSERT_TRUE(tree_.Dir(5, 3, L"a\\b"));
  ASSERT_TRUE(tree_.File(6, 5, L"a\\b\\g.txt", "g"));
  ASSERT_TRUE(tree_.Dir(7, 3, L"a\\c"));
  ASSERT_TRUE(tree_.File(8, 7, L"a\\c\\h.txt", "h"));
  ASSERT_TRUE(tree_.Dir(9, 3, L"a\\d"));
  ASSERT_TRUE(tree_.File(10, 9, L"a\\d\\k.txt", "k"));
  ScopedTempDir::DeleteTree(account_.Path(L"a"));
  remote_.getDirList = [&](const CGetListReq& q, CGetListResp& r) {
    r.dir_version = 40 + q.dir_id;
    if (q.dir_id == 3) {
      r.entries = {ServerFolderEntry(5, 3, L"b", 5), ServerFolderEntry(7, 3, L"c", 5), ServerFolderEntry(9, 3, L"d", 5),
                   ServerFileEntry(4, L"f.txt", "f", 5, 3)};
    } else if (q.dir_id == 5) {
      r.entries = {ServerFileEntry(6, L"g.txt", "g", 5, 5), ServerFileEntry(20, L"new.txt", "n", 6, 5)};
    } else if (q.dir_id == 7) {
      r.entries = {ServerFileEntry(8, L"h.txt", "changed", 9, 7)};
    } else if (q.dir_id == 9) {
      r.entries = {ServerFileEntry(10, L"k.txt", "k", 5, 9)};
      r.refused_names = 1;
    } else {
      r.status = 5;
    }
    return uint8_t(0);
  };
  std::vector<std::wstring> deleted;
  remote_.deleteFile = [&](const CDeleteFileReq& q, CommResp&) {
    deleted.push_back(L"file " + q.file_name + L" in " + std::to_wstring(q.parent_id) + L" at " +
                      std::to_wstring(q.par_dir_version) + L" v" + std::to_wstring(q.file_version));
    return uint8_t(0);
  };
  remote_.deleteDir = [&](const CDeleteDirReq& q, CDeleteDirResp&) {
    deleted.push_back(L"dir " + q.dir_name);
    return uint8_t(0);
  };
  auto task = Task(kDiskEventRemoved, L"a");
  ASSERT_EQ(1, task->LocalDeleteDir());
  EXPECT_EQ((std::vector<std::wstring>{L"file f.txt in 3 at 43 v5", L"file g.txt in 5 at 45 v5",
                                       L"file k.txt in 9 at 49 v5"}),
            deleted);
  for (const wchar_t* gone : {L"a", L"a\\f.txt", L"a\\b", L"a\\b\\g.txt", L"a\\c\\h.txt"}) {
    EXPECT_FALSE(tree_.Has(gone)) << gone;
  }
}

TEST_F(FolderLocalChangesTest, DeleteOfAFolderThatIsBackOnDiskSendsNothing) {
  auto task = Task(kDiskEventRemoved, L"docs");
  EXPECT_EQ(1, task->LocalDeleteDir());
  EXPECT_TRUE(task->skipped());
  EXPECT_TRUE(remote_.Commands().empty());
  EXPECT_TRUE(tree_.Has(L"docs"));
}

TEST_F(FolderLocalChangesTest, RenameRewritesOnlyTheLeadingFolderOfEachPath) {
  ASSERT_TRUE(tree_.Dir(3, 2, L"docs\\x"));
  ASSERT_TRUE(tree_.Dir(4, 3, L"docs\\x\\docs"));
  ASSERT_TRUE(tree_.File(5, 4, L"docs\\x\\docs\\a.txt", "a"));
  ASSERT_TRUE(tree_.Dir(6, 1, L"docs2"));
  ASSERT_TRUE(tree_.File(7, 6, L"docs2\\b.txt", "b"));
  ASSERT_TRUE(MoveFileW(account_.Path(L"docs").c_str(), account_.Path(L"notes").c_str()));
  CRenameDirReq sent;
  remote_.renameDir = [&](const CRenameDirReq& q, CRenameDirResp& r) {
    sent = q;
    r.dir_version = 50;
    r.par_dir_version = 51;
    return uint8_t(0);
  };
  auto task = Task(kDiskEventRenamed, L"docs", L"notes");
  ASSERT_EQ(1, task->LocalRenameDir());
  EXPECT_EQ(1u, sent.parent_id);
  EXPECT_EQ(L"notes", sent.dir_name);
  EXPECT_EQ(2u, sent.dir_id);
  EXPECT_EQ(10u, sent.dir_version);

  const FileRecord file = tree_.Row(L"notes\\x\\docs\\a.txt");
  EXPECT_EQ(5u, ServerId(file.ucID));
  EXPECT_EQ(L"Sync\\notes\\x\\docs", file.strParentPath);
  EXPECT_EQ(4u, ServerId(tree_.Row(L"notes\\x\\docs").ucID));
  EXPECT_EQ(L"Sync\\notes\\x", tree_.Row(L"notes\\x\\docs").strParentPath);
  const FileRecord folder = tree_.Row(L"notes");
  EXPECT_EQ(L"notes", folder.strServerName);
  EXPECT_EQ(50u, folder.ullVersion);
  EXPECT_EQ(51u, tree_.RowById(1).ullVersion);
  // A sibling whose name starts the same is not beneath it.
  EXPECT_TRUE(tree_.Has(L"docs2\\b.txt"));
  EXPECT_EQ(L"Sync\\docs2", tree_.Row(L"docs2\\b.txt").strParentPath);
}

// A folder made and renamed or moved before its own task ran (or one the engine moved aside under
// a conflict name) is new to the server with everything in it: the watch reported only the
// rename, so the task hands the folder and what it holds on as added, parents first. That holds
// too when the engine moved it aside and the old name has a record by now (the server's folder
// came down there): that folder is not the one renamed.
TEST_F(FolderLocalChangesTest, RenameOrMoveOfAFolderNeverSyncedAddsItWithWhatItHolds) {
  struct Case {
    uint32_t event;
    const wchar_t* from;
    const wchar_t* to;
    bool engineMovedAside;
  };
  uint32_t id = 20;
  for (const Case& c :
       {Case{kDiskEventRenamed, L"fresh", L"new", false}, Case{kDiskEventMoved, L"fresh", L"docs\\new", false},
        Case{kDiskEventRenamed, L"taken", L"taken(1)", true},
        Case{kDiskEventMoved, L"taken2", L"docs\\taken2(1)", true}}) {
    SCOPED_TRACE(c.to);
    const std::wstring to = c.to;
    if (c.engineMovedAside) {
      ASSERT_TRUE(tree_.Dir(++id, 1, c.from));
      OwnRenames::Instance().Remember(account_.Path(c.from), account_.Path(to));
    }
    ASSERT_TRUE(CreateDirectoryW(account_.Path(to).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(account_.Path(to + L"\\sub").c_str(), nullptr));
    ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(to + L"\\sub\\b.txt"), "b"));
    EventLog log;
    TaskMgrForTest manager(&log);
    ASSERT_TRUE(manager.ready());
    auto task = Task(c.event, c.from, to);
    EXPECT_EQ(1, c.event == kDiskEventRenamed ? task->LocalRenameDir() : task->LocalMoveDir());
    EXPECT_TRUE(task->skipped());
    EXPECT_TRUE(remote_.Commands().empty());
    ASSERT_TRUE(WaitUntil([&] { return log.events().size() >= 3; })) << log.events().size();
    EXPECT_EQ((std::vector<std::wstring>{L"folder 1 " + account_.Path(to), L"folder 1 " + account_.Path(to + L"\\sub"),
                                         L"file 1 " + account_.Path(to + L"\\sub\\b.txt")}),
              log.events());
    if (c.engineMovedAside) {
      EXPECT_EQ(account_.Path(c.from), tree_.RowById(id).strLocalPath);
    }
  }
}

// Found by a randomised scenario (seed 152 of the soak's): a file made in a synced folder just
// before the folder was renamed was reported under the old path, gone when its event was handled,
// and never went up. Once the rename or move reached the server, what the folder holds without a
// record goes to the task manager as added; what is synced sends nothing.
TEST_F(FolderLocalChangesTest, RenameOrMoveOfASyncedFolderSendsUpWhatWasMadeInItJustBefore) {
  struct Case {
    uint32_t event;
    const wchar_t* to;
  };
  ASSERT_TRUE(tree_.Dir(3, 1, L"archive", 20));
  remote_.renameDir = [](const CRenameDirReq&, CRenameDirResp& r) {
    r.dir_version = 50;
    return uint8_t(0);
  };
  remote_.moveDir = [](const CMoveDirReq&, CMoveDirResp& r) {
    r.dir_version = 62;
    return uint8_t(0);
  };
  ASSERT_TRUE(tree_.File(5, 2, L"docs\\synced.txt", "synced"));
  std::wstring from = L"docs";
  for (const Case& c : {Case{kDiskEventRenamed, L"notes"}, Case{kDiskEventMoved, L"archive\\notes"}}) {
    SCOPED_TRACE(c.to);
    const std::wstring to = c.to;
    ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(from + L"\\new.txt"), "new"));
    ASSERT_TRUE(MoveFileW(account_.Path(from).c_str(), account_.Path(to).c_str()));
    EventLog log;
    TaskMgrForTest manager(&log);
    ASSERT_TRUE(manager.ready());
    auto task = Task(c.event, from, to);
    EXPECT_EQ(1, c.event == kDiskEventRenamed ? task->LocalRenameDir() : task->LocalMoveDir());
    // The events went to thread 1 before the settle's own question.
    ASSERT_TRUE(manager.Settle());
    EXPECT_EQ(std::vector<std::wstring>{L"file 1 " + account_.Path(to + L"\\new.txt")}, log.events());
    ASSERT_TRUE(DeleteFileW(account_.Path(to + L"\\new.txt").c_str()));
    from = to;
  }
}

TEST_F(FolderLocalChangesTest, MoveSendsBothParentsAndReRootsTheSubtree) {
  ASSERT_TRUE(tree_.Dir(3, 1, L"archive", 20));
  ASSERT_TRUE(tree_.Dir(4, 2, L"docs\\x"));
  ASSERT_TRUE(tree_.File(5, 4, L"docs\\x\\a.txt", "a"));
  ASSERT_TRUE(MoveFileW(account_.Path(L"docs").c_str(), account_.Path(L"archive\\docs").c_str()));
  CMoveDirReq sent;
  remote_.moveDir = [&](const CMoveDirReq& q, CMoveDirResp& r) {
    sent = q;
    r.src_par_dir_version = 60;
    r.dst_par_dir_version = 61;
    r.dir_version = 62;
    return uint8_t(0);
  };
  auto task = Task(kDiskEventMoved, L"docs", L"archive\\docs");
  ASSERT_EQ(1, task->LocalMoveDir());
  const uint64_t root_version = 0;  // the test account's root record
  EXPECT_EQ(2u, sent.dir_id);
  EXPECT_EQ(1u, sent.src_par_dir_id);
  EXPECT_EQ(root_version, sent.src_par_dir_version);
  EXPECT_EQ(root_version, sent.par_dir_version);  // KEY_PAR_DIR_VERSION is the source parent's
  EXPECT_EQ(3u, sent.dst_par_dir_id);
  EXPECT_EQ(20u, sent.dst_par_dir_version);
  EXPECT_EQ(10u, sent.dir_version);
  EXPECT_EQ(L"docs", sent.dir_name);

  const FileRecord folder = tree_.Row(L"archive\\docs");
  EXPECT_EQ(2u, ServerId(folder.ucID));
  EXPECT_EQ(3u, ServerId(folder.ucParentID));
  EXPECT_EQ(L"Sync\\archive", folder.strParentPath);
  EXPECT_EQ(62u, folder.ullVersion);
  EXPECT_EQ(L"Sync\\archive\\docs\\x", tree_.Row(L"archive\\docs\\x\\a.txt").strParentPath);
  EXPECT_EQ(60u, tree_.RowById(1).ullVersion);
  EXPECT_EQ(61u, tree_.RowById(3).ullVersion);
}

// A move under a new name is a move, then a rename in the new place (a move keeps the name on the
// server). When the rename fails, the records hold the server's new place with the old local one,
// and the run again renames only.
TEST_F(FolderLocalChangesTest, MoveUnderANewNameMovesThenRenamesAndARetryRenamesOnly) {
  ASSERT_TRUE(tree_.Dir(3, 1, L"archive", 20));
  ASSERT_TRUE(tree_.File(5, 2, L"docs\\a.txt", "a"));
  ASSERT_TRUE(MoveFileW(account_.Path(L"docs").c_str(), account_.Path(L"archive\\papers").c_str()));
  int moves = 0, renames = 0;
  remote_.moveDir = [&](const CMoveDirReq& q, CMoveDirResp& r) {
    ++moves;
    EXPECT_EQ(L"docs", q.dir_name);
    EXPECT_EQ(3u, q.dst_par_dir_id);
    r.dst_par_dir_version = 61;
    r.dir_version = 62;
    return uint8_t(0);
  };
  CRenameDirReq renamed;
  remote_.renameDir = [&](const CRenameDirReq& q, CRenameDirResp& r) {
    if (++renames == 1) return uint8_t(11);
    renamed = q;
    r.par_dir_version = 63;
    r.dir_version = 64;
    return uint8_t(0);
  };
  auto task = Task(kDiskEventMoved, L"docs", L"archive\\papers");
  ASSERT_EQ(0, task->LocalMoveDir());
  FileRecord folder = tree_.Row(L"docs");
  EXPECT_EQ(3u, ServerId(folder.ucParentID));
  EXPECT_EQ(L"docs", folder.strServerName);
  EXPECT_EQ(L"Sync\\archive\\docs", tree_.Row(L"docs\\a.txt").strParentPath);

  ASSERT_EQ(1, task->LocalMoveDir());
  EXPECT_EQ(1, moves);
  EXPECT_EQ(2, renames);
  EXPECT_EQ(3u, renamed.parent_id);
  EXPECT_EQ(61u, renamed.par_dir_version);
  EXPECT_EQ(62u, renamed.dir_version);
  EXPECT_EQ(L"papers", renamed.dir_name);
  folder = tree_.Row(L"archive\\papers");
  EXPECT_EQ(2u, ServerId(folder.ucID));
  EXPECT_EQ(L"papers", folder.strServerName);
  EXPECT_EQ(64u, folder.ullVersion);
  EXPECT_EQ(63u, tree_.RowById(3).ullVersion);
  EXPECT_EQ(5u, ServerId(tree_.Row(L"archive\\papers\\a.txt").ucID));
  EXPECT_EQ(L"Sync\\archive\\papers", tree_.Row(L"archive\\papers\\a.txt").strParentPath);
}

// A synced folder renamed twice in a row (a -> b -> c) while the server fails the first rename
// once: that rename's re-run goes behind the second change, which found no record at b and added
// the whole tree at c (every file sent up again); the re-run then left the server's folder and its
// records at b, gone here. A rename, move or removal of a folder that a rename still queued leads
// to waits for that rename's re-run and starts from the records it leaves; when the rename fails
// every run, the change goes on as before.
TEST_F(FolderLocalChangesTest, AChangeOfAFolderAFailedRenameLeadsToWaitsForItsReRun) {
  ASSERT_TRUE(tree_.Dir(3, 1, L"archive", 20));
  EventLog log;
  TaskMgrForTest manager(&log);
  ASSERT_TRUE(manager.ready());
  // The server's side of the folder each case renames: its name, parent and whether it went, as
  // the requests leave them. The rename to b fails `failures` times first.
  uint32_t id = 40;
  std::wstring b, server_name;
  uint32_t server_parent = 1;
  bool server_deleted = false;
  int failures = 0;
  remote_.renameDir = [&](const CRenameDirReq& q, CRenameDirResp& r) {
    if (q.dir_id != id || server_deleted) {
      r.status = 5;
      return uint8_t(0);
    }
    if (q.dir_name == b && failures > 0) {
      --failures;
      return uint8_t(11);
    }
    server_name = q.dir_name;
    r.dir_version = 60;
    return uint8_t(0);
  };
  remote_.moveDir = [&](const CMoveDirReq& q, CMoveDirResp& r) {
    if (q.dir_id != id || q.dir_name != server_name || server_deleted) {
      r.status = 5;
      return uint8_t(0);
    }
    server_parent = q.dst_par_dir_id;
    r.dir_version = 61;
    return uint8_t(0);
  };
  remote_.deleteDir = [&](const CDeleteDirReq& q, CDeleteDirResp& r) {
    if (q.dir_id != id || q.dir_name != server_name) {
      r.status = 5;
      return uint8_t(0);
    }
    server_deleted = true;
    return uint8_t(0);
  };
  // A delete lists the folder first: it holds the synced file.
  remote_.getDirList = [&](const CGetListReq& q, CGetListResp& r) {
    if (q.dir_id != id || server_deleted) {
      r.status = 5;
      return uint8_t(0);
    }
    r.entries = {ServerFileEntry(id + 100, L"f.txt", "synced", 5, id)};
    return uint8_t(0);
  };
  struct Case {
    const char* what;
    uint32_t second;    // the change of b that follows the rename a -> b
    const wchar_t* to;  // where it takes the folder, the case's number appended (none for a removal)
    int failures;       // of the rename a -> b; 4 fail every run
  };
  const Case cases[] = {
      {"renamed on", kDiskEventRenamed, L"c", 1},
      {"moved on", kDiskEventMoved, L"archive\\b", 1},
      {"deleted", kDiskEventRemoved, nullptr, 1},
      {"renamed on, the first rename failing every run", kDiskEventRenamed, L"c", 4},
      {"deleted, the first rename failing every run", kDiskEventRemoved, nullptr, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring tag = std::to_wstring(++id);
    const std::wstring a = L"a" + tag;
    b = L"b" + tag;
    const std::wstring to = c.to ? c.to + tag : L"";
    server_name = a;
    server_parent = 1;
    server_deleted = false;
    failures = c.failures;
    ASSERT_TRUE(tree_.Dir(id, 1, a, 30));
    ASSERT_TRUE(tree_.File(id + 100, id, a + L"\\f.txt", "synced"));
    if (c.to) {
      ASSERT_TRUE(MoveFileW(account_.Path(a).c_str(), account_.Path(to).c_str()));
    } else {
      ASSERT_TRUE(DeleteFileW(account_.Path(a + L"\\f.txt").c_str()));
      ASSERT_TRUE(RemoveDirectoryW(account_.Path(a).c_str()));
    }
    const size_t events_before = log.events().size();
    manager.PushTogether({Task(kDiskEventRenamed, a, b), c.to ? Task(c.second, b, to) : Task(c.second, b)});
    ASSERT_TRUE(manager.Settle());
    std::vector<std::wstring> added;
    const std::vector<std::wstring> events = log.events();
    for (size_t i = events_before; i < events.size(); ++i) {
      if (events[i].rfind(L"file 1 ", 0) == 0 || events[i].rfind(L"folder 1 ", 0) == 0) added.push_back(events[i]);
    }
    if (c.failures == 4) {
      // The rename never reached the server: the records stay at a (the folder's next comparison
      // sends that removal), and a folder renamed on goes up as new with what it holds.
      EXPECT_EQ(a, server_name);
      EXPECT_FALSE(server_deleted);
      EXPECT_EQ(id, ServerId(tree_.Row(a).ucID));
      EXPECT_EQ(c.to ? (std::vector<std::wstring>{L"folder 1 " + account_.Path(to),
                                                 L"file 1 " + account_.Path(to + L"\\f.txt")})
                     : std::vector<std::wstring>(),
                added);
      continue;
    }
    EXPECT_TRUE(added.empty()) << "nothing goes up as new";
    EXPECT_FALSE(tree_.Has(b)) << "no record of the gone name";
    EXPECT_FALSE(tree_.Has(b + L"\\f.txt"));
    EXPECT_EQ(!c.to, server_deleted);
    if (!c.to) {
      EXPECT_FALSE(tree_.Has(a));
      continue;
    }
    EXPECT_EQ(id, ServerId(tree_.Row(to).ucID));
    EXPECT_EQ(id + 100, ServerId(tree_.Row(to + L"\\f.txt").ucID));
    if (c.second == kDiskEventMoved) {
      EXPECT_EQ(b, server_name);
      EXPECT_EQ(3u, server_parent);
    } else {
      EXPECT_EQ(to, server_name);
      EXPECT_EQ(1u, server_parent);
    }
  }
}

TEST_F(FolderLocalChangesTest, AFailedRequestFailsTheOperationAndChangesNoRecord) {
  ASSERT_TRUE(tree_.Dir(3, 1, L"archive", 20));
  ASSERT_TRUE(tree_.File(5, 2, L"docs\\a.txt", "a"));
  struct Case {
    const char* what;
    uint8_t net;
    uint16_t status;
  };
  const Case cases[] = {{"transport error", 3, 0}, {"server refusal", 0, 213}};
  for (const Case& c : cases) {
    remote_.createDir = [&](const CCreateDirReq&, CCreateDirResp& r) {
      r.status = c.status;
      return c.net;
    };
    remote_.deleteDir = [&](const CDeleteDirReq&, CDeleteDirResp& r) {
      r.status = c.status;
      return c.net;
    };
    remote_.renameDir = [&](const CRenameDirReq&, CRenameDirResp& r) {
      r.status = c.status;
      return c.net;
    };
    remote_.moveDir = [&](const CMoveDirReq&, CMoveDirResp& r) {
      r.status = c.status;
      return c.net;
    };
    ASSERT_TRUE(CreateDirectoryW(account_.Path(L"new").c_str(), nullptr));
    EXPECT_EQ(0, Task(kDiskEventAdded, L"new")->LocalCreateDir()) << c.what;
    EXPECT_FALSE(tree_.Has(L"new")) << c.what;
    ASSERT_TRUE(RemoveDirectoryW(account_.Path(L"new").c_str()));

    ASSERT_TRUE(MoveFileW(account_.Path(L"docs").c_str(), account_.Path(L"gone").c_str()));
    EXPECT_EQ(0, Task(kDiskEventRemoved, L"docs")->LocalDeleteDir()) << c.what;
    EXPECT_EQ(0, Task(kDiskEventRenamed, L"docs", L"gone")->LocalRenameDir()) << c.what;
    EXPECT_EQ(0, Task(kDiskEventMoved, L"docs", L"archive\\docs")->LocalMoveDir()) << c.what;
    ASSERT_TRUE(MoveFileW(account_.Path(L"gone").c_str(), account_.Path(L"docs").c_str()));
    EXPECT_EQ(2u, ServerId(tree_.Row(L"docs").ucID)) << c.what;
    EXPECT_EQ(5u, ServerId(tree_.Row(L"docs\\a.txt").ucID)) << c.what;
    EXPECT_EQ(0u, tree_.RowById(1).ullVersion) << c.what;
    EXPECT_EQ(20u, tree_.RowById(3).ullVersion) << c.what;
  }
}

}  // namespace folder_local_changes_test
}  // namespace
