#include "VOReduRozo/foldertask/CFolderSyncTask.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "Util/CodePage.h"
#include "Util/CoreLog.h"
#include "Util/FileUtil.h"
#include "Util/FolderListing.h"
#include "Util/StringUtil.h"
#include "VOReduRozo/tasks/CSyncTaskFactory.h"
#include "VOReduRozo/engine/EngineEvents.h"
#include "VOReduRozo/syncfolder/RecycleOrHold.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "VOReduRozo/testing/EngineTestSupport.h"
#include "VOReduRozo/testing/FakeRemote.h"
#include "VOReduRozo/testing/RecycleBinProbe.h"
#include "VOReduRozo/testing/FolderTestTree.h"
#include "VOReduRozo/testing/ScriptedTransfer.h"
#include "VOReduRozo/testing/ServerEntries.h"
#include "VOReduRozo/testing/TaskMgrForTest.h"
#include "framework/ZRMsg.h"
#include "framework/ZRCoreStartup.h"
#include "framework/testing/PumpMessages.h"
#include "network/codec/ProtocolCodes.h"

namespace {
namespace folder_server_change_test {

using namespace DiskNetWork;

CFileResultSet Folder(uint32_t id, uint32_t parent, const std::wstring& name, uint64_t version) {
  return ServerFolderEntry(id, parent, name, version);
}

CFileResultSet File(uint32_t id, const std::wstring& name, const std::string& content, uint64_t version) {
  return ServerFileEntry(id, name, content, version);
}

// Every path beneath `folder`, relative to it, sub-folders included.
void CollectTree(const std::wstring& folder, const std::wstring& prefix, std::set<std::wstring>* paths) {
  std::vector<FolderEntry> entries;
  if (!ListFolder(folder, &entries)) return;
  for (const FolderEntry& entry : entries) {
    paths->insert(prefix + entry.name);
    if (entry.isDirectory) CollectTree(folder + L"\\" + entry.name, prefix + entry.name + L"\\", paths);
  }
}
std::set<std::wstring> TreeOf(const std::wstring& folder) {
  std::set<std::wstring> paths;
  CollectTree(folder, L"", &paths);
  return paths;
}

// The engine's threads and task manager with the real task kinds, a scripted server whose
// listings the test sets per folder id, and a downloader that serves the test's contents by name.
class FolderServerChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEngineRemoteInterface(&remote_);
    SetEngineTransferMgr(&transfer_);
    remote_.getDirList = [this](const CGetListReq& q, CGetListResp& r) {
      std::lock_guard<std::mutex> hold(lock_);
      listed_.push_back(q.dir_id);
      if (!listingReply_.empty()) {
        const auto reply = listingReply_.front();
        listingReply_.erase(listingReply_.begin());
        r.status = reply.second;
        if (reply.first != 0) return reply.first;
      }
      auto found = listings_.find(q.dir_id);
      if (found == listings_.end()) {
        r.status = 213;
        return uint8_t(0);
      }
      r.entries = found->second;
      r.dir_version = listedVersions_[q.dir_id];
      for (CFileResultSet& entry : r.entries) entry.parent_id = q.dir_id;
      r.refused_names = refusedNames_[q.dir_id];
      for (const std::wstring& name : refusedRows_[q.dir_id]) {
        r.refused.push_back(ServerFileEntry(0, name, "", 1));
        ++r.refused_names;
      }
      return uint8_t(0);
    };
    remote_.download = [](const CDownLoadReq&, CDownLoadResp& r) {
      r.download_url[0] = 0xAB;
      r.download_url_length = 1;
      r.download_server_addr = L"127.0.0.1:1";
      r.file_version = 90;
      return uint8_t(0);
    };
    transfer_.downloadOutcome = [this](const DownTask& task, CFileDownCallback*) {
      std::lock_guard<std::mutex> hold(lock_);
      const std::wstring name = task.url.substr(task.url.rfind(L'/') + 1);
      downloaded_.push_back(name);
      if (failDownloads_.count(name) && failDownloads_[name]-- > 0) return 7;
      ScopedTempDir::WriteText(task.localPath, served_[name]);
      return 2;
    };
    ASSERT_TRUE(manager_.ready());
  }

  void TearDown() override {
    ASSERT_TRUE(manager_.Settle());
    transfer_.Join();
    SetEngineRemoteInterface(nullptr);
    SetEngineTransferMgr(nullptr);
  }

  void List(uint32_t folder, std::vector<CFileResultSet> entries, uint32_t refused_names = 0) {
    std::lock_guard<std::mutex> hold(lock_);
    listings_[folder] = std::move(entries);
    refusedNames_[folder] = refused_names;
  }
  void Serve(const std::wstring& name, const std::string& content) {
    std::lock_guard<std::mutex> hold(lock_);
    served_[name] = content;
  }
  std::vector<uint32_t> Listed() {
    std::lock_guard<std::mutex> hold(lock_);
    return listed_;
  }
  std::vector<std::wstring> Downloaded() {
    std::lock_guard<std::mutex> hold(lock_);
    return downloaded_;
  }

  // Runs a folder task for the server entry to its end; returns its finish reports (one per run).
  std::vector<SyncProgressData> Run(const CFileResultSet& entry, std::vector<SyncProgressData>* progress = nullptr) {
    uint8_t id[4];
    SetServerId(id, entry.id);
    return manager_.RunToEnd(new CFolderSyncTask(DiskEvent(kDiskEventServer, L"", L"", id), &entry), progress);
  }

  TestAccount account_;
  TestSyncThread syncThread_;
  FolderTestTree tree_{account_};
  FakeRemote remote_;
  ScriptedTransfer transfer_;
  CSyncTaskFactory factory_;
  TaskMgrForTest manager_{&factory_};
  std::mutex lock_;
  std::map<uint32_t, std::vector<CFileResultSet>> listings_;
  std::map<uint32_t, uint32_t> refusedNames_;  // rows the codec dropped from a folder's listing
  std::map<uint32_t, std::vector<std::wstring>> refusedRows_;  // and their names, where a test gives them
  std::map<uint32_t, uint64_t> listedVersions_;  // the folder's version a listing reports (0 unless set)
  std::vector<std::pair<uint8_t, uint16_t>> listingReply_;  // (transport, status) of the next listings
  std::map<std::wstring, std::string> served_;
  std::map<std::wstring, int> failDownloads_;
  std::vector<uint32_t> listed_;
  std::vector<std::wstring> downloaded_;
};

