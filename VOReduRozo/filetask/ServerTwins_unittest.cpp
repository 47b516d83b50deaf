// Server names that land on one local path: names that differ only in letter case (the sync
// folder's file system folds case) and names ending in the dots or spaces Windows strips (the
// protocol client leaves those out of a listing and counts them). The later case twin lives here
// under a conflict name. Whatever happens next (a change on the server, an edit here, a rescan of
// the sync folder, a restart), one local path never has two records, and no twin is ever deleted,
// renamed or moved on the server because its own name is missing here.
#include "VOReduRozo/foldertask/CFolderSyncTask.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Util/FileHash.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/FolderListing.h"
#include "Util/StringUtil.h"
#include "VOReduRozo/tasks/CSyncTaskFactory.h"
#include "VOReduRozo/tasks/CTaskMgrProxy.h"
#include "VOReduRozo/watching/OfflineChangeDetect.h"
#include "VOReduRozo/engine/ServerIds.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "VOReduRozo/testing/EngineTestSupport.h"
#include "VOReduRozo/testing/FakeRemote.h"
#include "VOReduRozo/testing/ScriptedTransfer.h"
#include "VOReduRozo/testing/ServerEntries.h"
#include "VOReduRozo/testing/TaskMgrForTest.h"

namespace {
namespace server_twins_test {

using namespace DiskNetWork;

constexpr uint32_t kRootId = 1;

// One entry of the scripted server's tree.
struct Item {
  uint32_t id = 0;
  uint32_t parent = kRootId;
  std::wstring name;
  bool dir = false;
  std::string content;
  // A name the protocol client cannot hand on (it ends in a dot or a space): listings leave the
  // entry out and count it.
  bool refused = false;
  uint64_t version = 1;
};

Item File(uint32_t id, const std::wstring& name, const std::string& content, uint32_t parent = kRootId) {
  Item item;
  item.id = id;
  item.parent = parent;
  item.name = name;
  item.content = content;
  return item;
}
Item Dir(uint32_t id, const std::wstring& name) {
  Item item;
  item.id = id;
  item.name = name;
  item.dir = true;
  return item;
}
Item Refused(uint32_t id, const std::wstring& name) {
  Item item = File(id, name, "never listed");
  item.refused = true;
  return item;
}

// A storage server over a tree held in memory, answering as the development server does: a
// request about a file names its id with its current name, parent and version (else status 20),
// and what it is asked to change, it changes. Every command is recorded by the FakeRemote.
class TwinServer {
 public:
  TwinServer(FakeRemote& remote, ScriptedTransfer& transfer) {
    items_[kRootId] = Dir(kRootId, TestAccount::kAccount);
    items_[kRootId].parent = 0;
    remote.getDirList = [this](const CGetListReq& q, CGetListResp& r) { return List(q, r); };
    remote.download = [this](const CDownLoadReq& q, CDownLoadResp& r) { return Download(q, r); };
    remote.upload = [this](const CUpLoadReq& q, CUpLoadResult& r) { return Upload(q, r); };
    remote.commit = [this](const CUpLoadCommitReq& q, CUpLoadCommitResp& r) { return Commit(q, r); };
    remote.deleteFile = [this](const CDeleteFileReq& q, CommResp& r) {
      return Change(q.file_id, q.parent_id, q.file_name, q.file_version, &r.status, [this, &q] { items_.erase(q.file_id); });
    };
    remote.renameFile = [this](const CRenameFileReq& q, CRenameFileResp& r) {
      return Change(q.file_id, q.parent_id, q.file_name, q.file_version, &r.status, [this, &q] {
        if (!q.attributes.empty()) items_[q.file_id].name = q.attributes[0].value;
      });
    };
    remote.moveFile = [this](const CMoveFileReq& q, CMoveFileResp& r) {
      return Change(q.file_id, q.src_par_dir_id, q.file_name, q.file_version, &r.status,
                    [this, &q] { items_[q.file_id].parent = q.dst_par_dir_id; });
    };
    transfer.downloadOutcome = [this](const DownTask& task, CFileDownCallback*) {
      std::lock_guard<std::mutex> hold(lock_);
      const size_t key = task.url.find(L"/dov_handler/") + 13;
      const auto served = downloadKeys_.find(task.url.substr(key, task.url.find(L'/', key) - key));
      if (served == downloadKeys_.end() || !items_.count(served->second)) return 7;
      ScopedTempDir::WriteText(task.localPath, items_[served->second].content);
      return 2;
    };
    transfer.uploadOutcome = [this](const ScriptedTransfer::Upload& upload, CFileUploadCallback*) {
      const std::string content = upload.fromMemory ? upload.body : ScopedTempDir::ReadText(upload.data.localPath);
      std::lock_guard<std::mutex> hold(lock_);
      uploaded_[upload.data.dovKey] = content;
      return 6;
    };
  }

