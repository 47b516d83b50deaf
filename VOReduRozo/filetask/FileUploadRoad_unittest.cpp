#include "VOReduRozo/filetask/CFileSyncTask.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Util/CoreLog.h"
#include "Util/Digest.h"
#include "Util/FileHash.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/Thread.h"
#include "VOReduRozo/tasks/CTaskMgrProxy.h"
#include "VOReduRozo/DBHelper/ITransferRecords.h"
#include "VOReduRozo/filetask/RemovedServerCopies.h"
#include "VOReduRozo/engine/ServerIds.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "VOReduRozo/testing/EngineTestSupport.h"
#include "VOReduRozo/testing/EventLog.h"
#include "VOReduRozo/testing/FakeRemote.h"
#include "VOReduRozo/testing/FolderTestTree.h"
#include "VOReduRozo/testing/ScriptedTransfer.h"
#include "VOReduRozo/testing/TaskMgrForTest.h"
#include "services/identity/MachineProbe.h"
#include "services/report/ReportMgr.h"
#include "services/report/testing/FakeReportLibrary.h"
#include "services/report/testing/ReportTestEnvironment.h"

namespace {
namespace file_upload_road_test {

using namespace DiskNetWork;
using ::FilePath;

const uint8_t kUploadKey[] = {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89};

class UploadRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(netThread_.Start());
    SetEngineRemoteInterface(&remote_);
    SetEngineTransferMgr(&transfer_);
    CurrentLogin::GetInstance()->SetSpace(10ull << 30, 0);
    remote_.upload = [](const CUpLoadReq&, CUpLoadResult& r) {
      r.file_id = 100;
      r.dov_key = L"DOV-1";
      std::memcpy(r.upload_key, kUploadKey, sizeof(kUploadKey));
      r.upload_key_length = sizeof(kUploadKey);
      r.upload_server_port = 8080;
      r.upload_server_addr = L"127.0.0.1";
      return uint8_t(0);
    };
    remote_.contUpload = [](const CUpLoadContReq&, CContUpLoadResp& r) {
      std::memcpy(r.upload_key, kUploadKey, sizeof(kUploadKey));
      r.upload_key_length = sizeof(kUploadKey);
      r.upload_server_port = 8080;
      r.upload_server_addr = L"127.0.0.1";
      return uint8_t(0);
    };
    remote_.commit = [this](const CUpLoadCommitReq& q, CUpLoadCommitResp& r) {
      commits_.push_back(q);
      r.file_id = q.file_id ? q.file_id : 100;
      r.file_version = q.file_version + 5;
      r.par_dir_version = 9;
      return uint8_t(0);
    };
  }
  void TearDown() override {
    transfer_.Join();
    netThread_.Stop();
    SetEngineRemoteInterface(nullptr);
    SetEngineTransferMgr(nullptr);
  }

  // Runs the upload road of a new task for `path` on this thread; the task's flags are read
  // through `inspect` before it goes.
  int Add(const std::wstring& path, uint32_t creation,
          const std::function<void(CFileSyncTask&)>& inspect = nullptr) {
    scoped_refptr<CFileSyncTask> task(
        new CFileSyncTask(DiskEvent(creation ? kDiskEventAdded : kDiskEventModified, path)));
    const int result = task->LocalAddFile(creation);
    if (inspect) inspect(*task);
    return result;
  }

  std::wstring Write(const std::wstring& relative, const std::string& text) {
    const std::wstring path = account_.Path(relative);
    EXPECT_TRUE(ScopedTempDir::WriteText(path, text));
    return path;
  }

  std::wstring WriteSized(const std::wstring& relative, uint64_t size) {
    const std::wstring path = account_.Path(relative);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    CloseHandle(file);
    return path;
  }

  FileRecord Record(const std::wstring& path) {
    FileRecord record;
    EXPECT_TRUE(account_.files()->GetFileRecordByPath(path, record)) << "no record";
    return record;
  }

  static uint64_t WriteTimeOf(const std::wstring& path) {
    uint64_t write = 0;
    EXPECT_TRUE(GetFileTimes(FilePath(path), nullptr, nullptr, &write));
    return write;
  }

