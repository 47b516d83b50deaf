#include "VOReduRozo/filetask/CFileSyncTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "Util/CoreLog.h"
#include "Util/Digest.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/FolderListing.h"
#include "Util/StringUtil.h"
#include "Util/Thread.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/ITransferRecords.h"
#include "VOReduRozo/filetask/DownloadPlacement.h"
#include "VOReduRozo/filetask/StillAsSynced.h"
#include "VOReduRozo/watching/OwnRenames.h"
#include "VOReduRozo/tasks/RecordTransaction.h"
#include "VOReduRozo/tasks/TaskLookups.h"
#include "VOReduRozo/engine/ServerIds.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "VOReduRozo/testing/EngineTestSupport.h"
#include "VOReduRozo/testing/EventLog.h"
#include "VOReduRozo/testing/FakeRemote.h"
#include "VOReduRozo/testing/ScriptedTransfer.h"
#include "VOReduRozo/testing/ServerEntries.h"
#include "VOReduRozo/testing/TaskMgrForTest.h"
#include "network/codec/ProtocolCodes.h"

namespace {
namespace file_download_road_test {

using namespace DiskNetWork;
using ::FilePath;

const uint8_t kKey[] = {0x10, 0x20, 0x30, 0xA0};

class DownloadRoadTest : public ::testing::Test {
 protected:
  DownloadRoadTest() = default;
  DownloadRoadTest(const std::wstring& root_name, bool by_another_drive) : account_(root_name, by_another_drive) {}

  void SetUp() override {
    ASSERT_TRUE(netThread_.Start());
    SetEngineRemoteInterface(&remote_);
    SetEngineTransferMgr(&transfer_);
    remote_.download = [this](const CDownLoadReq& q, CDownLoadResp& r) {
      requests_.push_back(q);
      std::memcpy(r.download_url, kKey, sizeof(kKey));
      r.download_url_length = sizeof(kKey);
      r.download_server_addr = L"127.0.0.1:8080";
      r.download_cookie_name = L"dovcookie";
      r.download_cookie = L"C00K1E5ECRET";
      r.file_version = 40;
      r.par_dir_version = 41;
      return uint8_t(0);
    };
    // The scripted downloader writes the content the test wants into the cache path.
    transfer_.downloadOutcome = [this](const DownTask& task, CFileDownCallback*) {
      ScopedTempDir::WriteText(task.localPath, served_);
      return 2;
    };
  }
  void TearDown() override {
    transfer_.Join();
    netThread_.Stop();
    SetEngineRemoteInterface(nullptr);
    SetEngineTransferMgr(nullptr);
    SetPlacementMoverForTesting(nullptr);
    CSyncTask::SetBeforeReplaceHookForTesting(nullptr);
  }

  static CFileResultSet Entry(uint32_t id, const std::wstring& name, const std::string& content, uint64_t version = 3) {
    return ServerFileEntry(id, name, content, version);
  }

  int Apply(const CFileResultSet& entry, bool* final_failure = nullptr) {
    scoped_refptr<CFileSyncTask> task(new CFileSyncTask(entry));
    const int result = task->RemoteMessageHander();
    if (final_failure) *final_failure = task->finalFailure();
    transfer_.Join();
    return result;
  }

  // A synced file: on disk and recorded with its disk values.
  void Synced(uint32_t id, const std::wstring& name, const std::string& content) {
    const std::wstring path = account_.Path(name);
    ASSERT_TRUE(ScopedTempDir::WriteText(path, content));
    FileRecord record;
    SetServerId(record.ucID, id);
    record.ucParentID[0] = 1;
    record.strServerName = name;
    record.strLocalPath = path;
    record.ullVersion = 2;
    ASSERT_TRUE(account_.files()->AddFileRecord(record));
  }

  // A local edit of a synced file, its last-write time moved on so it reads as changed.
  void EditLater(const std::wstring& name, const std::string& content) {
    const std::wstring path = account_.Path(name);
    ASSERT_TRUE(ScopedTempDir::WriteText(path, content));
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME later;
    GetSystemTimeAsFileTime(&later);
    later.dwHighDateTime += 1;
    SetFileTime(file, nullptr, nullptr, &later);
    CloseHandle(file);
  }

  // A synced folder below the sync folder's root.
  void SyncedFolder(uint8_t id, const std::wstring& name) {
    ASSERT_TRUE(CreateDirectoryW(account_.Path(name).c_str(), nullptr));
    FileRecord folder;
    folder.ucID[0] = id;
    folder.ucParentID[0] = 1;
    folder.bDir = 1;
    folder.strServerName = name;
    folder.strLocalPath = account_.Path(name);
    ASSERT_TRUE(account_.files()->AddFileRecord(folder));
  }

  // The record of a placed file holds the times the file has on disk: a later look takes the file
  // for still as synced, and an edit made after the placement for a change.
  void ExpectRecordOfThePlacedFile(const std::wstring& name) {
    FileRecord record;
    ASSERT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(name), record));
    uint64_t creation = 0, write = 0;
    ASSERT_TRUE(GetFileTimes(FilePath(account_.Path(name)), &creation, nullptr, &write));
    EXPECT_EQ(creation, record.ullLocalCTime);
    EXPECT_EQ(write, record.ullLocalMTime);
    EXPECT_TRUE(FileStillAsSynced(record, account_.Path(name)));
  }

  std::string Read(const std::wstring& name) { return ScopedTempDir::ReadText(account_.Path(name)); }
  bool Exists(const std::wstring& name) { return PathExists(FilePath(account_.Path(name))); }

  TestAccount account_;
  TestSyncThread syncThread_;
  CZRThread netThread_{"LUMO_NET_THREAD", LUMO_NET_THREAD, CZRMessageLoop::kKindUI};
  FakeRemote remote_;
  ScriptedTransfer transfer_;
  std::vector<CDownLoadReq> requests_;
  std::string served_ = "server content";
};

TEST_F(DownloadRoadTest, NewServerFileIsDownloadedCheckedPlacedAndRecorded) {
  served_ = "new content";
  core_log::ScopedLogCapture log;
  ASSERT_EQ(1, Apply(Entry(10, L"新 a.txt", served_)));
  EXPECT_EQ(served_, Read(L"新 a.txt"));
  ASSERT_EQ(1u, transfer_.Downloads().size());
  const DownTask task = transfer_.Downloads()[0];
  EXPECT_EQ(L"http://127.0.0.1:8080/dov_handler/102030A0/%E6%96%B0%20a.txt", task.url);
  EXPECT_EQ(L"dovcookie=C00K1E5ECRET", task.cookie);
  EXPECT_TRUE(IsInsideSyncCacheFolder(SyncCacheFolderOf(account_.root()), task.localPath));
  EXPECT_FALSE(PathExists(FilePath(task.localPath)));
  FileRecord record;
  ASSERT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(L"新 a.txt"), record));
  EXPECT_EQ(10u, ServerId(record.ucID));
  EXPECT_EQ(3u, record.ullVersion);  // the listed entry's, whatever version the reply names
  ExpectRecordOfThePlacedFile(L"新 a.txt");
  DownloadFileRecord none;
  EXPECT_FALSE(GetMainDatabase()->GetDownloadFileInfo()->GetDownloadFileRecord(account_.Path(L"新 a.txt"), none));
  EXPECT_FALSE(log.Contains("C00K1E5ECRET"));
  EXPECT_FALSE(log.Contains("102030A0"));
}