  // Changes made on the server by someone else; each takes a new version.
  void Put(Item item) {
    std::lock_guard<std::mutex> hold(lock_);
    item.version = ++version_;
    items_[item.id] = item;
    items_[item.parent].version = version_;
  }
  void Remove(uint32_t id) {
    std::lock_guard<std::mutex> hold(lock_);
    items_[items_[id].parent].version = ++version_;
    items_.erase(id);
  }
  void Rewrite(uint32_t id, const std::string& content) {
    std::lock_guard<std::mutex> hold(lock_);
    items_[id].content = content;
    items_[id].version = ++version_;
    items_[items_[id].parent].version = version_;
  }
  void MoveTo(uint32_t id, uint32_t parent) {
    std::lock_guard<std::mutex> hold(lock_);
    items_[items_[id].parent].version = ++version_;
    items_[id].parent = parent;
    items_[id].version = version_;
    items_[parent].version = version_;
  }

  // The root's entry as the change list hands it, at a new version so that it is listed again.
  CFileResultSet RootEntry() {
    std::lock_guard<std::mutex> hold(lock_);
    items_[kRootId].version = ++version_;
    return ServerFolderEntry(kRootId, 0, TestAccount::kAccount, version_);
  }

  // The server's entry of `id`; an empty name when it is gone.
  Item Find(uint32_t id) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = items_.find(id);
    return found == items_.end() ? Item() : found->second;
  }

 private:
  CFileResultSet EntryOf(const Item& item) const {
    CFileResultSet entry = item.dir ? ServerFolderEntry(item.id, item.parent, item.name, item.version)
                                    : ServerFileEntry(item.id, item.name, item.content, item.version, item.parent);
    return entry;
  }

  uint8_t List(const CGetListReq& q, CGetListResp& r) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto folder = items_.find(q.dir_id);
    if (folder == items_.end() || !folder->second.dir) {
      r.status = 213;
      return 0;
    }
    r.dir_version = folder->second.version;
    for (const auto& each : items_) {
      const Item& item = each.second;
      if (item.parent != q.dir_id || item.id == kRootId) continue;
      if (item.refused) {
        ++r.refused_names;
      } else {
        r.entries.push_back(EntryOf(item));
      }
    }
    return 0;
  }

  uint8_t Download(const CDownLoadReq& q, CDownLoadResp& r) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = items_.find(q.file_id);
    if (found == items_.end() || found->second.dir) {
      r.status = 217;
      return 0;
    }
    SetServerId(r.download_url, q.file_id);
    r.download_url_length = 4;
    downloadKeys_[BytesToHexW(r.download_url, 4)] = q.file_id;
    r.download_server_addr = L"127.0.0.1:1";
    r.download_cookie_name = L"dovcookie";
    r.download_cookie = L"C";
    r.file_version = found->second.version;
    r.par_dir_version = items_[found->second.parent].version;
    return 0;
  }

  // Whether a request that names a file by id names it as the server has it.
  bool Names(uint32_t id, uint32_t parent, const std::wstring& name, uint64_t version) const {
    const auto found = items_.find(id);
    return found != items_.end() && !found->second.dir && found->second.parent == parent &&
           found->second.name == name && found->second.version == version;
  }

  uint8_t Upload(const CUpLoadReq& q, CUpLoadResult& r) {
    std::lock_guard<std::mutex> hold(lock_);
    if (q.file_id != 0 && !Names(q.file_id, q.parent_id, q.file_name, q.file_version)) {
      r.status = 20;
      return 0;
    }
    if (q.file_id == 0) {
      for (const auto& each : items_) {
        if (each.second.parent == q.parent_id && EqualsIgnoreCase(each.second.name, q.file_name) == 0) {
          r.status = 212;
          return 0;
        }
      }
    }
    r.file_id = q.file_id;
    r.dov_key = L"DOV" + std::to_wstring(++uploads_);
    r.upload_key[0] = 1;
    r.upload_key_length = 1;
    r.upload_server_addr = L"127.0.0.1";
    r.upload_server_port = 1;
    return 0;
  }

  uint8_t Commit(const CUpLoadCommitReq& q, CUpLoadCommitResp& r) {
    std::lock_guard<std::mutex> hold(lock_);
    if (q.file_id != 0 && !Names(q.file_id, q.parent_id, q.file_name, q.file_version)) {
      r.status = 20;
      return 0;
    }
    Item item = q.file_id ? items_[q.file_id] : File(++lastId_, q.file_name, "", q.parent_id);
    item.content = uploaded_[q.dov_key];
    item.version = ++version_;
    items_[item.id] = item;
    items_[q.parent_id].version = version_;
    r.file_id = item.id;
    r.file_version = item.version;
    r.par_dir_version = version_;
    return 0;
  }

  template <class Status>
  uint8_t Change(uint32_t id, uint32_t parent, const std::wstring& name, uint64_t version, Status* status,
                 const std::function<void()>& apply) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!Names(id, parent, name, version)) {
      *status = 20;
      return 0;
    }
    apply();
    items_[parent].version = ++version_;
    return 0;
  }

  std::mutex lock_;
  std::map<uint32_t, Item> items_;
  std::map<std::wstring, uint32_t> downloadKeys_;
  std::map<std::wstring, std::string> uploaded_;  // by DOV key
  uint64_t version_ = 100;
  uint32_t lastId_ = 1000;
  int uploads_ = 0;
};