  static void SetWriteTime(const std::wstring& path, uint64_t time) {
    const FILETIME value{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, file);
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &value));
    CloseHandle(file);
  }

  static std::string Md5Of(const std::string& text) {
    uint8_t md5[16];
    ComputeMd5(text.data(), text.size(), md5);
    return std::string(reinterpret_cast<char*>(md5), 16);
  }

  TestAccount account_;
  TestSyncThread syncThread_;
  CZRThread netThread_{"LUMO_NET_THREAD", LUMO_NET_THREAD, CZRMessageLoop::kKindUI};
  FakeRemote remote_;
  ScriptedTransfer transfer_;
  std::vector<CUpLoadCommitReq> commits_;
};

TEST_F(UploadRoadTest, NewFileIsUploadedCommittedAndRecordedWithWhatWasSent) {
  const std::wstring path = Write(L"a.txt", "hello");
  ASSERT_EQ(1, Add(path, 1));
  EXPECT_EQ((std::vector<int>{168, 138}), remote_.Commands());
  ASSERT_EQ(1u, transfer_.Uploads().size());
  const auto upload = transfer_.Uploads()[0];
  EXPECT_EQ(L"127.0.0.1", upload.data.serverAddress);
  EXPECT_EQ(8080u, upload.data.serverPort);
  EXPECT_EQ(L"ABCDEF0123456789", upload.data.uploadKeyHex);
  EXPECT_EQ(L"DOV-1", upload.data.dovKey);
  EXPECT_EQ(40u, upload.data.sha1Hex.size());
  EXPECT_EQ(5u, upload.size);
  ASSERT_EQ(1u, commits_.size());
  EXPECT_EQ(L"DOV-1", commits_[0].dov_key);
  EXPECT_EQ(L"a.txt", commits_[0].file_name);
  EXPECT_EQ(1u, commits_[0].parent_id);
  const FileRecord record = Record(path);
  EXPECT_EQ(100u, ServerId(record.ucID));
  EXPECT_EQ(5u, record.ullVersion);
  EXPECT_EQ(5u, record.ullLocalSize);
  EXPECT_EQ(Md5Of("hello"), std::string(reinterpret_cast<const char*>(record.AucMD5), 16));
  EXPECT_EQ(9u, Record(account_.root()).ullVersion);  // the folder took the reply's version
  UploadFileRecord none;
  EXPECT_FALSE(account_.files() && GetMainDatabase()->GetUploadFileInfo()->GetUploadFileRecord(path, none));
  EXPECT_FALSE(PathExists(FilePath(SyncCacheNameFor(SyncCacheFolderOf(account_.root()), path))));
}

// The process's report manager started on a library that records what it is handed, with the
// program's reports switched on; stopped again at the end.
class ScopedUploadReports {
 public:
  ScopedUploadReports() {
    environment_.Configure(&CReportMgr::Instance());
    CReportMgr::Instance().InitWithExports(library_.exports());
    CReportMgr::Instance().CollectMachineInfo();
  }
  ~ScopedUploadReports() {
    CReportMgr::Instance().Shutdown();
    CReportMgr::Instance().SetMachineProbeForTesting(&SystemMachineProbe());
  }
  // The data parts of the sync statistics reports, in the order they were sent.
  std::vector<std::vector<uint8_t>> SyncStatRecords() const {
    std::vector<std::vector<uint8_t>> records;
    bool sync_stat = false;
    for (const FakeReportLibrary::Call& call : library_.calls) {
      if (call.what == "SetHeader") {
        ReportPacketHeader header;
        std::memcpy(&header, call.bytes.data(), sizeof header);
        sync_stat = header.packet_id == kSyncStatReportId;
      }
      if (call.what == "AddDataPart" && sync_stat) records.push_back(call.bytes);
    }
    return records;
  }

 private:
  ReportTestEnvironment environment_;
  FakeReportLibrary library_;
};

uint64_t BigEndianAt(const std::vector<uint8_t>& bytes, size_t offset, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = (value << 8) | bytes.at(offset + i);
  return value;
}

TEST_F(UploadRoadTest, EachTransferStepSendsTheSyncStatistics) {
  ScopedUploadReports reports;
  ASSERT_EQ(1, Add(Write(L"a.txt", "hello"), 1));
  ASSERT_EQ(1, Add(Write(L"empty.txt", ""), 1));  // committed without a transfer: no report
  transfer_.refuseStart = true;
  ASSERT_NE(1, Add(Write(L"b.txt", "refused"), 0));

  const auto records = reports.SyncStatRecords();
  ASSERT_EQ(2u, records.size());
  const struct {
    uint64_t size;
    uint32_t event_type, result;
  } expected[] = {{5, kDiskEventAdded, 6}, {7, kDiskEventModified, 1}};
  for (size_t i = 0; i < 2; ++i) {
    const std::vector<uint8_t>& record = records[i];
    ASSERT_EQ(8u + 3 * 4 + 1 + 3 * 4 + 1 + 6 * 4, record.size());
    EXPECT_EQ(expected[i].size, BigEndianAt(record, 0, 8)) << i;
    EXPECT_EQ(expected[i].event_type, BigEndianAt(record, 8, 4)) << i;
    EXPECT_EQ(uint64_t(kTaskKindFile), BigEndianAt(record, 12, 4)) << i;
    EXPECT_EQ(expected[i].result, BigEndianAt(record, 16, 4)) << i << ": the transfer's result";
    EXPECT_EQ(1u, record[20]) << i << ": the transfer was started";
  }
}

