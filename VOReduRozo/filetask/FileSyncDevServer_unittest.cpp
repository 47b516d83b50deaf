// The file task end to end against the development storage server, its contents moved by
// LumoTransfer itself (the DLL and both engines, loaded as the program loads them): uploads of
// files added here, downloads of files put on the server (one of them cut off and resumed, one
// through the chosen proxy), and local deletes, renames and moves.
#include "VOReduRozo/filetask/CFileSyncTask.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "Util/Digest.h"
#include "Util/FileHash.h"
#include "Util/FileUtil.h"
#include "Util/StringUtil.h"
#include "VOReduRozo/foldertask/CFolderSyncTask.h"
#include "VOReduRozo/DBHelper/ITransferRecords.h"
#include "VOReduRozo/watching/FileChangeListener.h"
#include "VOReduRozo/engine/NetConfigChoice.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "VOReduRozo/testing/DevServerEngine.h"
#include "VOReduRozo/testing/FolderTestTree.h"
#include "VOReduRozo/testing/LumoTransferForTest.h"
#include "network/codec/ProtocolCodes.h"
#include "network/testing/RecordingConnectProxy.h"
#include "tools/devserver/FaultPlan.h"

namespace {

using DiskTransfer::testing::PatternBytes;

constexpr uint32_t kServerAccount = DevServerEngine::kAccountNumber;
constexpr size_t kMiB = 1024 * 1024;

// One file line of the server's admin listing.
struct ServerFile {
  uint32_t id = 0;
  uint64_t version = 0;
  uint64_t size = 0;
  std::string sha1;  // upper-case hex
};

std::string Sha1Hex(const std::string& content) {
  uint8_t sha1[20];
  ComputeSha1(content.data(), content.size(), sha1);
  return DevServerEngine::Narrow(BytesToHexW(sha1, 20));
}

class FileSyncDevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(transfer_.ok()) << transfer_.error();
    ASSERT_TRUE(engine_.Start(&transfer_)) << engine_.error();
  }
  void TearDown() override { engine_.Stop(); }

  // The server's files by path ("/a/b.txt").
  std::map<std::string, ServerFile> ServerFiles() {
    std::string listing;
    EXPECT_TRUE(engine_.admin().List(kServerAccount, "/", true, &listing)) << engine_.admin().last_error();
    std::map<std::string, ServerFile> files;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string kind, path;
      ServerFile file;
      if (!(fields >> kind) || kind != "f" || !(fields >> file.id >> file.version >> file.size >> file.sha1)) continue;
      std::getline(fields, path);
      files[path.substr(path.find('/'))] = file;
    }
    return files;
  }

  // The server's entry of a file in the root folder, as the change list hands it to a file task.
  DiskNetWork::CFileResultSet RootEntry(const std::wstring& name) {
    DiskNetWork::CGetListReq request;
    request.dir_id = 1;
    request.dir_name = TestAccount::kAccount;
    DiskNetWork::CGetListResp reply;
    EXPECT_EQ(0, engine_.client()->GetDirList(&request, &reply));
    for (const DiskNetWork::CFileResultSet& entry : reply.entries) {
      if (entry.name == name) return entry;
    }
    ADD_FAILURE() << "no entry on the server";
    return DiskNetWork::CFileResultSet();
  }

  // Brings the server's tree into the sync folder (files, folders and their records).
  void SyncRootFromServer() {
    DiskNetWork::CFileResultSet root;
    root.id = 1;
    root.is_dir = true;
    root.version = 1;
    root.name = TestAccount::kAccount;
    const uint8_t root_id[4] = {1, 0, 0, 0};
    engine_.Push(new CFolderSyncTask(DiskEvent(kDiskEventServer, L"", L"", root_id), &root));
    ASSERT_TRUE(engine_.Settle());
  }

  // Files left in the cache folder (it holds copies only while a transfer runs).
  size_t FilesInCache() {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((SyncCacheFolderOf(account_.root()) + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    size_t files = 0;
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return files;
  }

  TestAccount account_;
  TestSyncThread syncThread_;
  LumoTransferForTest transfer_;  // outlives the engine's threads
  DevServerEngine engine_;
  FolderTestTree tree_{account_};
};

TEST_F(FileSyncDevServerTest, FilesAddedHereLandOnTheServerWithTheirSha1) {
  struct Case {
    const wchar_t* name;
    const char* server_path;
    size_t size;
    bool transferred;  // an empty file is committed without a transfer
    bool from_cache;   // files above 1 MiB and below 32 MiB go up from a copy in the cache folder
    bool from_memory;  // files up to 1 MiB go up from memory
  };
  const Case cases[] = {
      {L"empty.txt", "/empty.txt", 0, false, false, false},
      {L"one.bin", "/one.bin", 1, true, false, true},
      {L"一兆.bin", "/一兆.bin", kMiB, true, false, true},
      {L"报告 #1%.bin", "/报告 #1%.bin", 3 * kMiB + 7, true, true, false},
      {L"last below.bin", "/last below.bin", 32 * kMiB - 1, true, true, false},
      {L"big.bin", "/big.bin", 32 * kMiB, true, false, false},
  };
  std::map<std::wstring, std::string> contents;
  for (const Case& c : cases) {
    contents[c.name] = PatternBytes(c.size, static_cast<uint32_t>(c.size) + 1);
    ASSERT_TRUE(ScopedTempDir::WriteText(account_.Path(c.name), contents[c.name]));
    engine_.Push(CSyncTaskFactory().NewFileTask(DiskEvent(kDiskEventAdded, account_.Path(c.name))));
  }
  ASSERT_TRUE(engine_.Settle());

  const std::map<std::string, ServerFile> server = ServerFiles();
  const std::vector<UpLoadData> uploads = transfer_.Uploads();
  const std::wstring cache = SyncCacheFolderOf(account_.root()) + L"\\";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server_path);
    auto on_server = server.find(c.server_path);
    ASSERT_NE(server.end(), on_server);
    EXPECT_EQ(c.size, on_server->second.size);
    EXPECT_EQ(Sha1Hex(contents[c.name]), on_server->second.sha1);
    const FileRecord row = tree_.Row(c.name);
    EXPECT_EQ(on_server->second.id, ServerId(row.ucID));
    EXPECT_EQ(on_server->second.version, row.ullVersion);
    UploadFileRecord resume;
    EXPECT_FALSE(GetMainDatabase()->GetUploadFileInfo()->GetUploadFileRecord(account_.Path(c.name), resume));

    size_t sent = 0;
    for (const UpLoadData& upload : uploads) {
      if (upload.sha1Hex != BytesToHexW(row.ucSHA, 20)) continue;
      ++sent;
      EXPECT_EQ(c.from_cache, upload.localPath.compare(0, cache.size(), cache) == 0) << DevServerEngine::Narrow(upload.localPath);
      if (c.from_memory) {
        EXPECT_EQ(L"", upload.localPath);
      } else if (!c.from_cache) {
        EXPECT_EQ(account_.Path(c.name), upload.localPath);
      }
    }
    EXPECT_EQ(c.transferred ? 1u : 0u, sent);
  }
  EXPECT_EQ(0u, FilesInCache());
}