// Everything beneath `folder` but the cache folder, relative to it: a file's content, or "<dir>".
void CollectTree(const std::wstring& folder, const std::wstring& prefix, std::map<std::wstring, std::string>* tree) {
  std::vector<FolderEntry> entries;
  if (!ListFolder(folder, &entries)) return;
  for (const FolderEntry& entry : entries) {
    if (entry.name == L".Lumo.Cache") continue;
    const std::wstring path = folder + L"\\" + entry.name;
    if (entry.isDirectory) {
      (*tree)[prefix + entry.name] = "<dir>";
      CollectTree(path, prefix + entry.name + L"\\", tree);
    } else {
      (*tree)[prefix + entry.name] = ScopedTempDir::ReadText(path);
    }
  }
}

// The engine's threads and task manager with the real task kinds over the scripted server: the
// root is synced as a change list would have it synced, the folder rescanned as offline change
// detection does at start, and the program restarted by reopening the record store.
class TwinWorld {
 public:
  explicit TwinWorld(const std::vector<Item>& items) {
    for (const Item& item : items) server_.Put(item);
    SetEngineRemoteInterface(&remote_);
    SetEngineTransferMgr(&transfer_);
    CurrentLogin::GetInstance()->SetSpace(1ull << 30, 0);
  }
  ~TwinWorld() {
    manager_.reset();
    transfer_.Join();
    SetEngineRemoteInterface(nullptr);
    SetEngineTransferMgr(nullptr);
  }

  bool ready() const { return manager_->ready(); }
  TwinServer& server() { return server_; }
  TestAccount& account() { return account_; }

  bool SyncRoot() {
    const CFileResultSet root = server_.RootEntry();
    const uint8_t root_id[4] = {1, 0, 0, 0};
    manager_->Push(new CFolderSyncTask(DiskEvent(kDiskEventServer, L"", L"", root_id), &root));
    return manager_->Settle();
  }
  // What changed here while nothing watched goes to the task manager, as at start.
  bool Rescan() {
    RunOfflineChangeDetection(account_.root(), SyncCacheFolderOf(account_.root()));
    return DrainEngineThread(SYNC_MGR_THREAD) && manager_->Settle();
  }
  // The program goes and comes back: a new task manager over the record store read afresh.
  bool Restart() {
    manager_.reset();
    CloseRecordDatabases();
    OpenMainDatabase(MainDatabasePath(TestAccount::kAccount));
    manager_.reset(new TaskMgrForTest(&factory_));
    return manager_->ready();
  }
  // An edit here, as the watcher reports it.
  bool Edit(const std::wstring& relative, const std::string& content) {
    const std::wstring path = account_.Path(relative);
    if (!ScopedTempDir::WriteText(path, content)) return false;
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME later;
    GetSystemTimeAsFileTime(&later);
    later.dwHighDateTime += 1;  // surely later than what the record holds
    SetFileTime(file, nullptr, nullptr, &later);
    CloseHandle(file);
    CTaskMgrProxy::GetInstance()->OnFileModified(path);
    return DrainEngineThread(SYNC_MGR_THREAD) && manager_->Settle();
  }