TEST_F(UploadRoadTest, PathLengthLimit) {
  for (size_t length : {size_t(254), size_t(255)}) {
    const std::wstring prefix = account_.root() + L"\\";
    ASSERT_LT(prefix.size(), length);
    const std::wstring path = prefix + std::wstring(length - prefix.size(), L'n');
    ASSERT_TRUE(ScopedTempDir::WriteText(path, "x"));
    LONG budget = -1;
    const int result = Add(path, 1, [&](CFileSyncTask& t) { budget = t.retryBudget(); });
    if (length == 254) {
      EXPECT_EQ(1, result);
      EXPECT_EQ(2, budget);
    } else {
      EXPECT_EQ(0, result);
      EXPECT_EQ(0, budget);
    }
  }
}

TEST_F(UploadRoadTest, EmptyFileIsCommittedWithoutATransfer) {
  const std::wstring path = Write(L"empty.txt", "");
  ASSERT_EQ(1, Add(path, 1));
  EXPECT_TRUE(transfer_.Uploads().empty());
  ASSERT_EQ(1u, commits_.size());
  EXPECT_EQ(L"", commits_[0].dov_key);
  EXPECT_EQ(0u, commits_[0].file_size);
}

// Up to 1 MiB a file goes up from memory, read once, with no copy in the cache folder; below
// 32 MiB from a copy there; larger ones from their own path.
TEST_F(UploadRoadTest, SmallFilesGoFromMemoryMiddleOnesFromTheCacheCopyLargeOnesFromTheirPath) {
  const std::wstring cache = SyncCacheFolderOf(account_.root());
  const std::string content = "small, and sent as it was read";
  const std::wstring tiny = Write(L"tiny.txt", content);
  const std::wstring small = WriteSized(L"small.bin", 1ull << 20);
  const std::wstring middle = WriteSized(L"middle.bin", (1ull << 20) + 1);
  const std::wstring middle2 = WriteSized(L"middle2.bin", (32ull << 20) - 1);
  const std::wstring large = WriteSized(L"large.bin", 32ull << 20);
  ASSERT_EQ(1, Add(tiny, 1));
  ASSERT_EQ(1, Add(small, 1));
  EXPECT_FALSE(PathExists(FilePath(cache)));  // no copy was ever made for them
  for (const std::wstring& path : {middle, middle2, large}) ASSERT_EQ(1, Add(path, 1));
  const auto uploads = transfer_.Uploads();
  ASSERT_EQ(5u, uploads.size());
  EXPECT_TRUE(uploads[0].fromMemory);
  EXPECT_EQ(content, uploads[0].body);
  EXPECT_EQ(content.size(), uploads[0].size);
  EXPECT_TRUE(uploads[1].fromMemory);
  EXPECT_EQ(std::string(1u << 20, '\0'), uploads[1].body);
  for (size_t i : {0, 1}) {
    EXPECT_EQ(L"", uploads[i].data.localPath) << i;
    uint8_t sha1[20];
    ComputeSha1(uploads[i].body.data(), uploads[i].body.size(), sha1);
    EXPECT_EQ(BytesToHexW(sha1, 20), uploads[i].data.sha1Hex) << i << ": the digest of the bytes sent";
  }
  EXPECT_FALSE(uploads[2].fromMemory);
  EXPECT_EQ(SyncCacheNameFor(cache, middle), uploads[2].data.localPath);
  EXPECT_EQ(SyncCacheNameFor(cache, middle2), uploads[3].data.localPath);
  EXPECT_EQ(large, uploads[4].data.localPath);
  EXPECT_FALSE(uploads[4].fromMemory);
  EXPECT_FALSE(PathExists(FilePath(uploads[2].data.localPath)));  // the copy lives for one run
  EXPECT_NE(0u, GetFileAttributesW(cache.c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(UploadRoadTest, UnchangedFileIsAReentryAndSendsNothing) {
  const std::wstring path = Write(L"a.txt", "hello");
  ASSERT_EQ(1, Add(path, 1));
  const size_t before = remote_.Commands().size();
  bool skipped = false;
  EXPECT_EQ(1, Add(path, 0, [&](CFileSyncTask& t) { skipped = t.skipped(); }));
  EXPECT_TRUE(skipped);
  EXPECT_EQ(before, remote_.Commands().size());
}

TEST_F(UploadRoadTest, VanishedFileIsSkipped) {
  bool skipped = false;
  EXPECT_EQ(1, Add(account_.Path(L"gone.txt"), 1, [&](CFileSyncTask& t) { skipped = t.skipped(); }));
  EXPECT_TRUE(skipped);
  EXPECT_TRUE(remote_.Commands().empty());
}

TEST_F(UploadRoadTest, SpaceChecks) {
  struct Case {
    uint64_t total, used;
    uint64_t recorded;  // 0: a new file
    uint64_t size;
    bool refused;
    // The engine removed the server copy of the path (a safe save cut apart): the refusal is no
    // final one, the run fails and the file is tried again.
    bool serverCopyRemoved = false;
  } cases[] = {
      {100, 90, 0, 11, true},   // a new file larger than what is free
      {100, 90, 0, 10, false},  // exactly what is free
      {100, 90, 50, 60, false}, // a known file growing by what is free
      {100, 90, 50, 61, true},
      {100, 120, 0, 1, true},   // used above total: nothing fits, no wrap-around
      {100, 120, 50, 40, true},
      {100, 90, 0, 11, false, true},
      {100, 90, 50, 61, false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::wstring path = WriteSized(L"f" + std::to_wstring(n++) + L".bin", c.size);
    if (c.recorded) {
      FileRecord record;
      SetServerId(record.ucID, 500 + n);
      record.ucParentID[0] = 1;
      record.strLocalPath = path;
      record.ullLocalSize = c.recorded;
      record.ullLocalMTime = 1;  // differs from the disk: not a reentry
      ASSERT_TRUE(account_.files()->AddFileRecordAsGiven(record));
    }
    CurrentLogin::GetInstance()->SetSpace(c.total, c.used);
    if (c.serverCopyRemoved) NoteServerCopyRemoved(path);
    bool noSpace = false;
    const int result = Add(path, 1, [&](CFileSyncTask& t) { noSpace = t.outOfSpace(); });
    EXPECT_EQ(c.refused, noSpace) << n;
    EXPECT_EQ(c.refused || c.serverCopyRemoved ? 0 : 1, result) << n;
  }
  ForgetRemovedServerCopies();
}

struct StatusCase {
  int request;  // 168, 170 or 138
  uint8_t net;
  uint16_t status;
  int result;
  bool conflictRenamed;
  bool noSpace;
  bool transferred;
};

TEST_F(UploadRoadTest, EveryStatusOfTheThreeRequests) {
  const StatusCase cases[] = {
      {168, 0, 20, 1, true, false, false},   {168, 0, 212, 1, true, false, false},
      {168, 0, 33, 1, false, false, false},  {168, 0, 218, 0, false, true, false},
      {168, 0, 213, 0, false, false, false}, {168, 3, 0, 0, false, false, false},
      {170, 0, 20, 1, true, false, false},   {170, 0, 212, 1, true, false, false},
      {170, 0, 26, 1, false, false, false},  {170, 0, 218, 0, false, true, false},
      {170, 0, 217, 0, false, false, false}, {170, 3, 0, 0, false, false, false},
      {170, 0, 0, 1, false, false, true},    {138, 0, 20, 1, true, false, true},
      {138, 0, 212, 1, true, false, true},   {138, 0, 217, 1, true, false, true},
      {138, 0, 218, 0, false, true, true},   {138, 0, 211, 0, false, false, true},
      {138, 7, 0, 0, false, false, true},
  };
  int n = 0;
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.request << " net " << int(c.net) << " status " << c.status);
    const std::wstring name = L"s" + std::to_wstring(n++) + L".txt";
    const std::wstring path = Write(name, "content " + std::to_string(n));
    IUploadFileInfo* uploads = GetMainDatabase()->GetUploadFileInfo();
    if (c.request == 170) {
      // A stored interrupted upload of this very content makes the road resume.
      uint8_t md5[16], sha1[20];
      uint64_t size = 0;
      ASSERT_TRUE(FileHash(path, &size, md5, sha1));
      UploadFileRecord stored;
      stored.strLocalPath = path;
      stored.ucParentID[0] = 1;
      std::memcpy(stored.AucMD5, md5, 16);
      std::memcpy(stored.ucSHA, sha1, 20);
      stored.ullLocalSize = size;
      stored.strDOVID = L"DOV-OLD";
      ASSERT_TRUE(uploads->AddUploadFileRecord(stored));
    }
    FakeRemote remote;
    remote.upload = remote_.upload;
    remote.contUpload = remote_.contUpload;
    remote.commit = remote_.commit;
    auto override_status = [&c](uint8_t& net, uint16_t& status) {
      net = c.net;
      status = c.status;
    };
    if (c.request == 168) {
      remote.upload = [&](const CUpLoadReq& q, CUpLoadResult& r) {
        remote_.upload(q, r);
        uint8_t net;
        override_status(net, r.status);
        return net;
      };
    } else if (c.request == 170) {
      remote.contUpload = [&](const CUpLoadContReq& q, CContUpLoadResp& r) {
        remote_.contUpload(q, r);
        uint8_t net;
        override_status(net, r.status);
        return net;
      };
    } else {
      remote.commit = [&](const CUpLoadCommitReq& q, CUpLoadCommitResp& r) {
        remote_.commit(q, r);
        uint8_t net;
        override_status(net, r.status);
        return net;
      };
    }
    SetEngineRemoteInterface(&remote);
    const size_t uploadsBefore = transfer_.Uploads().size();
    bool noSpace = false;
    EXPECT_EQ(c.result, Add(path, 1, [&](CFileSyncTask& t) { noSpace = t.outOfSpace(); }));
    transfer_.Join();
    EXPECT_EQ(c.noSpace, noSpace);
    EXPECT_EQ(c.transferred, transfer_.Uploads().size() > uploadsBefore);
    const std::wstring conflict = CSyncTask::ConflictName(path, 1);
    EXPECT_EQ(c.conflictRenamed, PathExists(FilePath(conflict)));
    EXPECT_EQ(!c.conflictRenamed, PathExists(FilePath(path)));
    // No run leaves its cache copy behind.
    EXPECT_FALSE(PathExists(FilePath(SyncCacheNameFor(SyncCacheFolderOf(account_.root()), path))));
    if (c.request == 168 && c.status == 33) {
      EXPECT_EQ(100u, ServerId(Record(path).ucID));
      EXPECT_EQ((std::vector<int>{168}), remote.Commands());
    }
    if (c.request == 170 && c.status == 26) {
      EXPECT_EQ((std::vector<int>{170, 138}), remote.Commands());
    }
    SetEngineRemoteInterface(&remote_);
  }
}

// A conflict answer moves a file aside once. A file without a record that has a conflict name
// already (the engine's own copy, sent up as new) keeps it and its run fails, so it goes up again
// (found by a randomised scenario, seed 762: three answers in a row gave the user's edit the name
// "notes4(冲突)(冲突)(冲突).txt", one mark per answer).
TEST_F(UploadRoadTest, AConflictAnswerMovesAFileAsideOnlyOnce) {
  struct Case {
    const wchar_t* name;
    bool synced;
    int request;  // 168 or 138
    uint16_t status;
    int result;
    const wchar_t* after;  // where the content is then
  } cases[] = {
      {L"new.txt", false, 138, 20, 1, L"new(冲突).txt"},
      {L"copy(冲突).txt", false, 138, 20, 0, L"copy(冲突).txt"},
      {L"copy(冲突7).txt", false, 168, 212, 0, L"copy(冲突7).txt"},
      {L"README(冲突)", false, 138, 217, 0, L"README(冲突)"},
      {L"mark(冲突)inside.txt", false, 138, 20, 1, L"mark(冲突)inside(冲突).txt"},
      {L"synced(冲突).txt", true, 138, 20, 1, L"synced(冲突)(冲突).txt"},
  };
  uint32_t id = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << id - 300);
    const std::wstring path = Write(c.name, "edited here");
    if (c.synced) {
      FileRecord record;
      SetServerId(record.ucID, id);
      record.ucParentID[0] = 1;
      record.strLocalPath = path;
      record.strServerName = c.name;
      record.ullVersion = 4;
      ASSERT_TRUE(account_.files()->AddFileRecordAsGiven(record));
    }
    ++id;
    FakeRemote remote;
    remote.upload = [&](const CUpLoadReq& q, CUpLoadResult& r) {
      const uint8_t net = remote_.upload(q, r);
      if (c.request == 168) r.status = c.status;
      return net;
    };
    remote.commit = [&](const CUpLoadCommitReq& q, CUpLoadCommitResp& r) {
      const uint8_t net = remote_.commit(q, r);
      r.status = c.status;
      return net;
    };
    SetEngineRemoteInterface(&remote);
    EXPECT_EQ(c.result, Add(path, c.synced ? 0 : 1));
    transfer_.Join();
    SetEngineRemoteInterface(&remote_);
    const std::wstring after = account_.Path(c.after);
    EXPECT_EQ("edited here", ScopedTempDir::ReadText(after));
    if (after != path) {
      EXPECT_FALSE(PathExists(FilePath(path)));
    }
    FileRecord none;
    EXPECT_FALSE(account_.files()->GetFileRecordByPath(path, none));
  }
}