// At the server's version, or past it: the entry was listed before a local rename of the folder
// reached the server (found by a randomised scenario, seed 54: applying the old name renamed the
// folder back, the watch reported that, and the two sides renamed it to and fro).
TEST_F(FolderServerChangeTest, AFolderAtOrPastTheEntrysVersionFinishesAtOnceWithoutChildren) {
  struct Case {
    const wchar_t* name;
    const wchar_t* listedName;
    uint64_t listedVersion;
  };
  uint32_t id = 2;
  for (const Case& c : {Case{L"docs", L"docs", 5}, Case{L"renamed", L"before the rename", 4}}) {
    SCOPED_TRACE(c.listedName);
    ASSERT_TRUE(tree_.Dir(id, 1, c.name, 5));
    const auto finishes = Run(Folder(id, 1, c.listedName, c.listedVersion));
    ASSERT_EQ(1u, finishes.size());
    EXPECT_EQ(kResultSuccess, finishes[0].result);
    EXPECT_EQ(kValueSkipped, finishes[0].value);
    EXPECT_EQ(account_.Path(c.name), finishes[0].path);
    EXPECT_TRUE(tree_.OnDisk(c.name));
    EXPECT_TRUE(remote_.Commands().empty());
    ++id;
  }
}

// The entry was listed before a local rename of the folder reached the server, and the rename's
// reply could not give the folder a version past the entry's (found by a randomised scenario,
// seed 115: the old name was applied, and the two sides renamed the folder to and fro). The
// listing, asked for first, says the folder changed after the entry.
TEST_F(FolderServerChangeTest, AnEntryThatWouldMoveAFolderChangedSinceIsLeftToTheNextChangeList) {
  struct Case {
    const char* what;
    uint64_t listedVersion;  // the folder's version now, as its listing says
    bool moves;
  } cases[] = {
      {"changed since the entry: nothing moves", 6, false},
      {"as the entry says: the server's name is applied", 5, true},
  };
  uint32_t id = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring here = L"renamed here " + std::to_wstring(id), there = L"renamed there " + std::to_wstring(id);
    ASSERT_TRUE(tree_.Dir(id, 1, here, 3));
    ASSERT_TRUE(tree_.File(id + 100, id, here + L"\\a.txt", "a", 3));
    List(id, {File(id + 100, L"a.txt", "a", 3)});
    listedVersions_[id] = c.listedVersion;
    const auto finishes = Run(Folder(id, 1, there, 5));
    ASSERT_EQ(1u, finishes.size());
    EXPECT_EQ(kResultSuccess, finishes[0].result);
    const std::wstring after = c.moves ? there : here;
    EXPECT_TRUE(tree_.OnDisk(after));
    EXPECT_FALSE(tree_.OnDisk(c.moves ? here : there));
    EXPECT_EQ(account_.Path(after), tree_.RowById(id).strLocalPath);
    EXPECT_EQ(c.moves ? 5u : 3u, tree_.RowById(id).ullVersion);
    EXPECT_EQ(account_.Path(after + L"\\a.txt"), tree_.RowById(id + 100).strLocalPath);
    ++id;
  }
}

TEST_F(FolderServerChangeTest, TheRootIsListedAndRecordedButNeverMoved) {
  List(1, {});
  const auto finishes = Run(Folder(1, 0, TestAccount::kAccount, 7));
  ASSERT_EQ(1u, finishes.size());
  EXPECT_EQ(kResultSuccess, finishes[0].result);
  EXPECT_EQ(kValueSkipped, finishes[0].value);
  EXPECT_EQ(std::vector<uint32_t>{1}, Listed());
  EXPECT_TRUE(ScopedTempDir::IsDirectory(account_.root()));
  const FileRecord root = tree_.RowById(1);
  EXPECT_EQ(account_.root(), root.strLocalPath);
  EXPECT_EQ(L"Sync", root.strServerName);
  EXPECT_EQ(7u, root.ullVersion);
}

// An edit the server refuses moves aside and asks for its folder's listing, so the server's copy
// comes back under the file's name. A listing of the folder that was under way then (it took the
// server's word before the move aside) ends after it and records its version; the asked-for
// listing still runs (found by a randomised scenario, seed 762: it took the folder for up to date,
// and the server's copy never came down).
TEST_F(FolderServerChangeTest, TheListingARefusedEditAsksForRunsAfterAListingUnderWayEnds) {
  CurrentLogin::GetInstance()->SetSpace(10ull << 30, 0);
  ASSERT_TRUE(tree_.File(3, 1, L"notes.txt", "synced", 4));
  const std::wstring path = account_.Path(L"notes.txt");
  ASSERT_TRUE(ScopedTempDir::WriteText(path, "edited here"));
  List(1, {File(3, L"notes.txt", "synced", 4)});
  Serve(L"notes.txt", "synced");
  remote_.upload = [](const CUpLoadReq&, CUpLoadResult& r) {
    r.dov_key = L"DOV-1";
    return uint8_t(0);
  };
  remote_.commit = [](const CUpLoadCommitReq&, CUpLoadCommitResp& r) {
    r.status = ERR_FILE_CONFLICT;
    return uint8_t(0);
  };
  // The edit's task is queued while the root's listing is taken, as the watch's report of it
  // was: it runs before that listing's end is recorded.
  const auto listing = remote_.getDirList;
  bool pushed = false;
  remote_.getDirList = [&](const CGetListReq& q, CGetListResp& r) {
    if (!pushed) {
      pushed = true;
      manager_.Push(factory_.NewFileTask(DiskEvent(kDiskEventModified, path)));
    }
    return listing(q, r);
  };
  const auto finishes = Run(Folder(1, 0, TestAccount::kAccount, 8));
  ASSERT_EQ(1u, finishes.size());
  EXPECT_EQ(kResultSuccess, finishes[0].result);
  ASSERT_TRUE(manager_.Settle());
  EXPECT_EQ("edited here", tree_.Read(L"notes(冲突).txt"));
  EXPECT_EQ("synced", tree_.Read(L"notes.txt"));
  EXPECT_EQ(path, tree_.RowById(3).strLocalPath);
  EXPECT_EQ((std::vector<uint32_t>{1, 1}), Listed());
  EXPECT_EQ(std::vector<std::wstring>{L"notes.txt"}, Downloaded());
}