// The file is in place but its record could not be written: the run fails, so it comes again and
// records the file it finds (the same content: no second download). Reported done, the file would
// stay without a record until something else named it.
TEST_F(DownloadRoadTest, ARecordWriteThatFailsAfterTheFileIsPlacedFailsTheRun) {
  served_ = "placed content";
  GetMainDatabase()->connection().Execute(
      L"CREATE TEMP TRIGGER refuse_rows BEFORE INSERT ON FileInfo BEGIN SELECT RAISE(ABORT, 'full'); END;");
  EXPECT_EQ(0, Apply(Entry(13, L"placed.txt", served_)));
  GetMainDatabase()->connection().Execute(L"DROP TRIGGER refuse_rows;");
  EXPECT_EQ(served_, Read(L"placed.txt"));
  ASSERT_EQ(1, Apply(Entry(13, L"placed.txt", served_)));
  EXPECT_EQ(1u, transfer_.Downloads().size());
  FileRecord record;
  ASSERT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(L"placed.txt"), record));
  EXPECT_EQ(13u, ServerId(record.ucID));
}

TEST_F(DownloadRoadTest, EmptyDigestsMakeAnEmptyFileWithoutADownload) {
  ASSERT_EQ(1, Apply(Entry(11, L"empty.txt", "")));
  EXPECT_TRUE(Exists(L"empty.txt"));
  EXPECT_EQ("", Read(L"empty.txt"));
  EXPECT_TRUE(remote_.Commands().empty());
}

TEST_F(DownloadRoadTest, ServerRenameOfAnUnchangedFileMovesItLocally) {
  Synced(12, L"old.txt", "same");
  ASSERT_EQ(1, Apply(Entry(12, L"new.txt", "same", 7)));
  EXPECT_FALSE(Exists(L"old.txt"));
  EXPECT_EQ("same", Read(L"new.txt"));
  EXPECT_TRUE(remote_.Commands().empty());
  FileRecord record;
  ASSERT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(L"new.txt"), record));
  EXPECT_EQ(L"new.txt", record.strServerName);
  EXPECT_EQ(7u, record.ullVersion);
}

// Found by a randomised scenario (seed 622 of the soak's): a synced file renamed on the server and
// given a new content there before this engine saw either change. The new content came down to the
// new name and the record followed it, while the old copy stayed under the old name with no record.
// The file is renamed here first, and the new content replaces it as a server edit replaces an
// unchanged copy; a copy edited here is kept under a conflict name.
TEST_F(DownloadRoadTest, ServerRenameAndEditOfAFileLeaveNothingUnderTheOldName) {
  struct Case {
    const char* what;
    bool editedHere;
    bool downloadFails;
    const char* atNewName;        // what the new name holds after the run
    uint64_t version;             // the record's version afterwards
    const wchar_t* keptEditName;  // where an edit made here is kept; null: nowhere
  };
  const Case cases[] = {
      {"synced and unchanged", false, false, "server's new content", 8, nullptr},
      // Renamed, not yet replaced: the version stays, so the next run downloads again.
      {"synced and unchanged, the download fails", false, true, "synced content", 2, nullptr},
      {"edited here", true, false, "server's new content", 8, L"old3(冲突).txt"},
  };
  uint32_t id = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    const std::wstring old_name = L"old" + std::to_wstring(id - 60) + L".txt";
    const std::wstring new_name = L"新 " + std::to_wstring(id - 60) + L".数据";
    Synced(id, old_name, "synced content");
    if (c.editedHere) EditLater(old_name, "edited here");
    served_ = "server's new content";
    transfer_.downloadOutcome = [this, &c](const DownTask& task, CFileDownCallback*) {
      if (c.downloadFails) return 3;
      ScopedTempDir::WriteText(task.localPath, served_);
      return 2;
    };
    EXPECT_EQ(c.downloadFails ? 0 : 1, Apply(Entry(id, new_name, served_, 8)));
    EXPECT_FALSE(Exists(old_name));
    EXPECT_EQ(c.atNewName, Read(new_name));
    if (c.keptEditName) {
      EXPECT_EQ("edited here", Read(c.keptEditName));
    }
    FileRecord record;
    EXPECT_FALSE(account_.files()->GetFileRecordByPath(account_.Path(old_name), record));
    ASSERT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(new_name), record));
    EXPECT_EQ(id, ServerId(record.ucID));
    EXPECT_EQ(new_name, record.strServerName);
    EXPECT_EQ(c.version, record.ullVersion);
    if (c.downloadFails) {
      // The next run finds the synced copy at the new name and replaces it.
      transfer_.downloadOutcome = [this](const DownTask& task, CFileDownCallback*) {
        ScopedTempDir::WriteText(task.localPath, served_);
        return 2;
      };
      EXPECT_EQ(1, Apply(Entry(id, new_name, served_, 8)));
      EXPECT_EQ(served_, Read(new_name));
      EXPECT_FALSE(Exists(old_name));
    }
  }
  // Nothing else was left anywhere: no copy under an old name, no conflict copy of a synced one.
  std::vector<FolderEntry> entries;
  ASSERT_TRUE(ListFolder(account_.root(), &entries));
  std::set<std::wstring> names;
  for (const FolderEntry& entry : entries) {
    if (!entry.isDirectory) names.insert(entry.name);
  }
  EXPECT_EQ((std::set<std::wstring>{L"新 1.数据", L"新 2.数据", L"新 3.数据", L"old3(冲突).txt"}), names);
}

TEST_F(DownloadRoadTest, LocalEditAndServerChangeKeepTheEditUnderAConflictName) {
  Synced(13, L"doc.txt", "base");
  EditLater(L"doc.txt", "local edit");
  served_ = "server edit";
  ASSERT_EQ(1, Apply(Entry(13, L"doc.txt", served_, 9)));
  EXPECT_EQ("local edit", Read(L"doc(冲突).txt"));
  EXPECT_EQ("server edit", Read(L"doc.txt"));
}

TEST_F(DownloadRoadTest, UntrackedFileAtTheTargetSurvivesUnderAConflictName) {
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"mine.txt"), "user data"));
  ASSERT_EQ(1, Apply(Entry(14, L"mine.txt", served_)));
  EXPECT_EQ("user data", Read(L"mine(冲突).txt"));
  EXPECT_EQ(served_, Read(L"mine.txt"));
}