// A commit whose reply was lost or could not be read may have been done: the folder is left to
// be listed again (version 0), where a refusal leaves it as it was.
TEST_F(UploadRoadTest, ACommitWithoutAnAnswerLeavesTheFolderToBeListedAgain) {
  struct Case {
    const char* what;
    uint8_t net;
    uint16_t status;
    uint64_t folderVersion;
  };
  const Case cases[] = {{"refused", 0, 211, 7}, {"reply lost", 7, 0, 0}, {"reply unreadable", 4, 0, 0}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileRecord root = Record(account_.root());
    root.ullVersion = 7;
    ASSERT_TRUE(account_.files()->SetFileRecordAsGiven(root, kFileVersion));
    FakeRemote remote;
    remote.upload = remote_.upload;
    remote.commit = [&](const CUpLoadCommitReq&, CUpLoadCommitResp& r) {
      r.status = c.status;
      return c.net;
    };
    SetEngineRemoteInterface(&remote);
    EXPECT_EQ(0, Add(Write(L"c" + std::to_wstring(n++) + L".txt", "content"), 1));
    transfer_.Join();
    EXPECT_EQ(c.folderVersion, Record(account_.root()).ullVersion);
    SetEngineRemoteInterface(&remote_);
  }
}

TEST_F(UploadRoadTest, CancelledTransferKeepsItsRecordAndALaterRunResumes) {
  const std::wstring path = Write(L"big.txt", std::string(1000, 'x'));
  CFileSyncTask* running = nullptr;
  transfer_.uploadOutcome = [&](const ScriptedTransfer::Upload& upload, CFileUploadCallback* cb) {
    cb->OnUploadProgress(upload.size, 400, 10);
    running->Cancel();
    return 6;  // even a successful end counts as cancelled
  };
  scoped_refptr<CFileSyncTask> task(new CFileSyncTask(DiskEvent(kDiskEventAdded, path)));
  running = task.get();
  core_log::ScopedLogCapture log;
  EXPECT_EQ(0, task->LocalAddFile(1));
  transfer_.Join();
  EXPECT_TRUE(log.Contains("Upload Cancelled"));
  UploadFileRecord kept;
  ASSERT_TRUE(GetMainDatabase()->GetUploadFileInfo()->GetUploadFileRecord(path, kept));
  EXPECT_EQ(400u, kept.ullHaveUploadedSize);
  EXPECT_EQ(L"DOV-1", kept.strDOVID);
  EXPECT_TRUE(commits_.empty());

  transfer_.uploadOutcome = nullptr;
  std::wstring resumedDov;
  remote_.contUpload = [&, inner = remote_.contUpload](const CUpLoadContReq& q, CContUpLoadResp& r) {
    resumedDov = q.dov_key;
    return inner(q, r);
  };
  ASSERT_EQ(1, Add(path, 1));
  EXPECT_EQ(L"DOV-1", resumedDov);
  EXPECT_EQ((std::vector<int>{168, 170, 138}), remote_.Commands());
  // The continued transfer starts as a resume: the engine asks the server where to go on from.
  const auto uploads = transfer_.Uploads();
  ASSERT_EQ(2u, uploads.size());
  EXPECT_FALSE(uploads[0].resumed);
  EXPECT_TRUE(uploads[1].resumed);
  EXPECT_EQ(L"DOV-1", uploads[1].data.dovKey);
  EXPECT_FALSE(GetMainDatabase()->GetUploadFileInfo()->GetUploadFileRecord(path, kept));
}