TEST_F(FolderServerChangeTest, AListingThatFailedOrDidNotReadCompletelyDeletesNothing) {
  ASSERT_TRUE(tree_.Dir(2, 1, L"docs", 5));
  ASSERT_TRUE(tree_.File(3, 2, L"docs\\a.txt", "a"));
  ASSERT_TRUE(tree_.Dir(4, 2, L"docs\\sub"));
  List(2, {});  // what a short reply reads as: no entries
  struct Case {
    const char* what;
    uint8_t net;
    uint16_t status;
  };
  // 4 is what the protocol client answers for a reply without its lists. A "no such file" is
  // about some file, not this folder.
  const Case cases[] = {{"reply without its lists", 4, 0},
                        {"transport error", 3, 0},
                        {"server refusal", 0, ERR_OTHER},
                        {"no such file", 0, ERR_NOT_EXIST_FILE_ID}};
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      listingReply_ = {{c.net, c.status}};
      listed_.clear();
    }
    const auto finishes = Run(Folder(2, 1, L"docs", 6));
    // The first run fails; each re-run (three for a folder) has no failed child and does no work.
    ASSERT_EQ(4u, finishes.size()) << c.what;
    for (const auto& finish : finishes) EXPECT_EQ(kResultFailed, finish.result) << c.what;
    EXPECT_EQ(1u, Listed().size()) << c.what;
    EXPECT_EQ("a", tree_.Read(L"docs\\a.txt")) << c.what;
    EXPECT_TRUE(tree_.Has(L"docs\\a.txt")) << c.what;
    EXPECT_TRUE(tree_.Has(L"docs\\sub")) << c.what;
    EXPECT_EQ(5u, tree_.Row(L"docs").ullVersion) << c.what;
  }
}

TEST_F(FolderServerChangeTest, ANoSuchDirectoryAnswerDeletesNothingAndTheParentsListingDecides) {
  // A fault answers "no such directory" as a deletion on the server would (the scripted server
  // says it for every folder it does not list): the answer alone deletes nothing here. The task
  // fails, not for good, and the parent's next listing decides.
  ASSERT_TRUE(tree_.Dir(21, 1, L"synced", 5));
  ASSERT_TRUE(tree_.File(22, 21, L"synced\\a.txt", "a"));
  ASSERT_TRUE(tree_.Dir(23, 1, L"kept", 5));
  ASSERT_TRUE(tree_.File(24, 23, L"kept\\a.txt", "a"));
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"kept\\new.txt"), "never synced"));
  struct Case {
    const char* what;
    CFileResultSet entry;
  };
  const Case cases[] = {
      // A folder new on the server is listed before it is made here: nothing is made.
      {"new on the server", Folder(20, 1, L"new", 6)},
      {"synced and unchanged", Folder(21, 1, L"synced", 6)},
      {"holding a file never synced", Folder(23, 1, L"kept", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool synced = c.entry.id != 20;
    const auto finishes = Run(c.entry);
    ASSERT_FALSE(finishes.empty());
    EXPECT_EQ(kResultFailed, finishes.back().result);
    EXPECT_EQ(synced, tree_.OnDisk(c.entry.name));
    EXPECT_EQ(synced ? c.entry.id : 0u, ServerId(tree_.RowById(c.entry.id).ucID));
  }
  EXPECT_EQ((std::vector<uint32_t>{20, 21, 23}), Listed());
  EXPECT_EQ((std::set<std::wstring>{L"synced", L"synced\\a.txt", L"kept", L"kept\\a.txt", L"kept\\new.txt"}),
            TreeOf(account_.root()));
  EXPECT_EQ("never synced", tree_.Read(L"kept\\new.txt"));
  for (uint32_t id : {22u, 24u}) EXPECT_EQ(id, ServerId(tree_.RowById(id).ucID)) << id;

  // The parent's listing no longer names them: they go as server deletes do, and only what was
  // never synced is left, in its place; no row is left behind.
  List(1, {});
  const auto finishes = Run(Folder(1, 0, TestAccount::kAccount, 8));
  ASSERT_EQ(1u, finishes.size());
  EXPECT_EQ(kResultSuccess, finishes[0].result);
  EXPECT_EQ((std::set<std::wstring>{L"kept", L"kept\\new.txt"}), TreeOf(account_.root()));
  EXPECT_EQ("never synced", tree_.Read(L"kept\\new.txt"));
  for (uint32_t id : {20u, 21u, 22u, 23u, 24u}) EXPECT_EQ(0u, ServerId(tree_.RowById(id).ucID)) << id;
}

TEST_F(FolderServerChangeTest, TheRootIsNeverTakenForDeletedWhateverTheServerSays) {
  ASSERT_TRUE(tree_.File(3, 1, L"a.txt", "a"));
  {
    std::lock_guard<std::mutex> hold(lock_);
    listingReply_ = {{0, ERR_NOT_EXIST_DIR_ID}};
  }
  const auto finishes = Run(Folder(1, 0, TestAccount::kAccount, 8));
  ASSERT_FALSE(finishes.empty());
  for (const auto& finish : finishes) EXPECT_EQ(kResultFailed, finish.result);
  EXPECT_EQ("a", tree_.Read(L"a.txt"));
  EXPECT_TRUE(tree_.Has(L"a.txt"));
  EXPECT_EQ(1u, ServerId(tree_.RowById(1).ucID));
}

TEST_F(FolderServerChangeTest, AFileDeletedOnTheServerGoesUnlessItChangedHere) {
  ASSERT_TRUE(tree_.File(3, 1, L"synced.txt", "same"));
  ASSERT_TRUE(tree_.File(4, 1, L"edited.txt", "old"));
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"edited.txt"), "edited here"));
  List(1, {});
  const auto finishes = Run(Folder(1, 0, TestAccount::kAccount, 8));
  ASSERT_EQ(1u, finishes.size());
  EXPECT_EQ(kResultSuccess, finishes[0].result);
  EXPECT_FALSE(tree_.OnDisk(L"synced.txt"));
  EXPECT_FALSE(tree_.OnDisk(L"edited.txt"));
  EXPECT_EQ("edited here", tree_.Read(L"edited(冲突).txt"));
  EXPECT_FALSE(tree_.Has(L"synced.txt"));
  EXPECT_FALSE(tree_.Has(L"edited.txt"));
}