  std::map<std::wstring, std::string> LocalTree() {
    std::map<std::wstring, std::string> tree;
    CollectTree(account_.root(), L"", &tree);
    return tree;
  }
  // The records beneath the sync folder, by local path folded to lower case (a path twice is a
  // fault), each with whether its path is on disk.
  std::vector<FileRecord> Records() {
    std::list<FileRecord> rows;
    account_.files()->GetFileRecordsByDirPath(account_.root(), rows);
    std::vector<FileRecord> records;
    for (const FileRecord& row : rows) {
      if (EqualsIgnoreCase(row.strLocalPath, account_.root()) != 0) records.push_back(row);
    }
    return records;
  }
  // The commands that change something on the server, in order.
  std::vector<int> ServerChanges() {
    static const std::set<int> kChanging = {138, 140, 142, 144, 146, 148, 154, 156, 168, 170};
    std::vector<int> changes;
    for (int command : remote_.Commands()) {
      if (kChanging.count(command)) changes.push_back(command);
    }
    return changes;
  }

 private:
  TestAccount account_;
  TestSyncThread syncThread_;
  FakeRemote remote_;
  ScriptedTransfer transfer_;
  TwinServer server_{remote_, transfer_};
  CSyncTaskFactory factory_;
  std::unique_ptr<TaskMgrForTest> manager_{new TaskMgrForTest(&factory_)};
};

struct TwinCase {
  const char* what;
  std::vector<Item> server;               // on the server before the first sync
  std::function<bool(TwinWorld&)> then;   // after the first sync: a change on the server or here
  std::map<std::wstring, std::string> local;  // the sync folder in the end
  std::map<uint32_t, std::wstring> twins;  // server entries that must stay, under these names
  std::vector<int> serverChanges;         // the only changing commands sent (an edit's upload)
  std::map<uint32_t, std::string> serverContent;  // what an edit made of a server entry
};