TEST_F(FileSyncDevServerTest, FilesPutOnTheServerAreDownloadedIntoPlace) {
  struct Case {
    const wchar_t* name;
    const char* server_path;
    size_t size;
  };
  // Names with a space, '#' and '%' travel percent-encoded in the download URL.
  const Case cases[] = {
      {L"plain.bin", "/plain.bin", 2 * kMiB + 3},
      {L"报告 #1%.txt", "/报告 #1%.txt", 1000},
      {L"one.txt", "/one.txt", 1},
  };
  for (const Case& c : cases) {
    const std::string content = PatternBytes(c.size, static_cast<uint32_t>(c.size));
    ASSERT_TRUE(engine_.admin().Put(kServerAccount, c.server_path, content)) << engine_.admin().last_error();
  }
  for (const Case& c : cases) {
    const DiskNetWork::CFileResultSet entry = RootEntry(c.name);
    engine_.Push(new CFileSyncTask(entry));
  }
  ASSERT_TRUE(engine_.Settle());

  const std::map<std::string, ServerFile> server = ServerFiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server_path);
    const std::string content = PatternBytes(c.size, static_cast<uint32_t>(c.size));
    EXPECT_TRUE(tree_.Read(c.name) == content);
    const FileRecord row = tree_.Row(c.name);
    EXPECT_EQ(server.at(c.server_path).id, ServerId(row.ucID));
    EXPECT_EQ(server.at(c.server_path).version, row.ullVersion);
    DownloadFileRecord resume;
    EXPECT_FALSE(GetMainDatabase()->GetDownloadFileInfo()->GetDownloadFileRecord(account_.Path(c.name), resume));
  }
  EXPECT_EQ(3u, transfer_.Downloads().size());
  EXPECT_EQ(0u, FilesInCache());
}