// A folder the server deleted goes here entry by entry: each synced, unchanged file (and its
// record), then each folder left empty. What was never synced or changed here stays where it is,
// and the folder, whose records are gone, goes up anew with it.
TEST_F(FolderServerChangeTest, AFolderDeletedOnTheServerKeepsWhatWasNeverSyncedOrChangedHere) {
  ASSERT_TRUE(tree_.Dir(3, 1, L"old"));
  ASSERT_TRUE(tree_.File(4, 3, L"old\\synced.txt", "s"));
  ASSERT_TRUE(tree_.File(5, 3, L"old\\edited.txt", "e"));
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"old\\edited.txt"), "edited here"));
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"old\\new.txt"), "never synced"));
  ASSERT_TRUE(tree_.Dir(6, 3, L"old\\sub"));
  ASSERT_TRUE(tree_.File(7, 6, L"old\\sub\\deep.txt", "d"));
  ASSERT_TRUE(tree_.Dir(8, 1, L"clean"));
  ASSERT_TRUE(tree_.File(9, 8, L"clean\\c.txt", "c"));
  std::mutex sent_lock;
  std::vector<std::wstring> folders_sent, files_sent;
  remote_.createDir = [&](const CCreateDirReq& q, CCreateDirResp& r) {
    std::lock_guard<std::mutex> hold(sent_lock);
    folders_sent.push_back(q.dir_name);
    r.dir_id = 40;
    r.dir_version = 41;
    r.par_dir_version = 42;
    return uint8_t(0);
  };
  remote_.upload = [&](const CUpLoadReq& q, CUpLoadResult& r) {
    std::lock_guard<std::mutex> hold(sent_lock);
    files_sent.push_back(q.file_name);
    r.status = ERR_EXCEED_MAXIMUM_USABLE_SPACE;
    return uint8_t(0);
  };
  CurrentLogin::GetInstance()->SetSpace(10ull << 30, 0);
  List(1, {});
  const auto finishes = Run(Folder(1, 0, TestAccount::kAccount, 8));
  ASSERT_EQ(1u, finishes.size());
  EXPECT_EQ(kResultSuccess, finishes[0].result);
  ASSERT_TRUE(manager_.Settle());
  // A folder holding only synced content goes whole.
  EXPECT_FALSE(tree_.OnDisk(L"clean"));
  // The other keeps, in its place, what must be kept; what was synced is deleted from it.
  EXPECT_EQ("edited here", tree_.Read(L"old\\edited.txt"));
  EXPECT_EQ("never synced", tree_.Read(L"old\\new.txt"));
  EXPECT_FALSE(tree_.OnDisk(L"old\\synced.txt"));
  EXPECT_FALSE(tree_.OnDisk(L"old\\sub"));
  EXPECT_FALSE(tree_.OnDisk(L"old(冲突)"));
  EXPECT_TRUE(InRecycleBin(L"synced.txt", account_.Path(L"old")));
  for (uint32_t id : {3u, 4u, 5u, 6u, 7u, 8u, 9u}) EXPECT_EQ(0u, ServerId(tree_.RowById(id).ucID)) << id;
  // Never left untracked: the kept folder goes up as new, with what it holds.
  std::lock_guard<std::mutex> hold(sent_lock);
  EXPECT_EQ(std::vector<std::wstring>{L"old"}, folders_sent);
  EXPECT_EQ(40u, ServerId(tree_.Row(L"old").ucID));
  std::sort(files_sent.begin(), files_sent.end());
  EXPECT_EQ((std::vector<std::wstring>{L"edited.txt", L"new.txt"}), files_sent);
}

TEST_F(FolderServerChangeTest, AFileMovedOnTheServerIsMovedHereWithoutADownload) {
  ASSERT_TRUE(tree_.Dir(2, 1, L"docs"));
  ASSERT_TRUE(tree_.Dir(3, 1, L"archive", 5));
  ASSERT_TRUE(tree_.File(9, 2, L"docs\\report.txt", "report", 4));
  // Something of the same name that was never synced already lies at the destination.
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"archive\\report.txt"), "mine"));
  List(3, {File(9, L"report.txt", "report", 4)});
  const auto finishes = Run(Folder(3, 1, L"archive", 6));
  ASSERT_EQ(1u, finishes.size());
  EXPECT_EQ(kResultSuccess, finishes[0].result);
  EXPECT_EQ("report", tree_.Read(L"archive\\report.txt"));
  EXPECT_EQ("mine", tree_.Read(L"archive\\report(冲突).txt"));
  EXPECT_FALSE(tree_.OnDisk(L"docs\\report.txt"));
  const FileRecord row = tree_.RowById(9);
  EXPECT_EQ(account_.Path(L"archive\\report.txt"), row.strLocalPath);
  EXPECT_EQ(3u, ServerId(row.ucParentID));
  EXPECT_EQ(L"Sync\\archive", row.strParentPath);
  EXPECT_TRUE(Downloaded().empty());
}