TEST_F(DownloadRoadTest, IdenticalUntrackedFileIsOnlyRecorded) {
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"same.txt"), served_));
  ASSERT_EQ(1, Apply(Entry(15, L"same.txt", served_)));
  EXPECT_TRUE(remote_.Commands().empty());
  FileRecord record;
  EXPECT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(L"same.txt"), record));
}

TEST_F(DownloadRoadTest, HostileNamesWriteNothingAndEndTheTaskFinal) {
  for (const wchar_t* name : {L"..\\evil.txt", L"a\\b.txt", L"x:y", L"CON", L"name.", L"C:\\abs.txt", L"..", L"a/b"}) {
    bool final_failure = false;
    EXPECT_EQ(0, Apply(Entry(16, name, served_), &final_failure)) << name;
    EXPECT_TRUE(final_failure) << name;
  }
  EXPECT_TRUE(remote_.Commands().empty());
  EXPECT_FALSE(PathExists(FilePath(account_.folder().Child(L"evil.txt"))));
}

TEST_F(DownloadRoadTest, ANoSuchFileAnswerFailsTheTaskAndDeletesNothing) {
  // A fault answers "no such file" as a deletion on the server would: the answer alone deletes
  // nothing and skips nothing. The task fails (not for good), so its folder is listed again and
  // that listing says whether the file is gone.
  const auto answering = remote_.download;
  remote_.download = [this](const CDownLoadReq& q, CDownLoadResp& r) {
    requests_.push_back(q);
    r.status = ERR_NOT_EXIST_FILE_ID;
    return uint8_t(0);
  };
  Synced(40, L"synced.txt", "old");
  Synced(41, L"edited.txt", "old");
  EditLater(L"edited.txt", "edited here");
  struct Case {
    const char* what;
    uint32_t id;
    const wchar_t* name;
    const char* here;         // the content left at the name; null: nothing there
    const wchar_t* conflict;  // where the user's edit is kept; null: nowhere else
  };
  const Case cases[] = {
      {"never arrived here", 42, L"new.txt", nullptr, nullptr},
      {"synced and unchanged", 40, L"synced.txt", "old", nullptr},
      // Moved aside before the download was asked for, as for any server change of an edited file.
      {"synced, then edited here", 41, L"edited.txt", nullptr, L"edited(冲突).txt"},
  };
  for (const Case& c : cases) {
    bool final_failure = true;
    EXPECT_EQ(0, Apply(Entry(c.id, c.name, "the server's new version", 7), &final_failure)) << c.what;
    EXPECT_FALSE(final_failure) << c.what;
    EXPECT_EQ(c.here != nullptr, Exists(c.name)) << c.what;
    if (c.here) {
      EXPECT_EQ(c.here, Read(c.name)) << c.what;
    }
    if (c.conflict) {
      EXPECT_EQ("edited here", Read(c.conflict)) << c.what;
    }
    uint8_t id[4];
    SetServerId(id, c.id);
    FileRecord record;
    const bool recorded = account_.files()->GetFileRecord(id, record) != FALSE;
    EXPECT_EQ(c.id != 42, recorded) << c.what;
    if (recorded) {
      EXPECT_EQ(2u, record.ullVersion) << c.what;
    }
  }
  EXPECT_EQ(3u, requests_.size());
  EXPECT_TRUE(transfer_.Downloads().empty());

  // The same entry, run again once the server answers, brings the file down.
  remote_.download = answering;
  served_ = "the server's new version";
  EXPECT_EQ(1, Apply(Entry(42, L"new.txt", served_, 7)));
  EXPECT_EQ(served_, Read(L"new.txt"));
}

TEST_F(DownloadRoadTest, ASyncFolderThatWentAwayIsNotMadeAgain) {
  // The folder renamed away (an unplugged drive, a rename in Explorer) while server changes are
  // queued: a task that made it again, for its cache folder or its file, would leave an almost
  // empty folder where the user's was, which the engine then reads as everything deleted here,
  // and the user's own folder could not come back to its name.
  const std::wstring away = account_.root() + L" away";
  ASSERT_TRUE(MoveFileW(account_.root().c_str(), away.c_str()));
  for (const std::string& content : {std::string("some content"), std::string()}) {
    served_ = content;
    bool final_failure = true;
    EXPECT_EQ(0, Apply(Entry(50, L"new.txt", served_), &final_failure)) << content.size();
    EXPECT_FALSE(final_failure) << content.size();
    EXPECT_FALSE(PathExists(FilePath(account_.root()))) << content.size();
  }
  EXPECT_TRUE(transfer_.Downloads().empty());

  // Back, the same entry comes down.
  ASSERT_TRUE(MoveFileW(away.c_str(), account_.root().c_str()));
  served_ = "some content";
  EXPECT_EQ(1, Apply(Entry(50, L"new.txt", served_)));
  EXPECT_EQ(served_, Read(L"new.txt"));
}

// Whether the engine hashes the file itself or takes the digest the downloader reports of the bytes
// it wrote, a content other than the listed entry's never takes the name.
TEST_F(DownloadRoadTest, ContentThatDoesNotMatchItsDigestLeavesTheLocalFileAlone) {
  const std::string listed = "what the server listed";
  const struct {
    const char* what;
    std::string served;
    bool reported;
    std::string reportedOf;  // the content whose length and SHA-1 the downloader reports
  } cases[] = {
      {"hashed here", "tampered", false, ""},
      {"reported, of another content", "tampered", true, "tampered"},
      {"reported as listed, the file shorter than reported", listed.substr(0, 10), true, listed},
  };
  uint32_t id = 17;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring name = L"keep" + std::to_wstring(id) + L".txt";
    Synced(id, name, "synced");
    transfer_.downloadOutcome = [&](const DownTask& task, CFileDownCallback* cb) {
      ScopedTempDir::WriteText(task.localPath, c.served);
      if (c.reported) {
        uint8_t sha1[20];
        ComputeSha1(c.reportedOf.data(), c.reportedOf.size(), sha1);
        cb->OnDownloadDigest(c.reportedOf.size(), sha1);
      }
      return 2;
    };
    const size_t downloads = transfer_.Downloads().size();
    EXPECT_EQ(0, Apply(Entry(id, name, listed, 5)));
    EXPECT_EQ("synced", Read(name));
    ASSERT_EQ(downloads + 1, transfer_.Downloads().size());
    EXPECT_FALSE(PathExists(FilePath(transfer_.Downloads().back().localPath)));
    FileRecord record;
    ASSERT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(name), record));
    EXPECT_EQ(2u, record.ullVersion);
    ++id;
  }
}