// The Network page's HTTP proxy, as the engine hands it to the transfer manager, carries the
// content: the proxy sees the tunnel to the content server, and the file lands in place. (The
// protocol client goes direct here, so the tunnel is the content connection's.)
TEST_F(FileSyncDevServerTest, AFilePutOnTheServerComesDownThroughTheChosenProxy) {
  lumo_test::RecordingConnectProxy proxy;
  ConfigRecord row;
  row.uiProxyType = 3;  // HTTP
  row.strProxyServer = L"127.0.0.1";
  row.uiProxyPort = proxy.port();
  DiskTransfer::Download::ProxyInfo chosen = ChooseNetConfig(row, nullptr).transfer;
  ASSERT_EQ(0, transfer_.SetProxy(&chosen));
  const std::string content = PatternBytes(kMiB + 3, 46);
  ASSERT_TRUE(engine_.admin().Put(kServerAccount, "/via.bin", content)) << engine_.admin().last_error();
  engine_.Push(new CFileSyncTask(RootEntry(L"via.bin")));
  ASSERT_TRUE(engine_.Settle());

  EXPECT_TRUE(tree_.Read(L"via.bin") == content);
  const std::vector<std::string> requests = proxy.requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("CONNECT 127.0.0.1:" + std::to_string(engine_.server_port()) + " HTTP/1.1", requests[0]);
  EXPECT_GT(proxy.bytes_up(), 0u);
}

TEST_F(FileSyncDevServerTest, ADownloadCutOffByTheServerResumesFromItsRecord) {
  const std::string content = PatternBytes(6 * kMiB + 11, 77);
  ASSERT_TRUE(engine_.admin().Put(kServerAccount, "/cut.bin", content));
  ASSERT_TRUE(engine_.admin().SetFault(devserver::kFaultDownloadContent, "close"));

  // The first run gets half the content, then the connection closes; the task manager runs the
  // task again, which continues with the stored key and cookie from where the content stops.
  engine_.Push(new CFileSyncTask(RootEntry(L"cut.bin")));
  ASSERT_TRUE(engine_.Settle());

  EXPECT_EQ(Sha1Hex(content), Sha1Hex(tree_.Read(L"cut.bin")));
  const std::vector<LumoTransferForTest::StartedDownload> downloads = transfer_.Downloads();
  ASSERT_EQ(2u, downloads.size());
  EXPECT_EQ(0u, downloads[0].bytesAlreadyThere);
  EXPECT_GT(downloads[1].bytesAlreadyThere, 0u);
  EXPECT_LT(downloads[1].bytesAlreadyThere, content.size());
  // Each download request gets a fresh key; the resume used the first one, from the record.
  EXPECT_EQ(downloads[0].task.url, downloads[1].task.url);
  EXPECT_EQ(downloads[0].task.localPath, downloads[1].task.localPath);
  std::map<uint16_t, uint32_t> counts;
  ASSERT_TRUE(engine_.admin().CommandCounts(&counts));
  EXPECT_EQ(2u, counts[DiskNetWork::CMD_DOWNLOAD_REQ]);

  DownloadFileRecord resume;
  EXPECT_FALSE(GetMainDatabase()->GetDownloadFileInfo()->GetDownloadFileRecord(account_.Path(L"cut.bin"), resume));
  EXPECT_EQ(ServerFiles().at("/cut.bin").id, ServerId(tree_.Row(L"cut.bin").ucID));
  EXPECT_EQ(0u, FilesInCache());
}