TEST_F(FolderServerChangeTest, AServerMoveThatCannotBeDoneHereChangesNoRecordAndFails) {
  ASSERT_TRUE(tree_.Dir(2, 1, L"docs"));
  ASSERT_TRUE(tree_.Dir(3, 1, L"archive", 5));
  ASSERT_TRUE(tree_.File(9, 2, L"docs\\report.txt", "report", 4));
  ASSERT_TRUE(tree_.Dir(10, 1, L"photos", 5));
  ASSERT_TRUE(tree_.File(11, 3, L"archive\\photos", "a synced file holds the folder's place", 4));
  List(3, {File(9, L"report.txt", "report", 4), File(11, L"photos", "a synced file holds the folder's place", 4)});
  List(10, {});
  // The file is open without delete sharing, so it cannot be moved; the folder's new place is
  // held by a synced entry of the server's.
  HANDLE open = CreateFileW(account_.Path(L"docs\\report.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, open);
  auto finishes = Run(Folder(3, 1, L"archive", 6));
  ASSERT_FALSE(finishes.empty());
  EXPECT_EQ(kResultFailed, finishes.back().result);
  auto photos = Run(Folder(10, 3, L"photos", 6));
  ASSERT_FALSE(photos.empty());
  EXPECT_EQ(kResultFailed, photos.back().result);
  CloseHandle(open);
  EXPECT_EQ(account_.Path(L"docs\\report.txt"), tree_.RowById(9).strLocalPath);
  EXPECT_EQ(2u, ServerId(tree_.RowById(9).ucParentID));
  EXPECT_EQ("report", tree_.Read(L"docs\\report.txt"));
  EXPECT_EQ(account_.Path(L"photos"), tree_.RowById(10).strLocalPath);
  EXPECT_TRUE(ScopedTempDir::IsDirectory(account_.Path(L"photos")));
  // The folder's version is 0 until a run ends well, so the next change list comes back to it.
  EXPECT_EQ(0u, tree_.RowById(3).ullVersion);
}

TEST_F(FolderServerChangeTest, AFolderMovedOnTheServerMovesHereWithEverythingBeneathIt) {
  ASSERT_TRUE(tree_.Dir(2, 1, L"docs", 5));
  ASSERT_TRUE(tree_.Dir(3, 1, L"archive", 5));
  ASSERT_TRUE(tree_.Dir(4, 2, L"docs\\x", 5));
  ASSERT_TRUE(tree_.File(5, 4, L"docs\\x\\a.txt", "a", 5));
  List(2, {Folder(4, 2, L"x", 5)});
  const auto finishes = Run(Folder(2, 3, L"docs", 9));
  ASSERT_EQ(1u, finishes.size());
  EXPECT_EQ(kResultSuccess, finishes[0].result);
  EXPECT_EQ(account_.Path(L"archive\\docs"), finishes[0].path);
  EXPECT_EQ("a", tree_.Read(L"archive\\docs\\x\\a.txt"));
  EXPECT_FALSE(tree_.OnDisk(L"docs"));
  const FileRecord folder = tree_.RowById(2);
  EXPECT_EQ(account_.Path(L"archive\\docs"), folder.strLocalPath);
  EXPECT_EQ(3u, ServerId(folder.ucParentID));
  EXPECT_EQ(9u, folder.ullVersion);
  const FileRecord file = tree_.RowById(5);
  EXPECT_EQ(account_.Path(L"archive\\docs\\x\\a.txt"), file.strLocalPath);
  EXPECT_EQ(L"Sync\\archive\\docs\\x", file.strParentPath);
  EXPECT_TRUE(Downloaded().empty());
}

// Found by randomised scenarios (seeds 152, 115 and 200 of the soak's): the user moved a folder
// away while a server change of it, or of a folder inside it, was queued. Making the folder again
// made it, or its parents, again at the old place: the engine synced that copy as new, and what
// the server had put in the folder (a file another client moved there) landed in the copy,
// without a record once the move reached the server. And applying a name the server has for the
// folder moved whatever lay there aside as a conflict before the move itself failed. The run
// fails instead, and a later one, after the move reached the records, puts what the server added
// at the folder's new place.
TEST_F(FolderServerChangeTest, AFolderMovedAwayHereIsNotMadeAgainAtItsOldPlace) {
  struct Case {
    const char* what;
    CFileResultSet entry;
  };
  const Case cases[] = {
      {"the synced folder itself, given a file on the server", Folder(2, 1, L"docs", 9)},
      {"the synced folder itself, renamed on the server to a name not here", Folder(2, 1, L"elsewhere", 9)},
      {"a synced folder inside it, changed on the server", Folder(4, 2, L"x", 9)},
      {"a folder new on the server inside it", Folder(6, 2, L"y", 9)},
  };
  ASSERT_TRUE(tree_.Dir(2, 1, L"docs"));
  ASSERT_TRUE(tree_.Dir(4, 2, L"docs\\x"));
  ASSERT_TRUE(MoveFileW(account_.Path(L"docs").c_str(), account_.Path(L"moved").c_str()));
  List(2, {Folder(4, 2, L"x", 5), File(7, L"new.txt", "from another client", 9)});
  Serve(L"new.txt", "from another client");
  List(4, {});
  List(6, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto finishes = Run(c.entry);
    ASSERT_FALSE(finishes.empty());
    EXPECT_EQ(kResultFailed, finishes.back().result);
    EXPECT_FALSE(tree_.OnDisk(L"docs"));
  }
  EXPECT_EQ(std::set<std::wstring>({L"moved", L"moved\\x"}), TreeOf(account_.root()));
  EXPECT_TRUE(Downloaded().empty());

  // The local rename reached the server: the records name the new place, and so does the server.
  FileRecord folder = tree_.RowById(2);
  ASSERT_TRUE(RewriteRecordsBeneath(*account_.files(), folder, account_.Path(L"moved"), L"Sync\\moved"));
  folder.strLocalPath = account_.Path(L"moved");
  folder.strServerName = L"moved";
  ASSERT_TRUE(account_.files()->SetFileRecordAsGiven(folder, kFileLocalPath | kFileServerName));
  const auto finishes = Run(Folder(2, 1, L"moved", 10));
  ASSERT_FALSE(finishes.empty());
  EXPECT_EQ(kResultSuccess, finishes.back().result);
  EXPECT_FALSE(tree_.OnDisk(L"docs"));
  EXPECT_EQ("from another client", tree_.Read(L"moved\\new.txt"));
  EXPECT_EQ(account_.Path(L"moved\\new.txt"), tree_.RowById(7).strLocalPath);
}

// Found by a randomised scenario (seed 200 of the soak's): the user renamed a synced folder, and
// the engine stopped after the rename reached the server and before the records followed. The
// server's change of the folder then failed at every run (the records named a place that was
// gone), and what the server put in the folder never came down. The server names the folder
// where a folder without a record now stands: that is the synced one, and the records follow it,
// with nothing moved or made on disk.
TEST_F(FolderServerChangeTest, AFolderRenamedOrMovedHereWhoseChangeReachedOnlyTheServerIsTakenWhereItIs) {
  struct Case {
    const char* what;
    uint32_t id;
    uint32_t parent;         // the folder's parent on the server now
    const wchar_t* name;     // its name there
    const wchar_t* here;     // where it is on disk, under the sync folder
  };
  const Case cases[] = {
      {"renamed", 2, 1, L"深层12", L"深层12"},
      {"moved into another synced folder", 3, 10, L"docs3", L"archive\\docs3"},
  };
  ASSERT_TRUE(tree_.Dir(10, 1, L"archive"));
  std::set<std::wstring> expected{L"archive"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring before = L"docs" + std::to_wstring(c.id), here = c.here;
    ASSERT_TRUE(tree_.Dir(c.id, 1, before));
    ASSERT_TRUE(tree_.File(c.id + 100, c.id, before + L"\\a.txt", "a"));
    ASSERT_TRUE(tree_.Dir(c.id + 200, c.id, before + L"\\sub"));
    ASSERT_TRUE(MoveFileW(account_.Path(before).c_str(), account_.Path(here).c_str()));
    // Another client put a file in it on the server.
    const std::wstring added = L"new" + std::to_wstring(c.id) + L".txt";
    List(c.id, {File(c.id + 100, L"a.txt", "a", 5), Folder(c.id + 200, c.id, L"sub", 5),
                File(c.id + 300, added, "from another client", 9)});
    Serve(added, "from another client");
    const auto finishes = Run(Folder(c.id, c.parent, c.name, 9));
    ASSERT_FALSE(finishes.empty());
    EXPECT_EQ(kResultSuccess, finishes.back().result);
    EXPECT_EQ(account_.Path(here), finishes.back().path);
    EXPECT_EQ("a", tree_.Read(here + L"\\a.txt"));
    EXPECT_EQ("from another client", tree_.Read(here + L"\\" + added));
    const FileRecord folder = tree_.RowById(c.id);
    EXPECT_EQ(account_.Path(here), folder.strLocalPath);
    EXPECT_EQ(c.name, folder.strServerName);
    EXPECT_EQ(c.parent, ServerId(folder.ucParentID));
    EXPECT_EQ(9u, folder.ullVersion);
    for (uint32_t child : {c.id + 100, c.id + 200, c.id + 300}) {
      EXPECT_EQ(L"Sync\\" + here, tree_.RowById(child).strParentPath) << child;
    }
    EXPECT_EQ(account_.Path(here + L"\\a.txt"), tree_.RowById(c.id + 100).strLocalPath);
    EXPECT_EQ(account_.Path(here + L"\\sub"), tree_.RowById(c.id + 200).strLocalPath);
    expected.insert(here);
    for (const std::wstring& inside : {std::wstring(L"a.txt"), std::wstring(L"sub"), added}) {
      expected.insert(here + L"\\" + inside);
    }
  }
  // Nothing made again at the old places, nothing moved aside (the downloads' cache folder aside).
  std::set<std::wstring> tree = TreeOf(account_.root());
  for (auto it = tree.begin(); it != tree.end();) it = it->rfind(kSyncCacheFolderName, 0) == 0 ? tree.erase(it) : ++it;
  EXPECT_EQ(expected, tree);
}

TEST_F(FolderServerChangeTest, ATreeMadeOnTheServerArrivesWithItsContents) {
  List(1, {Folder(10, 1, L"a", 20)});
  List(10, {Folder(11, 10, L"b", 21), File(12, L"f.txt", "eff", 22)});
  List(11, {File(13, L"g.txt", "gee", 23)});
  Serve(L"f.txt", "eff");
  Serve(L"g.txt", "gee");
  const auto finishes = Run(Folder(1, 0, TestAccount::kAccount, 24));
  ASSERT_EQ(1u, finishes.size());
  EXPECT_EQ(kResultSuccess, finishes[0].result);
  EXPECT_EQ("eff", tree_.Read(L"a\\f.txt"));
  EXPECT_EQ("gee", tree_.Read(L"a\\b\\g.txt"));
  EXPECT_EQ(20u, tree_.Row(L"a").ullVersion);
  EXPECT_EQ(21u, tree_.Row(L"a\\b").ullVersion);
  EXPECT_EQ(L"Sync\\a\\b", tree_.Row(L"a\\b\\g.txt").strParentPath);
  EXPECT_EQ(24u, tree_.RowById(1).ullVersion);
}

TEST_F(FolderServerChangeTest, AFailedChildFailsTheFolderAndOnlyItRunsAgain) {
  List(1, {File(12, L"f.txt", "eff", 22), File(13, L"g.txt", "gee", 23)});
  Serve(L"f.txt", "eff");
  Serve(L"g.txt", "gee");
  failDownloads_[L"g.txt"] = 1;
  const auto finishes = Run(Folder(1, 0, TestAccount::kAccount, 24));
  ASSERT_EQ(2u, finishes.size());
  EXPECT_EQ(kResultFailed, finishes[0].result);
  EXPECT_EQ(kResultSuccess, finishes[1].result);
  auto downloaded = Downloaded();
  std::sort(downloaded.begin(), downloaded.end());
  EXPECT_EQ((std::vector<std::wstring>{L"f.txt", L"g.txt", L"g.txt"}), downloaded);
  EXPECT_EQ(std::vector<uint32_t>{1}, Listed());
  EXPECT_EQ("gee", tree_.Read(L"g.txt"));
  EXPECT_EQ(24u, tree_.RowById(1).ullVersion);
}

// Found by a randomised scenario (seed 39): a download that failed for good left the folder's
// version as it was; a change made in the folder afterwards stored the version the server's reply
// gave, the folder then looked up to date, and the file never came down. Until a run ends well
// the folder's version is 0, which no reply raises (the server answers it with "needs update").
TEST_F(FolderServerChangeTest, AFolderWhoseChildFailedForGoodIsNotTakenAsUpToDate) {
  ASSERT_TRUE(tree_.Dir(2, 1, L"docs", 5));
  List(2, {File(12, L"f.txt", "eff", 22)});
  Serve(L"f.txt", "eff");
  failDownloads_[L"f.txt"] = 100;
  auto finishes = Run(Folder(2, 1, L"docs", 24));
  ASSERT_FALSE(finishes.empty());
  EXPECT_EQ(kResultFailed, finishes.back().result);
  EXPECT_EQ(0u, tree_.Row(L"docs").ullVersion);

  failDownloads_.clear();
  finishes = Run(Folder(2, 1, L"docs", 24));
  ASSERT_EQ(1u, finishes.size());
  EXPECT_EQ(kResultSuccess, finishes[0].result);
  EXPECT_EQ("eff", tree_.Read(L"docs\\f.txt"));
  EXPECT_EQ(24u, tree_.Row(L"docs").ullVersion);
}

TEST_F(FolderServerChangeTest, AFileChangedHereWhoseConflictRenameFailsStaysUntouched) {
  // Deleted on the server, edited here: the edit may only leave its place under a conflict name.
  // In the first case a plain delete would succeed where the rename fails.
  uint32_t folder_id = 100;
  for (const ConflictRenameFailure& c : ConflictRenameFailures()) {
    const std::wstring folder = L"case" + std::to_wstring(folder_id);
    const std::wstring file = folder + L"\\" + c.name;
    ASSERT_TRUE(tree_.Dir(folder_id, 1, folder, 5)) << c.what;
    ASSERT_TRUE(tree_.File(folder_id + 1, folder_id, file, "old")) << c.what;
    ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(file), "edited here")) << c.what;
    List(folder_id, {});
    const HANDLE open = c.holdOpen ? OpenWithoutDeleteSharing(account_.Path(file)) : INVALID_HANDLE_VALUE;
    if (c.holdOpen) {
      ASSERT_NE(INVALID_HANDLE_VALUE, open) << c.what;
    }
    const auto finishes = Run(Folder(folder_id, 1, folder, 6));
    if (open != INVALID_HANDLE_VALUE) CloseHandle(open);

    ASSERT_FALSE(finishes.empty()) << c.what;
    EXPECT_EQ(kResultFailed, finishes.back().result) << c.what;
    EXPECT_EQ("edited here", tree_.Read(file)) << c.what;
    EXPECT_EQ(std::set<std::wstring>{c.name}, TreeOf(account_.Path(folder))) << c.what;
    // The row stays, and the folder's version is 0, so the next change list comes back to it.
    EXPECT_TRUE(tree_.Has(file)) << c.what;
    EXPECT_EQ(0u, tree_.RowById(folder_id).ullVersion) << c.what;
    folder_id += 10;
  }
}