// A digest the downloader reports of the bytes it wrote stands for the file: the content it
// names takes the name and its record.
TEST_F(DownloadRoadTest, AReportedDigestOfTheListedContentPlacesTheFile) {
  served_ = "reported content";
  transfer_.downloadOutcome = [this](const DownTask& task, CFileDownCallback* cb) {
    ScopedTempDir::WriteText(task.localPath, served_);
    uint8_t sha1[20];
    ComputeSha1(served_.data(), served_.size(), sha1);
    cb->OnDownloadDigest(served_.size(), sha1);
    return 2;
  };
  ASSERT_EQ(1, Apply(Entry(30, L"r.txt", served_)));
  EXPECT_EQ(served_, Read(L"r.txt"));
  FileRecord record;
  ASSERT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(L"r.txt"), record));
  EXPECT_EQ(30u, ServerId(record.ucID));
  ExpectRecordOfThePlacedFile(L"r.txt");
}

// Found by a randomised scenario (seed 782 of the soak's): another client renamed a file after
// the folder's listing and before this engine asked for its download. The reply named the renamed
// file's version, and the record took it under the listed name: the next listing found the file
// up to date, so the copy stayed here under the old name while the server had it under the new
// one. The record keeps the listed entry's version, and a listing whose entry is newer than the
// record hands the file to a task again, which renames the copy here (no second download).
TEST_F(DownloadRoadTest, AFileRenamedOnTheServerDuringItsDownloadFollowsTheNextListing) {
  served_ = "moved while it came down";
  const auto answering = remote_.download;
  remote_.download = [answering](const CDownLoadReq& q, CDownLoadResp& r) {
    const uint8_t net = answering(q, r);
    r.file_version = 10;  // the rename's version: the listing named version 9
    return net;
  };
  ASSERT_EQ(1, Apply(Entry(50, L"文档7.数据", served_, 9)));
  EXPECT_EQ(served_, Read(L"文档7.数据"));
  FileRecord record;
  ASSERT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(L"文档7.数据"), record));
  EXPECT_EQ(9u, record.ullVersion);

  const CFileResultSet listed_next = Entry(50, L"笔记9", served_, 10);
  ASSERT_GT(listed_next.version, record.ullVersion);  // what makes the folder's listing hand it on
  ASSERT_EQ(1, Apply(listed_next));
  EXPECT_FALSE(Exists(L"文档7.数据"));
  EXPECT_EQ(served_, Read(L"笔记9"));
  EXPECT_EQ(1u, transfer_.Downloads().size());
  EXPECT_FALSE(account_.files()->GetFileRecordByPath(account_.Path(L"文档7.数据"), record));
  ASSERT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(L"笔记9"), record));
  EXPECT_EQ(50u, ServerId(record.ucID));
  EXPECT_EQ(L"笔记9", record.strServerName);
  EXPECT_EQ(10u, record.ullVersion);
}

TEST_F(DownloadRoadTest, CaseTwinsOnTheServerBothSurviveLocally) {
  served_ = "upper";
  ASSERT_EQ(1, Apply(Entry(18, L"Twin.txt", "upper")));
  served_ = "lower";
  ASSERT_EQ(1, Apply(Entry(19, L"twin.txt", "lower")));
  EXPECT_EQ("upper", Read(L"Twin.txt"));
  EXPECT_EQ("lower", Read(L"twin(冲突).txt"));
  FileRecord first, second;
  ASSERT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(L"Twin.txt"), first));
  ASSERT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(L"twin(冲突).txt"), second));
  EXPECT_EQ(18u, ServerId(first.ucID));
  EXPECT_EQ(19u, ServerId(second.ucID));
}

// Every conflict name of a twin taken: no run would find one free, so the run fails final, as
// for a name this folder cannot hold, instead of searching them all again at each re-run.
TEST_F(DownloadRoadTest, ATwinWithNoFreeConflictNameFailsFinal) {
  served_ = "upper";
  ASSERT_EQ(1, Apply(Entry(18, L"Many.txt", "upper")));
  {
    RecordTransaction transaction;
    for (unsigned n = 1; n <= kLastTwinCandidate; ++n) {
      FileRecord taken;
      SetServerId(taken.ucID, 1000 + n);
      taken.ucParentID[0] = 1;
      taken.strLocalPath = CSyncTask::ConflictName(account_.Path(L"Many.txt"), n);
      taken.strServerName = FilePath(taken.strLocalPath).BaseName().value();
      ASSERT_TRUE(account_.files()->AddFileRecordAsGiven(taken));
    }
    ASSERT_TRUE(transaction.Commit());
  }
  bool final_failure = false;
  EXPECT_EQ(0, Apply(Entry(19, L"many.txt", "lower"), &final_failure));
  EXPECT_TRUE(final_failure);
  EXPECT_EQ("upper", Read(L"Many.txt"));
  EXPECT_EQ(1u, transfer_.Downloads().size());
}

// Where a program saves over the file a download replaces, and when.
std::wstring g_target;  // the place the test's mover saves at, before the new content goes there
bool g_saved = false;
void SaveOver(const std::wstring& path) {
  ScopedTempDir::WriteText(path, "saved meanwhile");
  g_saved = true;
}
void SaveOverOnce(const std::wstring& path) {
  if (!g_saved) SaveOver(path);
}
BOOL WINAPI SaveThenMove(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (!g_saved && EqualsIgnoreCase(to, g_target) == 0) SaveOver(to);
  return MoveFileExW(from, to, flags);
}

// The road took the local copy for its own unchanged one, then replaced it: a save that landed in
// between was overwritten with no conflict copy, in the download and in the empty content alike.
// The save survives as the conflict copy, whether it lands before the old copy moves aside or just
// before the new content takes the name; nothing else is left beside the new content.
TEST_F(DownloadRoadTest, ASaveThatLandsWhileTheDownloadReplacesTheCopyIsKept) {
  struct Case {
    const char* what;
    const char* served;
    bool before_aside;  // the save lands before the old copy moves aside, else before the placement
  };
  const Case cases[] = {
      {"download, before the copy moves aside", "new server content", true},
      {"empty content, before the copy moves aside", "", true},
      {"download, before the placement", "new server content", false},
      {"empty content, before the placement", "", false},
  };
  uint32_t id = 70;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring name = L"save " + std::to_wstring(++id) + L".txt";
    Synced(id, name, "synced");
    served_ = c.served;
    g_target = account_.Path(name);
    g_saved = false;
    CSyncTask::SetBeforeReplaceHookForTesting(c.before_aside ? &SaveOverOnce : nullptr);
    SetPlacementMoverForTesting(c.before_aside ? nullptr : &SaveThenMove);
    EXPECT_EQ(1, Apply(Entry(id, name, served_, 9)));
    CSyncTask::SetBeforeReplaceHookForTesting(nullptr);
    SetPlacementMoverForTesting(nullptr);
    EXPECT_TRUE(g_saved);
    EXPECT_EQ(served_, Read(name));
    ExpectRecordOfThePlacedFile(name);
    // The save is the one conflict copy beside the new content: the replaced copy went.
    std::vector<std::wstring> beside;
    std::vector<FolderEntry> entries;
    ASSERT_TRUE(ListFolder(account_.root(), &entries));
    for (const FolderEntry& entry : entries) {
      if (!entry.isDirectory && entry.name.find(L"save " + std::to_wstring(id) + L"(") == 0) beside.push_back(entry.name);
    }
    ASSERT_EQ(1u, beside.size());
    EXPECT_TRUE(CSyncTask::IsConflictName(beside[0]));
    EXPECT_EQ("saved meanwhile", Read(beside[0]));
  }
}