// The server refuses an edit of a synced file (a fault, or a real conflict): the edit is kept
// under a conflict name, and the server's copy comes back under the file's own name (before,
// the record stayed without its file, and nothing ever brought the server's copy back).
TEST_F(FileSyncDevServerTest, ARefusedEditGoesAsideAndTheServersCopyComesBack) {
  struct Case {
    uint16_t command;
    uint16_t status;
    const wchar_t* name;
    const char* server_path;
  };
  const Case cases[] = {
      {DiskNetWork::CMD_UPLOAD_REQ, DiskNetWork::ERR_EXIST_FILE_NAME, L"a.txt", "/a.txt"},
      {DiskNetWork::CMD_COMMIT_FILE_REQ, DiskNetWork::ERR_FILE_CONFLICT, L"sub\\b.txt", "/sub/b.txt"},
  };
  ASSERT_TRUE(engine_.admin().Mkdir(kServerAccount, "/sub"));
  for (const Case& c : cases) ASSERT_TRUE(engine_.admin().Put(kServerAccount, c.server_path, "the server's"));
  SyncRootFromServer();
  const std::map<std::string, ServerFile> before = ServerFiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server_path);
    ASSERT_TRUE(tree_.Has(c.name));
    const std::wstring path = account_.Path(c.name);
    ASSERT_TRUE(ScopedTempDir::WriteText(path, "edited here"));
    FILETIME later;
    GetSystemTimeAsFileTime(&later);
    later.dwHighDateTime += 1;
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    SetFileTime(file, nullptr, nullptr, &later);
    CloseHandle(file);
    ASSERT_TRUE(engine_.admin().SetFault(c.command, "status", c.status));
    engine_.Push(CSyncTaskFactory().NewFileTask(DiskEvent(kDiskEventModified, path)));
    ASSERT_TRUE(engine_.Settle());
    EXPECT_EQ("edited here", ScopedTempDir::ReadText(CSyncTask::ConflictName(path, 1)));
    EXPECT_EQ("the server's", tree_.Read(c.name));
    EXPECT_EQ(before.at(c.server_path).id, ServerId(tree_.Row(c.name).ucID));
    EXPECT_EQ(before.at(c.server_path).version, tree_.Row(c.name).ullVersion);
    UploadFileRecord resume;  // what the refused upload left belongs to the copy aside
    EXPECT_FALSE(GetMainDatabase()->GetUploadFileInfo()->GetUploadFileRecord(path, resume));
  }
  EXPECT_NE(0u, tree_.RowById(1).ullVersion);
}

// The server refuses a local rename or move of a synced file (a fault, or another client's
// change): the file is kept under a conflict name at its new place, its record leaves the old
// path, and the server's copy comes back there (before, the record stayed at the old path without
// its file, and nothing ever brought the server's copy back).
TEST_F(FileSyncDevServerTest, ARefusedRenameOrMoveGoesAsideAndTheServersCopyComesBack) {
  struct Case {
    uint32_t event;
    uint16_t command;
    const wchar_t* from;
    const wchar_t* to;
    const char* server_path;
  };
  const Case cases[] = {
      {kDiskEventRenamed, DiskNetWork::CMD_MODIFY_FILE_REQ, L"a.txt", L"a2.txt", "/a.txt"},
      {kDiskEventMoved, DiskNetWork::CMD_MOVE_FILE_REQ, L"b.txt", L"sub\\b.txt", "/b.txt"},
  };
  ASSERT_TRUE(engine_.admin().Mkdir(kServerAccount, "/sub"));
  for (const Case& c : cases) ASSERT_TRUE(engine_.admin().Put(kServerAccount, c.server_path, c.server_path));
  SyncRootFromServer();
  const std::map<std::string, ServerFile> before = ServerFiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server_path);
    ASSERT_TRUE(tree_.Has(c.from));
    ASSERT_TRUE(MoveFileW(account_.Path(c.from).c_str(), account_.Path(c.to).c_str()));
    ASSERT_TRUE(engine_.admin().SetFault(c.command, "status", DiskNetWork::ERR_FILE_CONFLICT));
    engine_.Push(CSyncTaskFactory().NewFileTask(DiskEvent(c.event, account_.Path(c.from), account_.Path(c.to))));
    ASSERT_TRUE(engine_.Settle());
    EXPECT_EQ(c.server_path, ScopedTempDir::ReadText(CSyncTask::ConflictName(account_.Path(c.to), 1)));
    EXPECT_FALSE(PathExists(FilePath(account_.Path(c.to))));
    EXPECT_FALSE(tree_.Has(c.to));
    EXPECT_EQ(c.server_path, tree_.Read(c.from));
    EXPECT_EQ(before.at(c.server_path).id, ServerId(tree_.Row(c.from).ucID));
    EXPECT_EQ(1u, ServerFiles().count(c.server_path));
  }
}