TEST_F(FolderServerChangeTest, AFolderDeletedOnTheServerWhoseSyncedFileCannotGoLosesNothing) {
  // A synced file held open cannot go: the run fails there, the records of what is left stay, and
  // nothing the user changed or made is touched.
  ASSERT_TRUE(tree_.Dir(2, 1, L"parent", 5));
  ASSERT_TRUE(tree_.Dir(3, 2, L"parent\\old"));
  ASSERT_TRUE(tree_.File(4, 3, L"parent\\old\\synced.txt", "s"));
  ASSERT_TRUE(tree_.File(5, 3, L"parent\\old\\edited.txt", "e"));
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"parent\\old\\edited.txt"), "edited here"));
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"parent\\old\\new.txt"), "never synced"));
  List(2, {});
  const HANDLE open = OpenWithoutDeleteSharing(account_.Path(L"parent\\old\\synced.txt"));
  ASSERT_NE(INVALID_HANDLE_VALUE, open);
  const auto finishes = Run(Folder(2, 1, L"parent", 6));
  CloseHandle(open);

  ASSERT_FALSE(finishes.empty());
  EXPECT_EQ(kResultFailed, finishes.back().result);
  EXPECT_EQ("s", tree_.Read(L"parent\\old\\synced.txt"));
  EXPECT_EQ("edited here", tree_.Read(L"parent\\old\\edited.txt"));
  EXPECT_EQ("never synced", tree_.Read(L"parent\\old\\new.txt"));
  // The rows stay, and the parent's version is 0, so the next change list comes back to it.
  for (uint32_t id : {3u, 4u}) EXPECT_EQ(id, ServerId(tree_.RowById(id).ucID)) << id;
  EXPECT_EQ(0u, tree_.RowById(2).ullVersion);
}