// Without a save, the replaced copy goes: nothing but the new content is left, in the folder or
// in the cache folder.
TEST_F(DownloadRoadTest, TheReplacedUnchangedCopyLeavesNothingBehind) {
  uint32_t id = 75;
  for (const char* served : {"new server content", ""}) {
    SCOPED_TRACE(served);
    Synced(++id, L"plain.txt", "synced");
    served_ = served;
    ASSERT_EQ(1, Apply(Entry(id, L"plain.txt", served_, 9)));
    EXPECT_EQ(served_, Read(L"plain.txt"));
    ExpectRecordOfThePlacedFile(L"plain.txt");
    std::vector<FolderEntry> left;
    ASSERT_TRUE(ListFolder(account_.root(), &left));
    ASSERT_EQ(2u, left.size());  // the file and the cache folder
    ASSERT_TRUE(ListFolder(SyncCacheFolderOf(account_.root()), &left));
    EXPECT_TRUE(left.empty());
    FileRecord record;
    ASSERT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(L"plain.txt"), record));
    ASSERT_TRUE(account_.files()->DelFileRecord(record.ucID));
    ASSERT_TRUE(DeleteFileW(account_.Path(L"plain.txt").c_str()));
  }
}

// The sync folder's path does not reach the transfer engines (named outside the narrow code page,
// on a drive without short names): downloads land in the engine's own folder, on Windows mostly on
// another volume. The move from there into place might not copy, so every such download failed
// for good; Wine's drives share one file system and hid it. The mover here goes by drive letter,
// as Windows does by volume.
BOOL WINAPI MoveOnOneVolumeUnlessCopied(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (towupper(from[0]) != towupper(to[0]) && !(flags & MOVEFILE_COPY_ALLOWED)) {
    SetLastError(ERROR_NOT_SAME_DEVICE);
    return FALSE;
  }
  return MoveFileExW(from, to, flags);
}

class CrossVolumeDownloadTest : public DownloadRoadTest {
 protected:
  CrossVolumeDownloadTest() : DownloadRoadTest(L"Lumo\x540C\x6B65", true) {}
};

TEST_F(CrossVolumeDownloadTest, ADownloadFromTheEnginesOwnCacheIsPlacedAcrossVolumes) {
  const std::wstring own_cache = FilePath(GetAppDataFolder()).Append(kDownloadCacheFolderName).value();
  if (DownloadCacheFolderFor(account_.root(), GetAppDataFolder()) != own_cache) {
    GTEST_SKIP() << "the sync folder's path reaches the transfer engines here";
  }
  ASSERT_NE(towupper(account_.root()[0]), towupper(own_cache[0]));
  SetPlacementMoverForTesting(&MoveOnOneVolumeUnlessCopied);
  Synced(80, L"replaced.txt", "synced");
  const struct {
    uint32_t id;
    const wchar_t* name;
    const char* content;
  } files[] = {{80, L"replaced.txt", "the server's edit"}, {81, L"new.txt", "a new file"}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.content);
    served_ = f.content;
    const size_t before = transfer_.Downloads().size();
    ASSERT_EQ(1, Apply(Entry(f.id, f.name, served_, 9)));
    ASSERT_EQ(before + 1, transfer_.Downloads().size());
    EXPECT_TRUE(IsInsideSyncCacheFolder(own_cache, transfer_.Downloads()[before].localPath));
    EXPECT_EQ(served_, Read(f.name));
    ExpectRecordOfThePlacedFile(f.name);
  }
  std::vector<FolderEntry> left;
  ASSERT_TRUE(ListFolder(own_cache, &left));
  EXPECT_TRUE(left.empty());
  ASSERT_TRUE(ListFolder(SyncCacheFolderOf(account_.root()), &left));
  EXPECT_TRUE(left.empty());
  ASSERT_TRUE(ListFolder(account_.root(), &left));
  EXPECT_EQ(3u, left.size());  // the two files and the cache folder
}

// A download over one block keeps its record through an interruption (its secrets protected at
// rest) and resumes with the same key; one of a block or less keeps none and starts over.
TEST_F(DownloadRoadTest, AnInterruptedDownloadOverOneBlockKeepsItsRecordAndResumesWithTheSameKey) {
  struct Case {
    const char* what;
    size_t size;
    bool kept;
  };
  const Case cases[] = {{"one block", 1u << 20, false}, {"over one block", (1u << 20) + 1, true}};
  uint32_t id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    served_ = std::string(c.size, 'b');
    const std::wstring name = L"big" + std::to_wstring(id) + L".bin";
    const CFileResultSet entry = Entry(id++, name, served_);
    transfer_.downloadOutcome = [](const DownTask&, CFileDownCallback*) { return 3; };
    EXPECT_EQ(0, Apply(entry));
    DownloadFileRecord stored;
    ASSERT_EQ(c.kept, GetMainDatabase()->GetDownloadFileInfo()->GetDownloadFileRecord(account_.Path(name), stored) != 0);
    if (c.kept) {
      EXPECT_EQ(std::wstring::npos, stored.strCookieValue.find(L"C00K1E5ECRET"));  // protected at rest
    }
    transfer_.downloadOutcome = [this](const DownTask& task, CFileDownCallback*) {
      ScopedTempDir::WriteText(task.localPath, served_);
      return 2;
    };
    const size_t before = transfer_.Downloads().size();
    ASSERT_EQ(1, Apply(entry));
    ASSERT_EQ(before + 1, transfer_.Downloads().size());
    EXPECT_EQ(transfer_.Downloads()[before - 1].url, transfer_.Downloads()[before].url);
    EXPECT_TRUE(served_ == Read(name));
    EXPECT_FALSE(GetMainDatabase()->GetDownloadFileInfo()->GetDownloadFileRecord(account_.Path(name), stored));
  }
}

class LocalChangesTest : public DownloadRoadTest {};

TEST_F(LocalChangesTest, DeleteAnsweredWithAConflictKeepsTheRecord) {
  Synced(30, L"d.txt", "x");
  ASSERT_TRUE(DeleteFileW(account_.Path(L"d.txt").c_str()));
  remote_.deleteFile = [](const CDeleteFileReq&, CommResp& r) {
    r.status = 20;
    return uint8_t(0);
  };
  scoped_refptr<CFileSyncTask> task(new CFileSyncTask(DiskEvent(kDiskEventRemoved, account_.Path(L"d.txt"))));
  EXPECT_EQ(1, task->LocalDeleteFile());
  FileRecord record;
  EXPECT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(L"d.txt"), record));
  remote_.deleteFile = [](const CDeleteFileReq&, CommResp& r) {
    r.status = 212;  // not a conflict: a failure
    return uint8_t(0);
  };
  EXPECT_EQ(0, task->LocalDeleteFile());
}