// A file read while it was still being written went up half-written, and its record holds those
// bytes; the write kept the last-write time it set when it began. The file's next change still
// sends its whole content, which replaces the half one on the server.
TEST_F(FileSyncDevServerTest, AContentSentHalfWrittenIsReplacedByTheFilesWholeOne) {
  const std::wstring name = L"季度 summary4.docx";
  const std::wstring path = account_.Path(name);
  const std::string whole = PatternBytes(849798, 4);
  const std::string half = whole.substr(0, 524288);
  ASSERT_TRUE(ScopedTempDir::WriteText(path, half));
  FILETIME began;
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &began));
  CloseHandle(file);
  engine_.Push(CSyncTaskFactory().NewFileTask(DiskEvent(kDiskEventAdded, path)));
  ASSERT_TRUE(engine_.Settle());
  const ServerFile sent_half = ServerFiles().at("/季度 summary4.docx");
  ASSERT_EQ(Sha1Hex(half), sent_half.sha1);

  ASSERT_TRUE(ScopedTempDir::WriteText(path, whole));
  file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &began));
  CloseHandle(file);
  engine_.Push(CSyncTaskFactory().NewFileTask(DiskEvent(kDiskEventModified, path)));
  ASSERT_TRUE(engine_.Settle());

  const std::map<std::string, ServerFile> server = ServerFiles();
  ASSERT_EQ(1u, server.size());
  const ServerFile& now = server.at("/季度 summary4.docx");
  EXPECT_EQ(sent_half.id, now.id);
  EXPECT_EQ(whole.size(), now.size);
  EXPECT_EQ(Sha1Hex(whole), now.sha1);
  const FileRecord row = tree_.Row(name);
  EXPECT_EQ(now.version, row.ullVersion);
  EXPECT_EQ(whole.size(), row.ullLocalSize);
  EXPECT_EQ(0u, FilesInCache());
}

TEST_F(FileSyncDevServerTest, LocalDeletesRenamesAndMovesReachTheServer) {
  const uint32_t account = kServerAccount;
  ASSERT_TRUE(engine_.admin().Mkdir(account, "/sub"));
  for (const char* path : {"/a.txt", "/b.txt", "/c.txt"}) ASSERT_TRUE(engine_.admin().Put(account, path, path));
  SyncRootFromServer();
  ASSERT_TRUE(tree_.Has(L"sub"));
  std::map<std::string, ServerFile> before = ServerFiles();

  // One after another, each on the versions the one before it recorded.
  struct Step {
    uint32_t event;
    const wchar_t* from;
    const wchar_t* to;  // nullptr: deleted
    const char* server_from;
    const char* server_to;
  };
  const Step steps[] = {
      {kDiskEventRenamed, L"b.txt", L"b2.txt", "/b.txt", "/b2.txt"},
      {kDiskEventMoved, L"b2.txt", L"sub\\b2.txt", "/b2.txt", "/sub/b2.txt"},
      {kDiskEventRenamed, L"sub\\b2.txt", L"sub\\b3.txt", "/sub/b2.txt", "/sub/b3.txt"},
      {kDiskEventRemoved, L"sub\\b3.txt", nullptr, "/sub/b3.txt", nullptr},
      {kDiskEventMoved, L"c.txt", L"sub\\c.txt", "/c.txt", "/sub/c.txt"},
      {kDiskEventRemoved, L"a.txt", nullptr, "/a.txt", nullptr},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.server_from);
    const uint32_t id = before.at(step.server_from).id;
    if (step.to) {
      ASSERT_TRUE(MoveFileW(account_.Path(step.from).c_str(), account_.Path(step.to).c_str()));
      engine_.Push(CSyncTaskFactory().NewFileTask(DiskEvent(step.event, account_.Path(step.from), account_.Path(step.to))));
    } else {
      ASSERT_TRUE(DeleteFileW(account_.Path(step.from).c_str()));
      engine_.Push(CSyncTaskFactory().NewFileTask(DiskEvent(step.event, account_.Path(step.from))));
    }
    ASSERT_TRUE(engine_.Settle());
    const std::map<std::string, ServerFile> after = ServerFiles();
    EXPECT_EQ(0u, after.count(step.server_from));
    EXPECT_FALSE(tree_.Has(step.from));
    if (step.to) {
      ASSERT_EQ(1u, after.count(step.server_to));
      EXPECT_EQ(id, after.at(step.server_to).id);
      EXPECT_EQ(id, ServerId(tree_.Row(step.to).ucID));
      EXPECT_EQ(after.at(step.server_to).version, tree_.Row(step.to).ullVersion);
    } else {
      EXPECT_EQ(0u, ServerId(tree_.RowById(id).ucID));
    }
    before = after;
  }
  // Nothing was uploaded or downloaded for any of it.
  EXPECT_TRUE(transfer_.Uploads().empty());
  EXPECT_EQ(3u, transfer_.Downloads().size());  // the three files of the first sync
  ASSERT_EQ(1u, before.size());
  EXPECT_EQ(1u, before.count("/sub/c.txt"));
}