TEST(ServerTwinsTest, NoTwinIsEverDeletedOnTheServerBecauseItsNameIsMissingHere) {
  const std::vector<TwinCase> cases = {
      {"case twins in one listing",
       {File(20, L"Twin.txt", "upper"), File(21, L"twin.txt", "lower")},
       nullptr,
       {{L"Twin.txt", "upper"}, {L"twin(冲突).txt", "lower"}},
       {{20, L"Twin.txt"}, {21, L"twin.txt"}},
       {},
       {}},
      {"a case twin that comes later",
       {File(20, L"Twin.txt", "upper")},
       [](TwinWorld& w) {
         w.server().Put(File(21, L"twin.txt", "lower"));
         return true;
       },
       {{L"Twin.txt", "upper"}, {L"twin(冲突).txt", "lower"}},
       {{20, L"Twin.txt"}, {21, L"twin.txt"}},
       {},
       {}},
      {"the twin under its conflict name changes on the server",
       {File(20, L"Twin.txt", "upper"), File(21, L"twin.txt", "lower")},
       [](TwinWorld& w) {
         w.server().Rewrite(21, "lower, again");
         return true;
       },
       {{L"Twin.txt", "upper"}, {L"twin(冲突).txt", "lower, again"}},
       {{20, L"Twin.txt"}, {21, L"twin.txt"}},
       {},
       {}},
      {"the first twin is deleted on the server",
       {File(20, L"Twin.txt", "upper"), File(21, L"twin.txt", "lower")},
       [](TwinWorld& w) {
         w.server().Remove(20);
         return true;
       },
       {{L"twin(冲突).txt", "lower"}},
       {{21, L"twin.txt"}},
       {},
       {}},
      {"the twin under its conflict name is edited here",
       {File(20, L"Twin.txt", "upper"), File(21, L"twin.txt", "lower")},
       [](TwinWorld& w) { return w.Edit(L"twin(冲突).txt", "edited here"); },
       {{L"Twin.txt", "upper"}, {L"twin(冲突).txt", "edited here"}},
       {{20, L"Twin.txt"}, {21, L"twin.txt"}},
       {168, 138},
       {{21, "edited here"}}},
      {"a file moved on the server beside its case twin",
       {Dir(50, L"sub"), File(51, L"Twin.txt", "moved", 50), File(52, L"twin.txt", "stays")},
       [](TwinWorld& w) {
         w.server().MoveTo(51, kRootId);
         return true;
       },
       {{L"sub", "<dir>"}, {L"twin.txt", "stays"}, {L"Twin(冲突).txt", "moved"}},
       {{51, L"Twin.txt"}, {52, L"twin.txt"}},
       {},
       {}},
      {"folder case twins",
       {Dir(40, L"Docs"), File(42, L"a.txt", "a", 40), Dir(41, L"docs"), File(43, L"b.txt", "b", 41)},
       nullptr,
       {{L"Docs", "<dir>"}, {L"Docs\\a.txt", "a"}, {L"docs(冲突)", "<dir>"}, {L"docs(冲突)\\b.txt", "b"}},
       {{40, L"Docs"}, {41, L"docs"}, {42, L"a.txt"}, {43, L"b.txt"}},
       {},
       {}},
      // The file system folds letter case in every script, not in ASCII alone.
      {"folder case twins beyond ASCII, each holding a file of one name",
       {Dir(40, L"\x00C4pfel"), File(42, L"x.txt", "upper", 40), Dir(41, L"\x00E4pfel"), File(43, L"x.txt", "lower", 41)},
       nullptr,
       {{L"\x00C4pfel", "<dir>"},
        {L"\x00C4pfel\\x.txt", "upper"},
        {L"\x00E4pfel(冲突)", "<dir>"},
        {L"\x00E4pfel(冲突)\\x.txt", "lower"}},
       {{40, L"\x00C4pfel"}, {41, L"\x00E4pfel"}, {42, L"x.txt"}, {43, L"x.txt"}},
       {},
       {{42, "upper"}, {43, "lower"}}},
      {"an edit in the twin folder goes to its own file only",
       {Dir(40, L"\x00C4pfel"), File(42, L"x.txt", "upper", 40), Dir(41, L"\x00E4pfel"), File(43, L"x.txt", "lower", 41)},
       [](TwinWorld& w) { return w.Edit(L"\x00E4pfel(冲突)\\x.txt", "edited here"); },
       {{L"\x00C4pfel", "<dir>"},
        {L"\x00C4pfel\\x.txt", "upper"},
        {L"\x00E4pfel(冲突)", "<dir>"},
        {L"\x00E4pfel(冲突)\\x.txt", "edited here"}},
       {{40, L"\x00C4pfel"}, {41, L"\x00E4pfel"}, {42, L"x.txt"}, {43, L"x.txt"}},
       {168, 138},
       {{42, "upper"}, {43, "edited here"}}},
      {"file case twins beyond ASCII",
       {File(20, L"\x00C4rger.txt", "upper"), File(21, L"\x00E4rger.txt", "lower")},
       nullptr,
       {{L"\x00C4rger.txt", "upper"}, {L"\x00E4rger(冲突).txt", "lower"}},
       {{20, L"\x00C4rger.txt"}, {21, L"\x00E4rger.txt"}},
       {},
       {{20, "upper"}, {21, "lower"}}},
      {"a server folder named like the engine's cache folder",
       {Dir(60, L".LUMO.cache"), File(61, L"inside.txt", "in", 60), File(62, L"ok.txt", "fine")},
       nullptr,
       {{L"ok.txt", "fine"}},
       {{60, L".LUMO.cache"}, {61, L"inside.txt"}, {62, L"ok.txt"}},
       {},
       {}},
      {"twins by a trailing dot and a trailing space",
       {File(30, L"name", "plain"), Refused(31, L"name."), Refused(32, L"name ")},
       nullptr,
       {{L"name", "plain"}},
       {{30, L"name"}, {31, L"name."}, {32, L"name "}},
       {},
       {}},
  };
  for (const TwinCase& c : cases) {
    SCOPED_TRACE(c.what);
    TwinWorld world(c.server);
    ASSERT_TRUE(world.ready());

    ASSERT_TRUE(world.SyncRoot());
    if (c.then) {
      ASSERT_TRUE(c.then(world));
      ASSERT_TRUE(world.SyncRoot());
    }
    ASSERT_TRUE(world.Rescan());
    ASSERT_TRUE(world.Restart());
    ASSERT_TRUE(world.SyncRoot());
    ASSERT_TRUE(world.Rescan());

    EXPECT_EQ(c.local, world.LocalTree());
    for (const auto& twin : c.twins) EXPECT_EQ(twin.second, world.server().Find(twin.first).name) << twin.first;
    EXPECT_EQ(c.serverChanges, world.ServerChanges());
    for (const auto& content : c.serverContent) EXPECT_EQ(content.second, world.server().Find(content.first).content);
    std::set<std::wstring> paths;
    for (const FileRecord& record : world.Records()) {
      EXPECT_TRUE(paths.insert(ToLowerCase(record.strLocalPath)).second) << "two records for one path";
      EXPECT_TRUE(PathExists(FilePath(record.strLocalPath))) << "a record without its file";
    }
  }
}

}  // namespace server_twins_test
}  // namespace