TEST_F(FolderServerChangeTest, AServerNameThatCannotBeALocalNameIsSkippedWithItsLogLine) {
  // Names the codec refuses; should one reach the task, neither a folder nor a file is made of it.
  const wchar_t* const refused[] = {L"..",      L".",    L"..\\escape.txt", L"..\\..\\escape.txt", L"a\\b.txt",
                                    L"a/b.txt", L"CON",  L"nul.txt",         L"LPT1",               L"c:x.txt",
                                    L"ends.",   L"ends ", L"q?.txt"};
  ASSERT_TRUE(tree_.Dir(2, 1, L"in", 5));
  ASSERT_TRUE(tree_.File(3, 2, L"in\\kept.txt", "kept", 4));
  std::vector<CFileResultSet> listing = {File(3, L"kept.txt", "kept", 4), File(4, L"ok.txt", "fine", 6)};
  uint32_t id = 10;
  for (const wchar_t* name : refused) {
    List(id, {});  // a folder new here is listed before its name is looked at
    listing.push_back(Folder(id++, 2, name, 7));
    listing.push_back(File(id++, name, "x", 7));
  }
  List(2, listing);
  Serve(L"ok.txt", "fine");
  std::vector<FolderEntry> outside_before, outside_after;  // the sync folder's own folder
  ASSERT_TRUE(ListFolder(account_.folder().path(), &outside_before));
  std::set<std::wstring> expected = TreeOf(account_.root());
  expected.insert(L"in\\ok.txt");

  core_log::ScopedLogCapture log;
  Run(Folder(2, 1, L"in", 8));

  // Each name is refused by the listing (its folder entry and its file entry alike), with the name
  // at the end of the line.
  const auto logged = [&log](const std::string& line_end) {
    for (const std::string& line : log.lines()) {
      const std::string text = line.substr(0, line.find_last_not_of("\r\n") + 1);
      if (text.size() >= line_end.size() && text.compare(text.size() - line_end.size(), line_end.size(), line_end) == 0) {
        return true;
      }
    }
    return false;
  };
  for (const wchar_t* name : refused) {
    const std::string why_and_name = "refused: the server name is not one plain path component: " + WideToUTF8(name);
    EXPECT_TRUE(logged("server name " + why_and_name)) << WideToUTF8(name);
  }
  std::set<std::wstring> now = TreeOf(account_.root());
  for (auto it = now.begin(); it != now.end();) {
    it = it->rfind(L".Lumo.Cache", 0) == 0 ? now.erase(it) : std::next(it);
  }
  EXPECT_EQ(expected, now);
  ASSERT_TRUE(ListFolder(account_.folder().path(), &outside_after));
  EXPECT_EQ(outside_before.size(), outside_after.size());
  EXPECT_EQ(std::vector<std::wstring>{L"ok.txt"}, Downloaded());
  EXPECT_EQ("fine", tree_.Read(L"in\\ok.txt"));
  EXPECT_EQ("kept", tree_.Read(L"in\\kept.txt"));
}

TEST_F(FolderServerChangeTest, AListingThatLeftOutRefusedNamesDeletesNothing) {
  // The codec dropped two rows whose names cannot be local names: what the listing lacks may
  // still be on the server, so nothing here is taken for deleted.
  ASSERT_TRUE(tree_.Dir(2, 1, L"docs", 5));
  ASSERT_TRUE(tree_.File(3, 2, L"docs\\a.txt", "a"));
  ASSERT_TRUE(tree_.Dir(4, 2, L"docs\\sub"));
  ASSERT_TRUE(tree_.File(5, 4, L"docs\\sub\\b.txt", "b"));
  List(2, {File(6, L"new.txt", "new", 7)}, 2);
  Serve(L"new.txt", "new");
  core_log::ScopedLogCapture log;
  const auto finishes = Run(Folder(2, 1, L"docs", 6));
  ASSERT_FALSE(finishes.empty());
  EXPECT_TRUE(log.Contains("left out refused names; nothing is deleted"));
  EXPECT_EQ("a", tree_.Read(L"docs\\a.txt"));
  EXPECT_EQ("b", tree_.Read(L"docs\\sub\\b.txt"));
  for (uint32_t id : {3u, 4u, 5u}) EXPECT_EQ(id, ServerId(tree_.RowById(id).ucID)) << id;
  // What the listing does hold still comes down.
  EXPECT_EQ("new", tree_.Read(L"docs\\new.txt"));
}