// An editor's or office program's safe save, as the watch reports it and its merge passes hand it
// to the task manager: the server keeps the file (its id) under its name and takes the new
// content; a kept backup goes up as a new file, and no temporary file stays on the server. Before,
// the server's file went to the backup name and was deleted there, and the new content came up as
// a new file.
TEST_F(FileSyncDevServerTest, ASafeSaveReachesTheServerAsAnEditOfTheSameFile) {
  struct Case {
    const char* what;
    // "W t": t written (added, modified); "N a>b": a renamed to b; "O a>b": a renamed over b;
    // "D a": a deleted; "|": a merge pass, and the tasks run.
    std::vector<std::wstring> steps;
    const char* backup;  // the server path of a kept backup
  };
  const Case cases[] = {
      {"backup deleted",
       {L"W ~WRD0000.tmp", L"N doc.txt>~WRL0001.tmp", L"N ~WRD0000.tmp>doc.txt", L"D ~WRL0001.tmp"},
       nullptr},
      {"backup kept", {L"W doc.txt.tmp", L"N doc.txt>doc.txt~", L"N doc.txt.tmp>doc.txt"}, "/doc.txt~"},
      {"temporary renamed over the file", {L"W doc.tmp", L"O doc.tmp>doc.txt"}, nullptr},
      {"a pass after the rename away",
       {L"W ~WRD0001.tmp", L"N doc.txt>~WRL0002.tmp", L"|", L"N ~WRD0001.tmp>doc.txt", L"D ~WRL0002.tmp"},
       nullptr},
      {"the temporary file sent up first",
       {L"W ~WRD0002.tmp", L"|", L"N doc.txt>~WRL0003.tmp", L"N ~WRD0002.tmp>doc.txt", L"D ~WRL0003.tmp"},
       nullptr},
  };
  ASSERT_TRUE(engine_.admin().Put(kServerAccount, "/doc.txt", "first"));
  SyncRootFromServer();
  const uint32_t id = ServerFiles().at("/doc.txt").id;
  FileChangeListener watch(account_.root(), SyncCacheFolderOf(account_.root()));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = tree_.Read(L"doc.txt");
    const std::string saved = "saved by the editor, " + std::to_string(++n);
    for (const std::wstring& step : c.steps) {
      if (step == L"|") {
        watch.DispatchPending();
        ASSERT_TRUE(engine_.Settle());
        continue;
      }
      const std::wstring rest = step.substr(2);
      const size_t arrow = rest.find(L'>');
      const std::wstring from = account_.Path(rest.substr(0, arrow));
      const std::wstring to = arrow == std::wstring::npos ? std::wstring() : account_.Path(rest.substr(arrow + 1));
      switch (step[0]) {
        case L'W':
          ASSERT_TRUE(ScopedTempDir::WriteText(from, saved));
          watch.OnFileAdded(from);
          watch.OnFileModified(from);
          break;
        case L'N':
        case L'O':
          ASSERT_TRUE(MoveFileExW(from.c_str(), to.c_str(), step[0] == L'O' ? MOVEFILE_REPLACE_EXISTING : 0));
          watch.OnFileRenamed(from, to);
          break;
        case L'D':
          ASSERT_TRUE(DeleteFileW(from.c_str()));
          watch.OnFileRemoved(from);
          break;
      }
    }
    watch.DispatchPending();
    watch.DispatchPending();
    ASSERT_TRUE(engine_.Settle());

    const std::map<std::string, ServerFile> server = ServerFiles();
    ASSERT_EQ(1u, server.count("/doc.txt"));
    EXPECT_EQ(id, server.at("/doc.txt").id);
    EXPECT_EQ(Sha1Hex(saved), server.at("/doc.txt").sha1);
    EXPECT_EQ(id, ServerId(tree_.Row(L"doc.txt").ucID));
    EXPECT_EQ(server.at("/doc.txt").version, tree_.Row(L"doc.txt").ullVersion);
    for (const auto& file : server) {
      EXPECT_EQ(std::string::npos, file.first.find(".tmp")) << file.first;
    }
    if (c.backup) {
      ASSERT_EQ(1u, server.count(c.backup));
      EXPECT_EQ(Sha1Hex(before), server.at(c.backup).sha1);
    }
  }
}

}  // namespace