// Events that change nothing on the server: the file never reached it, or the recorded file is
// still in its place (the event came after it was put back, or names another file, such as the
// engine's own conflict rename of a file that took the place before the record moved there), or
// the engine itself moved the file aside (found by a randomised scenario, seed 427: the server's
// copy came down to the old name and the user moved it on before the event was handled, and the
// server's file was renamed to the conflict name). A rename's or move's file at its new path
// then goes up as a new file.
TEST_F(LocalChangesTest, EventsThatLeaveTheServerAsItIs) {
  struct Case {
    const char* what;
    uint32_t event;
    bool recorded;
    bool recordedFileInPlace;
    bool engineRenamed = false;
  };
  const Case cases[] = {
      {"a rename of a file without a record", kDiskEventRenamed, false, false},
      {"a move of a file without a record", kDiskEventMoved, false, false},
      {"a removal of a file without a record", kDiskEventRemoved, false, false},
      {"a rename while the recorded file is in place", kDiskEventRenamed, true, true},
      {"a move while the recorded file is in place", kDiskEventMoved, true, true},
      {"a removal while the recorded file is in place", kDiskEventRemoved, true, true},
      {"the engine's own rename, the recorded file gone", kDiskEventRenamed, true, false, true},
      {"the engine's own move, the recorded file gone", kDiskEventMoved, true, false, true},
  };
  uint32_t id = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring name = L"f" + std::to_wstring(++id) + L".txt";
    const std::wstring moved = L"g" + std::to_wstring(id) + L".txt";
    if (c.recorded) {
      Synced(id, name, "recorded");
    }
    if (!c.recordedFileInPlace) DeleteFileW(account_.Path(name).c_str());
    ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(moved), "another file"));
    if (c.engineRenamed) OwnRenames::Instance().Remember(account_.Path(name), account_.Path(moved));
    const bool removal = c.event == kDiskEventRemoved;
    scoped_refptr<CFileSyncTask> task(new CFileSyncTask(
        removal ? DiskEvent(c.event, account_.Path(name)) : DiskEvent(c.event, account_.Path(name), account_.Path(moved))));
    const int result = c.event == kDiskEventRenamed  ? task->LocalChangeFileName()
                       : c.event == kDiskEventMoved ? task->LocalMoveFile()
                                                    : task->LocalDeleteFile();
    EXPECT_EQ(1, result);
    EXPECT_TRUE(task->skipped());
    EXPECT_TRUE(remote_.Commands().empty());
    FileRecord record;
    EXPECT_EQ(c.recorded, account_.files()->GetFileRecordByPath(account_.Path(name), record) != FALSE);
  }
}

// Found by a randomised scenario (seed 2): a synced file renamed twice in a row. The first
// rename's new name is gone when its task runs; the server must still take it, or the second
// rename, which starts from it, finds no record and uploads the file as a new one beside the old.
TEST_F(LocalChangesTest, ARenameWhoseNewNameIsAlreadyGoneStillReachesTheServer) {
  Synced(33, L"a.txt", "x");
  FileRecord before;
  ASSERT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(L"a.txt"), before));
  ASSERT_TRUE(MoveFileW(account_.Path(L"a.txt").c_str(), account_.Path(L"c.txt").c_str()));  // a -> b -> c
  std::wstring sent;
  remote_.renameFile = [&](const CRenameFileReq& q, CRenameFileResp& r) {
    if (!q.attributes.empty()) sent = q.attributes[0].value;
    r.file_version = 9;
    return uint8_t(0);
  };
  scoped_refptr<CFileSyncTask> task(
      new CFileSyncTask(DiskEvent(kDiskEventRenamed, account_.Path(L"a.txt"), account_.Path(L"b.txt"))));
  EXPECT_EQ(1, task->LocalChangeFileName());
  EXPECT_EQ(L"b.txt", sent);
  FileRecord after;
  ASSERT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(L"b.txt"), after));
  EXPECT_EQ(9u, after.ullVersion);
  EXPECT_EQ(before.ullLocalMTime, after.ullLocalMTime);
  EXPECT_EQ(before.ullLocalCTime, after.ullLocalCTime);
}

// Found by randomised scenarios: a file renamed, then edited at once (seed 58: the record took the
// edited file's values at the new name, so the edit looked synced and never went up); a file
// edited, then renamed at once (seed 125: the watch's merge kept the rename alone, and the edit
// never went up). The record keeps what was synced, and the new name goes on as modified.
TEST_F(LocalChangesTest, ARenameOrMoveKeepsTheRecordedContentWhenTheFileWasEditedSince) {
  EventLog log;
  TaskMgrForTest manager(&log);
  ASSERT_TRUE(manager.ready());
  SyncedFolder(98, L"sub");
  remote_.renameFile = [](const CRenameFileReq&, CRenameFileResp& r) {
    r.file_version = 9;
    return uint8_t(0);
  };
  remote_.moveFile = [](const CMoveFileReq&, CMoveFileResp& r) {
    r.file_version = 9;
    return uint8_t(0);
  };
  struct Case {
    uint32_t event;
    const wchar_t* to;
  };
  uint32_t id = 60;
  for (const Case& c : {Case{kDiskEventRenamed, L"renamed.txt"}, Case{kDiskEventMoved, L"sub\\moved.txt"}}) {
    SCOPED_TRACE(c.to);
    const std::wstring name = L"e" + std::to_wstring(++id) + L".txt";
    Synced(id, name, "as synced");
    FileRecord before;
    ASSERT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(name), before));
    ASSERT_TRUE(MoveFileW(account_.Path(name).c_str(), account_.Path(c.to).c_str()));
    ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(c.to), "edited after the move"));
    scoped_refptr<CFileSyncTask> task(new CFileSyncTask(DiskEvent(c.event, account_.Path(name), account_.Path(c.to))));
    EXPECT_EQ(1, c.event == kDiskEventRenamed ? task->LocalChangeFileName() : task->LocalMoveFile());
    FileRecord after;
    ASSERT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(c.to), after));
    EXPECT_EQ(9u, after.ullVersion);
    EXPECT_EQ(before.ullLocalMTime, after.ullLocalMTime);
    EXPECT_EQ(before.ullLocalSize, after.ullLocalSize);
    EXPECT_EQ(0, std::memcmp(before.AucMD5, after.AucMD5, sizeof before.AucMD5));
    const std::wstring modified = L"file " + std::to_wstring(kDiskEventModified) + L" " + account_.Path(c.to);
    EXPECT_TRUE(WaitUntil([&] {
      const auto events = log.events();
      return std::find(events.begin(), events.end(), modified) != events.end();
    }));
  }
  // Not edited: nothing more.
  Synced(70, L"plain.txt", "as synced");
  ASSERT_TRUE(MoveFileW(account_.Path(L"plain.txt").c_str(), account_.Path(L"plain2.txt").c_str()));
  scoped_refptr<CFileSyncTask> task(
      new CFileSyncTask(DiskEvent(kDiskEventRenamed, account_.Path(L"plain.txt"), account_.Path(L"plain2.txt"))));
  EXPECT_EQ(1, task->LocalChangeFileName());
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  EXPECT_EQ(2u, log.events().size());
}