// A pause whose stop came after the upload had ended: the body went on and committed, so the
// continue has nothing to resume. A resume then would send the file once more, unwatched, and
// its end would call into whatever the task did next.
TEST_F(UploadRoadTest, ContinueResumesOnlyATransferTheBodyWaitsFor) {
  const std::wstring path = Write(L"paused.txt", std::string(1000, 'p'));
  scoped_refptr<CFileSyncTask> task(new CFileSyncTask(DiskEvent(kDiskEventAdded, path)));
  transfer_.uploadOutcome = [&](const ScriptedTransfer::Upload&, CFileUploadCallback*) {
    task->Pause();
    EXPECT_TRUE(DrainEngineThread(LUMO_NET_THREAD));  // the pause step stopped the upload
    return 6;                                          // whose end was on its way already
  };
  ASSERT_EQ(1, task->LocalAddFile(1));
  EXPECT_EQ(1, transfer_.stops() > 0 ? 1 : 0);
  task->Continue();
  ASSERT_TRUE(DrainEngineThread(LUMO_NET_THREAD));
  transfer_.Join();
  EXPECT_EQ(1u, transfer_.Uploads().size());
  EXPECT_EQ(1u, commits_.size());
}

// An edit that lands after the road read the file goes up in the next run, whatever its
// last-write time says: a write in progress keeps the time it set when it began, so the edited
// file can show the very time recorded from the bytes read before.
TEST_F(UploadRoadTest, FileEditedDuringItsUploadIsUploadedAgain) {
  struct Case {
    const char* what;
    const char* edit;
    bool keepWriteTime;
  } cases[] = {
      {"a later write time", "second, longer", false},
      {"the same write time, longer", "second, longer", true},
      {"the same write time and size", "FIRST", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring path = Write(L"doc" + std::to_wstring(n++) + L".txt", "first");
    const uint64_t firstWrite = WriteTimeOf(path);
    std::string sent;
    transfer_.uploadOutcome = [&](const ScriptedTransfer::Upload& upload, CFileUploadCallback*) {
      ScopedTempDir::WriteText(path, c.edit);
      SetWriteTime(path, c.keepWriteTime ? firstWrite : firstWrite + (1ull << 32));
      sent = upload.body;  // handed over before the edit: the edit never goes up as "first"
      return 6;
    };
    ASSERT_EQ(1, Add(path, 1));
    transfer_.Join();
    EXPECT_EQ("first", sent);
    EXPECT_EQ(Md5Of("first"), std::string(reinterpret_cast<const char*>(Record(path).AucMD5), 16));
    transfer_.uploadOutcome = nullptr;
    commits_.clear();
    bool skipped = true;
    ASSERT_EQ(1, Add(path, 0, [&](CFileSyncTask& t) { skipped = t.skipped(); }));
    EXPECT_FALSE(skipped);
    ASSERT_EQ(1u, commits_.size());
    EXPECT_EQ(std::strlen(c.edit), commits_[0].file_size);
    EXPECT_EQ(100u, commits_[0].file_id);  // the known file's id and version go up
    EXPECT_EQ(5u, commits_[0].file_version);
    EXPECT_EQ(Md5Of(c.edit), std::string(reinterpret_cast<const char*>(Record(path).AucMD5), 16));
  }
}

// A file still being written while it goes up (a download into the folder, a large copy in
// progress) is never committed partly: not while a writer holds it open (a copy that set the
// length first shows the same size and time all along), and not when it grew while the transfer
// read it from its place. Once the writer is done, the whole final content goes up.
TEST_F(UploadRoadTest, AFileStillBeingWrittenIsNeverCommittedPartly) {
  const uint64_t large = 32ull << 20;  // read by the transfer itself, from its place
  struct Case {
    const char* what;
    uint64_t size;
    bool writerOpen;        // a writer holds the file open during the first run
    bool growsDuringUpload; // the file grows while the transfer reads it
  } cases[] = {
      {"a small file a writer holds open", 4096, true, false},
      {"a large file a writer holds open", large, true, false},
      {"a large file growing while it goes up", large, false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring path = WriteSized(L"growing" + std::to_wstring(n++) + L".bin", c.size);
    HANDLE writer = INVALID_HANDLE_VALUE;
    if (c.writerOpen) {
      writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    }
    const uint64_t final_size = c.growsDuringUpload ? c.size + 1000 : c.size;
    transfer_.uploadOutcome = [&](const ScriptedTransfer::Upload&, CFileUploadCallback*) {
      if (c.growsDuringUpload) {
        HANDLE grower = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        DWORD written = 0;
        const std::string more(1000, 'z');
        WriteFile(grower, more.data(), static_cast<DWORD>(more.size()), &written, nullptr);
        CloseHandle(grower);
      }
      return 6;
    };
    commits_.clear();
    EXPECT_EQ(0, Add(path, 1));
    transfer_.Join();
    EXPECT_TRUE(commits_.empty());
    FileRecord none;
    EXPECT_FALSE(account_.files()->GetFileRecordByPath(path, none));

    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    transfer_.uploadOutcome = nullptr;
    ASSERT_EQ(1, Add(path, 1));
    transfer_.Join();
    ASSERT_EQ(1u, commits_.size());
    EXPECT_EQ(final_size, commits_[0].file_size);
    EXPECT_EQ(final_size, Record(path).ullLocalSize);
  }
}

TEST_F(UploadRoadTest, EveryWaitEnds) {
  struct Case {
    bool refuse;
    bool lose;
  } cases[] = {{true, false}, {false, true}};
  int n = 0;
  for (const Case& c : cases) {
    const std::wstring path = Write(L"w" + std::to_wstring(n++) + L".txt", "data");
    transfer_.refuseStart = c.refuse;
    transfer_.neverComplete = c.lose;
    if (c.lose) {
      // The engine goes away while the body waits.
      std::thread lose([] {
        Sleep(200);
        SetEngineTransferMgr(nullptr);
      });
      EXPECT_EQ(0, Add(path, 1));
      lose.join();
      SetEngineTransferMgr(&transfer_);
    } else {
      EXPECT_EQ(0, Add(path, 1));
    }
  }
}

TEST_F(UploadRoadTest, UploadKeyIsNeverLogged) {
  core_log::ScopedLogCapture log;
  ASSERT_EQ(1, Add(Write(L"a.txt", "hello"), 1));
  transfer_.Join();
  EXPECT_FALSE(log.Contains("ABCDEF0123456789"));
  EXPECT_FALSE(log.Contains("abcdef0123456789"));
  EXPECT_TRUE(log.Contains("AddLocalFile Success"));
}

// Found by a randomised scenario (seed 979 of the soak's): the user renamed a folder, the engine
// then moved a file in it aside under a conflict name, and the watch reported that rename under
// the folder's old place. The add found nothing there and was skipped; the copy at the folder's
// new place never went up. An add whose file is gone is still skipped; when its folder is gone too,
// the next heartbeat looks the sync folder over, and the copy reaches the task manager as added.
TEST(UploadOfAVanishedPathTest, AnAddWhoseFolderIsGoneTooHasTheSyncFolderLookedOverAtTheNextHeartbeat) {
  TestAccount account;
  TestSyncThread sync_thread;
  FolderTestTree tree(account);
  ASSERT_TRUE(tree.Dir(2, 1, L"新建 文件夹15", 10));  // renamed from 文件夹7; the records followed
  const std::wstring copy = account.Path(L"新建 文件夹15\\季度 summary14(冲突).txt");
  ASSERT_TRUE(ScopedTempDir::WriteText(copy, ""));
  ConfigRecord config;
  ASSERT_TRUE(account.config()->GetConfigRecord(TestAccount::kAccount, config));
  struct Case {
    const wchar_t* eventPath;
    std::vector<std::wstring> events;
  };
  for (const Case& c : {Case{L"新建 文件夹15\\gone.txt", {}},
                        Case{L"文件夹7\\季度 summary14(冲突).txt", {L"file 1 " + copy}}}) {
    SCOPED_TRACE(c.eventPath);
    EventLog log;
    TaskMgrForTest manager(&log);  // offline detection as the engine runs it
    ASSERT_TRUE(manager.ready());
    scoped_refptr<CFileSyncTask> task(new CFileSyncTask(DiskEvent(kDiskEventAdded, account.Path(c.eventPath))));
    EXPECT_EQ(1, task->LocalAddFile(1));
    EXPECT_TRUE(task->skipped());
    for (int heartbeat = 0; heartbeat < 2; ++heartbeat) {
      CTaskMgrProxy::GetInstance()->HandleHeart(config.ullSyncVersion);
      ASSERT_TRUE(DrainEngineWork());
    }
    EXPECT_EQ(c.events, log.events());
  }
}

}  // namespace file_upload_road_test
}  // namespace