// Entries this folder cannot hold: the engine's own cache folder's name in the sync root, in any
// letter case, as a folder and as a file, and names the codec refused (one too long for a path
// component, one that was not UTF-8). Each shows as failed once, nothing is made, downloaded or
// moved aside for them (the cache folder least of all), and nothing is taken for deleted.
TEST_F(FolderServerChangeTest, ANameThisFolderCannotHoldShowsAsFailedAndIsNeverApplied) {
  const std::wstring cache = SyncCacheFolderOf(account_.root());
  ASSERT_TRUE(EnsureSyncCacheFolder(cache));
  ASSERT_TRUE(ScopedTempDir::WriteText(cache + L"\\partial", "half a download"));
  ASSERT_TRUE(tree_.File(3, 1, L"kept.txt", "kept"));
  const std::wstring long_name = std::wstring(300, L'n') + L".txt";
  List(1, {Folder(20, 1, L".LUMO.cache", 7), File(21, L".lumo.CACHE", "x", 7), File(22, L"ok.txt", "fine", 7)});
  List(20, {File(23, L"inside.txt", "in", 7)});
  refusedRows_[1] = {long_name, L"\xFFFDpfel.txt"};
  Serve(L"ok.txt", "fine");
  std::vector<SyncProgressData> progress;
  const auto finishes = Run(Folder(1, 0, TestAccount::kAccount, 8), &progress);

  ASSERT_FALSE(finishes.empty());
  EXPECT_EQ(kResultSuccess, finishes.back().result);
  EXPECT_EQ(std::vector<uint32_t>{1}, Listed());
  EXPECT_EQ(std::vector<std::wstring>{L"ok.txt"}, Downloaded());
  std::set<std::wstring> expected = {L"kept.txt", L"ok.txt", L".Lumo.Cache", L".Lumo.Cache\\partial"};
  EXPECT_EQ(expected, TreeOf(account_.root()));
  EXPECT_EQ("kept", tree_.Read(L"kept.txt"));
  std::multiset<std::wstring> failed;
  for (const SyncProgressData& report : progress) {
    if (report.status == kProgressFinished && report.result == kResultFailed) failed.insert(report.path);
  }
  const std::wstring root = account_.root() + L"\\";
  EXPECT_EQ((std::multiset<std::wstring>{root + L".LUMO.cache", root + L".lumo.CACHE", root + long_name,
                                         root + L"\xFFFDpfel.txt"}),
            failed);
}

// What the engine deletes here on the server's word goes to the Recycle Bin, where the user finds
// it if the listing was wrong: an unchanged synced file, and each file of a folder.
TEST_F(FolderServerChangeTest, WhatTheServersListingNoLongerNamesGoesToTheRecycleBin) {
  const std::wstring unique = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount());
  const std::wstring file = L"gone-" + unique + L".txt";
  const std::wstring folder = L"gone-" + unique;
  ASSERT_TRUE(tree_.File(3, 1, file, "synced"));
  ASSERT_TRUE(tree_.Dir(4, 1, folder));
  ASSERT_TRUE(tree_.File(5, 4, folder + L"\\inner.txt", "inner"));
  List(1, {});
  const auto finishes = Run(Folder(1, 0, TestAccount::kAccount, 8));
  ASSERT_EQ(1u, finishes.size());
  EXPECT_EQ(kResultSuccess, finishes[0].result);
  EXPECT_FALSE(tree_.OnDisk(file));
  EXPECT_FALSE(tree_.OnDisk(folder));
  EXPECT_TRUE(InRecycleBin(file, account_.root()));
  EXPECT_TRUE(InRecycleBin(L"inner.txt", account_.Path(folder)));
}

// Where the shell deletes for good instead (a file too large for the bin, a volume without one),
// the file is kept whole in the holding folder beside the sync folder, and the user is told where:
// a lone file and each file of a folder alike. A shell that refuses leaves the file and its record.
bool DeleteForGood(const FilePath& path) { return DeleteFileW(path.value().c_str()) != FALSE; }
bool RefuseToDelete(const FilePath&) { return false; }

TEST_F(FolderServerChangeTest, WhatTheRecycleBinWouldNotHoldIsKeptAndTheUserIsTold) {
  ASSERT_EQ(S_OK, StartZRCore());
  ASSERT_EQ(S_OK, StartZRMsgBus());
  IZRMsg* bus = nullptr;
  ASSERT_EQ(S_OK, GetZRMsg(&bus));
  std::vector<std::wstring> notices;
  ASSERT_EQ(S_OK, bus->AddContextHandler(&notices, EVT_TRAY_BALLOON, [](void* context, DWORD, LPARAM param) {
    std::unique_ptr<TrayBalloonRecord> record(reinterpret_cast<TrayBalloonRecord*>(param));
    static_cast<std::vector<std::wstring>*>(context)->push_back(record->text.str());
  }));
  SetRecycleCallForTesting(&DeleteForGood);
  ASSERT_TRUE(tree_.File(3, 1, L"big.bin", "too large for the bin"));
  ASSERT_TRUE(tree_.Dir(4, 1, L"old"));
  ASSERT_TRUE(tree_.File(5, 4, L"old\\inner.txt", "inner"));
  List(1, {});
  const auto finishes = Run(Folder(1, 0, TestAccount::kAccount, 8));
  SetRecycleCallForTesting(nullptr);
  ASSERT_EQ(1u, finishes.size());
  EXPECT_EQ(kResultSuccess, finishes[0].result);
  EXPECT_FALSE(tree_.OnDisk(L"big.bin"));
  EXPECT_FALSE(tree_.OnDisk(L"old"));
  const std::wstring holding = HoldingFoldersFor(account_.root())[0];
  EXPECT_EQ("too large for the bin", ScopedTempDir::ReadText(holding + L"\\big.bin"));
  EXPECT_EQ("inner", ScopedTempDir::ReadText(holding + L"\\inner.txt"));
  PumpPendingMessages();
  std::vector<std::wstring> held_notices;
  for (const std::wstring& notice : notices) {
    if (notice.find(holding) != std::wstring::npos) held_notices.push_back(notice);
  }
  ASSERT_EQ(2u, held_notices.size());
  EXPECT_NE(std::wstring::npos, held_notices[0].find(holding + L"\\big.bin"));
  EXPECT_NE(std::wstring::npos, held_notices[1].find(holding + L"\\inner.txt"));

  SetRecycleCallForTesting(&RefuseToDelete);
  ASSERT_TRUE(tree_.File(6, 1, L"in use.txt", "open elsewhere"));
  const auto refused = Run(Folder(1, 0, TestAccount::kAccount, 9));
  SetRecycleCallForTesting(nullptr);
  EXPECT_NE(kResultSuccess, refused.back().result);
  EXPECT_EQ("open elsewhere", ScopedTempDir::ReadText(account_.Path(L"in use.txt")));
  EXPECT_EQ(account_.Path(L"in use.txt"), tree_.RowById(6).strLocalPath);
  EXPECT_FALSE(ScopedTempDir::Exists(holding + L"\\in use.txt"));
  bus->Release();
  ShutdownZRCore();
  PumpPendingMessages();
}

}  // namespace folder_server_change_test
}  // namespace