// Found by a randomised scenario (seed 1143): a synced file renamed twice in a row (a -> b -> c)
// while the server failed the first rename once. Its re-run went behind the second rename, which
// found no record at b and sent the file up as new under c; the re-run then renamed the server's
// file and its record to b, gone here, and b stayed on the server for good. A rename, move or
// removal of a path that a rename still queued leads to waits for that rename's re-run, and starts
// from the record it leaves; when the rename fails every run, the change goes on as before.
TEST_F(LocalChangesTest, AChangeOfANameAFailedRenameLeadsToWaitsForItsReRun) {
  EventLog log;
  TaskMgrForTest manager(&log);
  ASSERT_TRUE(manager.ready());
  SyncedFolder(97, L"sub");
  // The server's side of the file that each case renames: its name, folder and whether it went,
  // as the requests leave them. The rename to b fails `failures` times first.
  uint32_t id = 80;
  std::wstring a, b, server_name;
  uint32_t server_folder = 1;
  bool server_deleted = false;
  int failures = 0;
  remote_.renameFile = [&](const CRenameFileReq& q, CRenameFileResp& r) {
    if (q.file_id != id || q.file_name != server_name || q.attributes.empty()) {
      r.status = 5;
      return uint8_t(0);
    }
    if (q.attributes[0].value == b && failures > 0) {
      --failures;
      return uint8_t(11);
    }
    server_name = q.attributes[0].value;
    r.file_version = 9;
    return uint8_t(0);
  };
  remote_.moveFile = [&](const CMoveFileReq& q, CMoveFileResp& r) {
    if (q.file_id != id || q.file_name != server_name) {
      r.status = 5;
      return uint8_t(0);
    }
    server_folder = q.dst_par_dir_id;
    r.file_version = 9;
    return uint8_t(0);
  };
  remote_.deleteFile = [&](const CDeleteFileReq& q, CommResp& r) {
    if (q.file_id != id || q.file_name != server_name) {
      r.status = 5;
      return uint8_t(0);
    }
    server_deleted = true;
    return uint8_t(0);
  };
  struct Case {
    const char* what;
    uint32_t second;    // the change of b that follows the rename a -> b
    const wchar_t* to;  // where it takes the file, the case's number before ".txt" (none for a removal)
    int failures;       // of the rename a -> b; 3 fail every run
  };
  const Case cases[] = {
      {"renamed on", kDiskEventRenamed, L"c.txt", 1},
      {"moved on", kDiskEventMoved, L"sub\\c.txt", 1},
      {"deleted", kDiskEventRemoved, nullptr, 1},
      {"renamed on, the first rename failing every run", kDiskEventRenamed, L"c.txt", 3},
      {"deleted, the first rename failing every run", kDiskEventRemoved, nullptr, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring tag = std::to_wstring(++id);
    a = L"a" + tag + L".txt";
    b = L"b" + tag + L".txt";
    std::wstring to = c.to ? c.to : L"";
    if (c.to) to.insert(to.size() - 4, tag);
    server_name = a;
    server_folder = 1;
    server_deleted = false;
    failures = c.failures;
    Synced(id, a, "as synced");
    if (c.to) {
      ASSERT_TRUE(MoveFileW(account_.Path(a).c_str(), account_.Path(to).c_str()));
    } else {
      ASSERT_TRUE(DeleteFileW(account_.Path(a).c_str()));
    }
    const size_t events_before = log.events().size();
    manager.PushTogether(
        {new CFileSyncTask(DiskEvent(kDiskEventRenamed, account_.Path(a), account_.Path(b))),
         new CFileSyncTask(c.to ? DiskEvent(c.second, account_.Path(b), account_.Path(to))
                                : DiskEvent(c.second, account_.Path(b)))});
    ASSERT_TRUE(manager.Settle());
    std::vector<std::wstring> added;
    const std::vector<std::wstring> events = log.events();
    for (size_t i = events_before; i < events.size(); ++i) {
      if (events[i].rfind(L"file 1 ", 0) == 0) added.push_back(events[i]);
    }
    FileRecord record;
    if (c.failures == 3) {
      // The rename never reached the server: its record stays at a (the folder's next comparison
      // sends that removal), and a file renamed on goes up as new.
      EXPECT_EQ(a, server_name);
      EXPECT_FALSE(server_deleted);
      EXPECT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(a), record));
      EXPECT_EQ(c.to ? std::vector<std::wstring>{L"file 1 " + account_.Path(to)} : std::vector<std::wstring>(), added);
      continue;
    }
    EXPECT_TRUE(added.empty()) << "nothing goes up as new";
    EXPECT_FALSE(account_.files()->GetFileRecordByPath(account_.Path(b), record)) << "no record of the gone name";
    EXPECT_EQ(!c.to, server_deleted);
    if (!c.to) continue;
    if (!account_.files()->GetFileRecordByPath(account_.Path(to), record)) {
      ADD_FAILURE() << "no record where the file is";
      continue;
    }
    EXPECT_EQ(id, ServerId(record.ucID));
    // A move under a new name is a move, then a rename there.
    const std::wstring name = FilePath(to).BaseName().value();
    EXPECT_EQ(name, server_name);
    EXPECT_EQ(name, record.strServerName);
    EXPECT_EQ(c.second == kDiskEventMoved ? 97u : 1u, server_folder);
  }
}

// An edit of the new name of a rename whose request failed once: the edit waits for the rename's
// re-run and goes up as an edit of the server's file (its id), never as a new file beside it.
TEST_F(LocalChangesTest, AnEditOfTheNameAFailedRenameLeadsToIsAnEditOfThatFile) {
  EventLog log;
  TaskMgrForTest manager(&log);
  ASSERT_TRUE(manager.ready());
  CurrentLogin::GetInstance()->SetSpace(10ull << 30, 0);
  int failures = 1;
  std::mutex sent_lock;
  std::vector<uint32_t> uploaded_ids;
  remote_.renameFile = [&](const CRenameFileReq&, CRenameFileResp& r) {
    if (failures > 0) {
      --failures;
      return uint8_t(11);
    }
    r.file_version = 9;
    return uint8_t(0);
  };
  remote_.upload = [&](const CUpLoadReq& q, CUpLoadResult& r) {
    std::lock_guard<std::mutex> hold(sent_lock);
    uploaded_ids.push_back(q.file_id);
    r.status = ERR_EXCEED_MAXIMUM_USABLE_SPACE;
    return uint8_t(0);
  };
  Synced(88, L"a88.txt", "as synced");
  ASSERT_TRUE(MoveFileW(account_.Path(L"a88.txt").c_str(), account_.Path(L"b88.txt").c_str()));
  EditLater(L"b88.txt", "edited after the rename");
  manager.Push(new CFileSyncTask(DiskEvent(kDiskEventRenamed, account_.Path(L"a88.txt"), account_.Path(L"b88.txt"))));
  manager.Push(new CFileSyncTask(DiskEvent(kDiskEventModified, account_.Path(L"b88.txt"))));
  ASSERT_TRUE(manager.Settle());
  FileRecord record;
  ASSERT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(L"b88.txt"), record));
  EXPECT_EQ(88u, ServerId(record.ucID));
  std::lock_guard<std::mutex> hold(sent_lock);
  ASSERT_FALSE(uploaded_ids.empty());
  for (uint32_t sent : uploaded_ids) EXPECT_EQ(88u, sent) << "sent up as a new file";
}

// A comparison that looked while a rename was under way reports the old name removed (the file was
// in neither folder when each was listed, or it was edited at its new name). A removal of the old
// name of a rename still queued, or failed and run again, never deletes the server's file: the
// rename takes it to its new name, id kept.
TEST_F(LocalChangesTest, ARemovalOfTheOldNameOfAQueuedRenameIsDropped) {
  EventLog log;
  TaskMgrForTest manager(&log);
  ASSERT_TRUE(manager.ready());
  SyncedFolder(96, L"sub");
  int failures = 0;
  bool deleted = false;
  // The removal, when it comes while the rename's or move's request is under way.
  scoped_refptr<CSyncTask> removal;
  const auto request = [&]() -> uint8_t {
    if (removal) {
      manager.Push(removal.get());
      removal = nullptr;
    }
    if (failures > 0) {
      --failures;
      return 11;
    }
    return 0;
  };
  remote_.renameFile = [&](const CRenameFileReq&, CRenameFileResp& r) {
    r.file_version = 9;
    return request();
  };
  remote_.moveFile = [&](const CMoveFileReq&, CMoveFileResp& r) {
    r.file_version = 9;
    return request();
  };
  remote_.deleteFile = [&](const CDeleteFileReq&, CommResp&) {
    deleted = true;
    return uint8_t(0);
  };
  struct Case {
    const char* what;
    uint32_t event;
    const wchar_t* from;
    const wchar_t* to;
    int failures;
    bool duringTheRequest;  // else queued with it, before it runs
  };
  const Case cases[] = {
      {"renamed", kDiskEventRenamed, L"r1.txt", L"r1b.txt", 0, false},
      {"renamed, the rename failing once", kDiskEventRenamed, L"r2.txt", L"r2b.txt", 1, false},
      {"moved, the move failing once", kDiskEventMoved, L"m3.txt", L"sub\\m3.txt", 1, false},
      {"renamed, the removal during the failing rename", kDiskEventRenamed, L"r4.txt", L"r4b.txt", 1, true},
      {"moved, the removal during the failing move", kDiskEventMoved, L"m5.txt", L"sub\\m5.txt", 1, true},
  };
  uint32_t id = 110;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Synced(++id, c.from, "as synced");
    ASSERT_TRUE(MoveFileW(account_.Path(c.from).c_str(), account_.Path(c.to).c_str()));
    failures = c.failures;
    deleted = false;
    scoped_refptr<CSyncTask> moves(new CFileSyncTask(DiskEvent(c.event, account_.Path(c.from), account_.Path(c.to))));
    scoped_refptr<CSyncTask> removes(new CFileSyncTask(DiskEvent(kDiskEventRemoved, account_.Path(c.from))));
    if (c.duringTheRequest) {
      removal = removes;
      manager.Push(moves.get());
    } else {
      manager.PushTogether({moves, removes});
    }
    ASSERT_TRUE(manager.Settle());
    EXPECT_FALSE(deleted);
    FileRecord record;
    ASSERT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(c.to), record));
    EXPECT_EQ(id, ServerId(record.ucID));
    EXPECT_EQ(9u, record.ullVersion);
  }
}

TEST_F(LocalChangesTest, VersionsAboveFourBillionAreSentWhole) {
  const auto synced_at_a_high_version = [this] {
    Synced(31, L"v.txt", "x");
    FileRecord record;
    ASSERT_TRUE(account_.files()->GetFileRecordByPath(account_.Path(L"v.txt"), record));
    record.ullVersion = 0x100000005ull;
    ASSERT_TRUE(account_.files()->SetFileRecord(record, kFileVersion));
  };
  synced_at_a_high_version();
  SyncedFolder(99, L"sub");
  uint64_t deleted = 0, moved = 0, renamed = 0;
  remote_.deleteFile = [&](const CDeleteFileReq& q, CommResp&) {
    deleted = q.file_version;
    return uint8_t(0);
  };
  remote_.moveFile = [&](const CMoveFileReq& q, CMoveFileResp& r) {
    moved = q.file_version;
    r.status = 20;
    return uint8_t(0);
  };
  remote_.renameFile = [&](const CRenameFileReq& q, CRenameFileResp& r) {
    renamed = q.file_version;
    r.status = 5;
    return uint8_t(0);
  };
  ASSERT_TRUE(MoveFileW(account_.Path(L"v.txt").c_str(), account_.Path(L"sub\\v.txt").c_str()));
  ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(L"w.txt"), "x"));
  scoped_refptr<CFileSyncTask> move(
      new CFileSyncTask(DiskEvent(kDiskEventMoved, account_.Path(L"v.txt"), account_.Path(L"sub\\v.txt"))));
  EXPECT_EQ(1, move->LocalMoveFile());  // a conflict: the moved file took a conflict name
  EXPECT_TRUE(Exists(L"sub\\v(冲突).txt"));
  synced_at_a_high_version();  // the conflict took the record away; the server's copy comes back
  ASSERT_TRUE(DeleteFileW(account_.Path(L"v.txt").c_str()));  // and is renamed away again
  scoped_refptr<CFileSyncTask> rename(
      new CFileSyncTask(DiskEvent(kDiskEventRenamed, account_.Path(L"v.txt"), account_.Path(L"w.txt"))));
  EXPECT_EQ(0, rename->LocalChangeFileName());
  scoped_refptr<CFileSyncTask> remove(new CFileSyncTask(DiskEvent(kDiskEventRemoved, account_.Path(L"v.txt"))));
  EXPECT_EQ(1, remove->LocalDeleteFile());
  EXPECT_EQ(0x100000005ull, deleted);
  EXPECT_EQ(0x100000005ull, moved);
  EXPECT_EQ(0x100000005ull, renamed);
}

}  // namespace file_download_road_test
}  // namespace
