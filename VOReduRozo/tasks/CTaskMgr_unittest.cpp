#include "VOReduRozo/engine/EngineServices.h"
#include "VOReduRozo/tasks/CTaskMgr.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/testing/ClosureTask.h"
#include "VOReduRozo/filetask/CFileSyncTask.h"
#include "VOReduRozo/tasks/CChangeListTask.h"
#include "VOReduRozo/tasks/CTaskMgrProxy.h"
#include "VOReduRozo/engine/EngineEvents.h"
#include "VOReduRozo/tasks/FileRetryBackoff.h"
#include "VOReduRozo/watching/OfflineChangeDetect.h"
#include "VOReduRozo/engine/EngineServices.h"
#include "VOReduRozo/DBHelper/ITransferRecords.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/DBHelper/sqlite3x.h"
#include "VOReduRozo/tasks/ISyncTaskFactory.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "VOReduRozo/testing/EngineTestSupport.h"
#include "VOReduRozo/testing/FakeRemote.h"
#include "VOReduRozo/testing/FakeSyncTask.h"
#include "VOReduRozo/testing/ServerEntries.h"
#include "framework/ZRCoreStartup.h"
#include "framework/ZRMsg.h"
#include "framework/testing/PumpMessages.h"

namespace {

// Makes fake tasks and keeps a log per task it made, in order.
class FakeFactory : public ISyncTaskFactory {
 public:
  struct Made {
    uint32_t kind;
    DiskEvent event;
    std::shared_ptr<FakeSyncTask::Log> log;
  };

  CSyncTask* NewFileTask(const DiskEvent& event) override { return Make(kTaskKindFile, event); }
  CSyncTask* NewFolderTask(const DiskEvent& event) override { return Make(kTaskKindFolder, event); }
  CSyncTask* NewChangeListTask() override { return Make(kTaskKindChangeList, DiskEvent(kDiskEventChangeList, L"")); }

  std::vector<Made> made() {
    std::lock_guard<std::mutex> hold(lock_);
    return made_;
  }
  // The result every later task's run returns (thread 2).
  std::function<uint32_t()> body;
  uint32_t finishValue = 0;
  uint64_t finishSize = 0;

 private:
  CSyncTask* Make(uint32_t kind, const DiskEvent& event) {
    auto log = std::make_shared<FakeSyncTask::Log>();
    auto* task = new FakeSyncTask(kind, event.type, event.path, log);
    task->body = body;
    task->finishValue = finishValue;
    task->finishSize = finishSize;
    std::lock_guard<std::mutex> hold(lock_);
    made_.push_back({kind, event, log});
    return task;
  }
  std::mutex lock_;
  std::vector<Made> made_;
};

// Records the transfer manager calls that SetNetMgr makes.
class RecordingTransfer : public IDiskTransferMgr {
 public:
  int QueueUpload(const std::wstring&, int*, CFileUploadCallback*) override { return 0; }
  int RemoveUpload(int, int*) override { return 0; }
  int StartUpload(const std::wstring&, uint32_t, const std::wstring&, const std::wstring&, const std::wstring&,
                  const std::wstring&, int*, uint32_t, uint32_t, CFileUploadCallback*) override {
    return 0;
  }
  int ResumeUpload(const std::wstring&, uint32_t, const std::wstring&, const std::wstring&, const std::wstring&,
                   const std::wstring&, int, int*, uint32_t, uint32_t, CFileUploadCallback*) override {
    return 0;
  }
  int StartUploadFromMemory(const std::wstring&, uint32_t, const std::wstring&, const std::wstring&,
                            const std::wstring&, const void*, uint32_t, int, int*, CFileUploadCallback*) override {
    return 0;
  }
  int StopUpload(int, int*) override { return 0; }
  int SetUploadSetting1(int) override { return 0; }
  int SetUploadSetting2(int) override { return 0; }
  int StartDownload(DownTask*, int*, CFileDownCallback*) override { return 0; }
  int ResumeDownload(DownTask*, int*, CFileDownCallback*) override { return 0; }
  int PauseDownload(int) override { return 0; }
  int StopDownload(int) override { return 0; }
  int SetDownloadSpeedLimit(int limit) override {
    calls.push_back("limit " + std::to_string(limit));
    return 0;
  }
  int SetDownloadSpeedMode(int mode) override {
    calls.push_back("mode " + std::to_string(mode));
    return 0;
  }
  int SetProxy(DiskTransfer::Download::ProxyInfo* proxy) override {
    calls.push_back("proxy " + std::to_string(proxy->type) + " " + std::to_string(proxy->port));
    return 0;
  }
  std::vector<std::string> calls;
};

class TaskMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, StartZRCore());
    ASSERT_EQ(S_OK, StartZRMsgBus());
    ASSERT_EQ(S_OK, GetZRMsg(&bus_));
    ASSERT_EQ(S_OK, bus_->AddContextHandler(this, EVT_TRAY_BALLOON, &TaskMgrTest::OnBalloon));
    ASSERT_EQ(S_OK, bus_->AddContextHandler(this, EVT_DIR_OVERSIZE, &TaskMgrTest::OnOversize));
    ASSERT_TRUE(OnThreadOne([this] {
      manager_ = new CTaskMgr();
      manager_->AddRef();
      manager_->SetTaskFactory(&factory_);
      manager_->SetOfflineDetection([this](const std::wstring& root, const std::wstring& cache) {
        offlineRuns_.push_back(root + L"|" + cache);
      });
      CTaskMgrProxy::SetCurrentTaskMgr(manager_);
      ASSERT_EQ(0, manager_->Init());
    }));
  }

  void TearDown() override {
    OnThreadOne([this] {
      manager_->UnInit();
      CTaskMgrProxy::SetCurrentTaskMgr(nullptr);
      manager_->Release();
    });
    DrainEngineThread(SYNC_MGR_THREAD);
    SetEngineTransferMgr(nullptr);
    bus_->Release();
    ShutdownZRCore();
    PumpPendingMessages();
  }

  static bool OnThreadOne(std::function<void()> work) { return RunOnEngineThread(SYNC_MGR_THREAD, std::move(work)); }

  static void OnBalloon(void* context, DWORD, LPARAM param) {
    std::unique_ptr<TrayBalloonRecord> record(reinterpret_cast<TrayBalloonRecord*>(param));
    auto* self = static_cast<TaskMgrTest*>(context);
    if (record->kind == kBalloonSyncState) {
      self->notices_.push_back(L"state " + std::to_wstring(record->value1));
    } else {
      self->notices_.push_back(record->title.str() + L": " + record->text.str());
    }
  }
  static void OnOversize(void* context, DWORD, LPARAM param) {
    std::unique_ptr<DirOversizeRecord> record(reinterpret_cast<DirOversizeRecord*>(param));
    static_cast<TaskMgrTest*>(context)->oversize_.push_back(*record);
  }

  // Waits until every task made so far has finished and the manager's queue is empty, then
  // delivers the notices posted meanwhile.
  bool Settle() {
    bool empty = false;
    const bool ok = WaitUntil([&] {
      // A comparison runs on thread 2 and hands what it finds to thread 1.
      Quiet();
      OnThreadOne([&] { empty = manager_->queuedCount() == 0; });
      return empty;
    });
    Quiet();
    PumpPendingMessages();
    return ok;
  }

  // Waits for what thread 1 has queued, for thread 2's work it posted (a comparison) and for what
  // that handed back.
  static bool Quiet() { return DrainEngineWork(); }

  // Keeps thread 2 busy until the returned event is set.
  HANDLE BlockFileThread() {
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The blocker waits on a handle of its own: the caller closes its one once it opened the
    // gate, and a new handle may take that value before thread 2 gets to the wait.
    HANDLE own = nullptr;
    DuplicateHandle(GetCurrentProcess(), gate, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS);
    PostTaskToThread(LUMO_FILE_THREAD, ZR_LOCATION("test"), new ClosureTask([own] {
                       WaitForSingleObject(own, 20000);
                       CloseHandle(own);
                     }));
    return gate;
  }

  // A file or folder `name` in the synced folder, on disk and in the record store as server id `id`.
  bool Recorded(const std::wstring& name, uint8_t id, bool folder) {
    FileRecord record;
    record.ucID[0] = id;
    record.ucParentID[0] = 1;
    record.bDir = folder ? 1 : 0;
    record.strLocalPath = account_.Path(name);
    const bool made = folder ? CreateDirectoryW(record.strLocalPath.c_str(), nullptr) != FALSE
                             : ScopedTempDir::WriteText(record.strLocalPath, "x");
    return made && account_.files()->AddFileRecord(record);
  }
  bool HasNotice(const std::wstring& text) {
    return std::find(notices_.begin(), notices_.end(), text) != notices_.end();
  }

  TestAccount account_;
  TestSyncThread syncThread_;
  IZRMsg* bus_ = nullptr;
  FakeFactory factory_;
  CTaskMgr* manager_ = nullptr;
  std::vector<std::wstring> notices_;
  std::vector<DirOversizeRecord> oversize_;
  std::vector<std::wstring> offlineRuns_;
};

// Later ones end at once, cancelled, while thread 2 is still busy: a duplicate takes no place in
// the queue (in a first sync a heartbeat after every commit asks for one, and each used to wait
// behind all the file tasks, its slot walked by every later one).
TEST_F(TaskMgrTest, LaterChangeListsAreCancelledAtOnceWhileTheFirstHasNotReported) {
  constexpr size_t kLists = 50;
  HANDLE gate = BlockFileThread();
  for (size_t i = 0; i < kLists; ++i) CTaskMgrProxy::GetInstance()->GetAndSyncFileList();
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  auto made = factory_.made();
  ASSERT_EQ(kLists, made.size());
  for (size_t i = 1; i < kLists; ++i) {
    ASSERT_EQ(1u, made[i].log->Finishes().size()) << i;
    EXPECT_EQ(kResultFinal, made[i].log->Finishes()[0].result) << i;
  }
  size_t queued = 0;
  ASSERT_TRUE(OnThreadOne([&] { queued = manager_->queuedCount(); }));
  EXPECT_EQ(1u, queued);
  SetEvent(gate);
  CloseHandle(gate);
  ASSERT_TRUE(Settle());
  made = factory_.made();
  ASSERT_EQ(1u, made[0].log->Finishes().size());
  EXPECT_EQ(kResultSuccess, made[0].log->Finishes()[0].result);
  EXPECT_EQ(1, made[0].log->runs.load());
  for (size_t i = 1; i < kLists; ++i) {
    EXPECT_EQ(1u, made[i].log->Finishes().size()) << i;
    EXPECT_EQ(0, made[i].log->runs.load()) << i;
  }
  // The first successful change list runs offline detection once, over the folder and its cache.
  EXPECT_EQ(std::vector<std::wstring>{account_.root() + L"|" + account_.root() + L"\\.Lumo.Cache"}, offlineRuns_);
}

TEST_F(TaskMgrTest, AChangeListThatAlreadyRanDoesNotStandForALaterOne) {
  // The first change list has asked for its list (its run has begun): what the server changed
  // after that is for the second one to fetch.
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  factory_.body = [gate] {
    WaitForSingleObject(gate, 20000);
    return kResultSuccess;
  };
  CTaskMgrProxy::GetInstance()->GetAndSyncFileList();
  ASSERT_TRUE(WaitUntil([&] { return !factory_.made().empty() && factory_.made()[0].log->runs.load() == 1; }));
  CTaskMgrProxy::GetInstance()->GetAndSyncFileList();
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  SetEvent(gate);
  ASSERT_TRUE(Settle());
  CloseHandle(gate);
  const auto made = factory_.made();
  ASSERT_EQ(2u, made.size());
  for (const auto& task : made) {
    ASSERT_EQ(1u, task.log->Finishes().size());
    EXPECT_EQ(kResultSuccess, task.log->Finishes()[0].result);
    EXPECT_EQ(1, task.log->runs.load());
  }
}

TEST_F(TaskMgrTest, NewerEventForTheSameFileCancelsTheOlderTask) {
  HANDLE gate = BlockFileThread();
  CTaskMgrProxy::GetInstance()->OnFileModified(account_.Path(L"a.txt"));
  CTaskMgrProxy::GetInstance()->OnFileModified(account_.Path(L"A.TXT"));
  CTaskMgrProxy::GetInstance()->OnFileModified(account_.Path(L"b.txt"));
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  SetEvent(gate);
  CloseHandle(gate);
  ASSERT_TRUE(Settle());
  const auto made = factory_.made();
  ASSERT_EQ(3u, made.size());
  EXPECT_EQ(kResultFinal, made[0].log->Finishes().at(0).result);
  EXPECT_EQ(kResultSuccess, made[1].log->Finishes().at(0).result);
  EXPECT_EQ(kResultSuccess, made[2].log->Finishes().at(0).result);
}

TEST_F(TaskMgrTest, FailuresAreReRunWhileTheBudgetLastsThenCountedFailed) {
  factory_.body = [] { return kResultFailed; };
  CTaskMgrProxy::GetInstance()->OnFileAdded(account_.Path(L"a.txt"));
  ASSERT_TRUE(Settle());
  CTaskMgrProxy::GetInstance()->OnDirAdded(account_.Path(L"d"));
  ASSERT_TRUE(Settle());
  const auto made = factory_.made();
  ASSERT_EQ(2u, made.size());
  EXPECT_EQ(3, made[0].log->runs.load());  // the run and two re-runs
  EXPECT_EQ(4, made[1].log->runs.load());  // the run and three re-runs
  EXPECT_TRUE(made[0].log->destroyed.load() || WaitUntil([&] { return made[0].log->destroyed.load(); }));
  EXPECT_TRUE(HasNotice(L"1个文件同步失败: 1个文件同步失败，请检查您的网络状况。"));
  EXPECT_EQ(L"state 2", notices_.back());
}

TEST_F(TaskMgrTest, SuccessEndsTheBatchWithTheSummaryAndIdle) {
  CTaskMgrProxy::GetInstance()->OnFileAdded(account_.Path(L"a.txt"));
  ASSERT_TRUE(Settle());
  EXPECT_EQ((std::vector<std::wstring>{L"state 1", L"\"a.txt\"同步成功: \"a.txt\"已成功同步到您的Lumo。", L"state 2"}),
            notices_);
}

TEST_F(TaskMgrTest, TheEndOfABatchFreesThePagesTheRecordStoreCached) {
  sqlite3x::DbConnection& db = GetMainDatabase()->connection();
  auto cacheBytes = [&db] {
    int used = 0, highest = 0;
    sqlite3_db_status(db.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    return used;
  };
  db.Execute(L"create table Filler(s TEXT)");
  {
    sqlite3x::DbTransaction transaction(db);
    sqlite3x::DbCommand insert(db, L"insert into Filler(s) values(?)");
    for (int i = 0; i < 2000; ++i) {
      insert.Bind(1, std::wstring(100, L'x'));
      insert.ExecuteNonQuery();
    }
    transaction.Commit();
  }
  const int filled = cacheBytes();
  ASSERT_GT(filled, 200 * 1024);

  CTaskMgrProxy::GetInstance()->OnFileAdded(account_.Path(L"a.txt"));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(L"state 2", notices_.back());
  EXPECT_LT(cacheBytes(), filled / 10);
}

TEST_F(TaskMgrTest, RemovalsAreSortedByTheRecordOrTheTouchedMark) {
  ASSERT_TRUE(Recorded(L"known.txt", 7, false));
  ASSERT_TRUE(Recorded(L"known-dir", 8, true));

  auto* proxy = CTaskMgrProxy::GetInstance();
  proxy->OnFileAdded(account_.Path(L"new.txt"));  // touched as a file, never recorded
  ASSERT_TRUE(Settle());
  proxy->OnPathRemoved(account_.Path(L"known.txt"));
  proxy->OnPathRemoved(account_.Path(L"known-dir"));
  proxy->OnPathRemoved(account_.Path(L"NEW.txt"));
  proxy->OnPathRemoved(account_.Path(L"never-seen"));
  ASSERT_TRUE(Settle());
  const auto made = factory_.made();
  ASSERT_EQ(4u, made.size());
  EXPECT_EQ(kTaskKindFile, made[1].kind);
  EXPECT_EQ(account_.Path(L"known.txt"), made[1].event.path);
  EXPECT_EQ(kTaskKindFolder, made[2].kind);
  EXPECT_EQ(kTaskKindFile, made[3].kind);
  EXPECT_EQ(account_.Path(L"NEW.txt"), made[3].event.path);
  for (size_t i = 1; i < made.size(); ++i) EXPECT_EQ(kDiskEventRemoved, made[i].event.type);
}

TEST_F(TaskMgrTest, AFinishedTaskDropsTheMarkOfAPathTheRecordStoreHolds) {
  // The marks would otherwise hold every path synced during the login.
  ASSERT_TRUE(Recorded(L"synced.txt", 7, false));

  auto* proxy = CTaskMgrProxy::GetInstance();
  proxy->OnFileAdded(account_.Path(L"synced.txt"));
  proxy->OnFileAdded(account_.Path(L"pending.txt"));  // never recorded: its mark stays
  ASSERT_TRUE(Settle());
  size_t marks = 0;
  ASSERT_TRUE(OnThreadOne([&] { marks = manager_->touchedCount(); }));
  EXPECT_EQ(1u, marks);

  // Both removals are still known as files: one by its record, one by its mark.
  proxy->OnPathRemoved(account_.Path(L"synced.txt"));
  proxy->OnPathRemoved(account_.Path(L"pending.txt"));
  ASSERT_TRUE(Settle());
  const auto made = factory_.made();
  ASSERT_EQ(4u, made.size());
  for (size_t i = 2; i < made.size(); ++i) {
    EXPECT_EQ(kTaskKindFile, made[i].kind);
    EXPECT_EQ(kDiskEventRemoved, made[i].event.type);
  }
}

TEST_F(TaskMgrTest, AnEmptiedQueueKeepsNoIndexOfTheBurstItHeld) {
  size_t idle = 0;
  ASSERT_TRUE(OnThreadOne([&] { idle = manager_->queueIndexSlots(); }));
  auto* proxy = CTaskMgrProxy::GetInstance();
  for (int i = 0; i < 3000; ++i) proxy->OnFileAdded(account_.Path(L"f" + std::to_wstring(i)));
  ASSERT_TRUE(Settle());
  ASSERT_EQ(3000u, factory_.made().size());
  size_t after = 0;
  ASSERT_TRUE(OnThreadOne([&] { after = manager_->queueIndexSlots(); }));
  EXPECT_LE(after, idle + 16);  // the hash tables' few first buckets
}

TEST_F(TaskMgrTest, PausedManagerMakesNoTaskAndContinueSaysSo) {
  ASSERT_TRUE(OnThreadOne([this] { manager_->Pause(); }));
  CTaskMgrProxy::GetInstance()->OnFileAdded(account_.Path(L"a.txt"));
  CTaskMgrProxy::GetInstance()->OnDirAdded(account_.Path(L"d"));
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  EXPECT_TRUE(factory_.made().empty());
  ASSERT_TRUE(OnThreadOne([this] { manager_->Continue(); }));
  ASSERT_TRUE(Settle());
  EXPECT_EQ((std::vector<std::wstring>{L"Lumo: 当前已暂停同步", L"state 3", L"state 2", L"Lumo: 所有文件同步完成"}),
            notices_);
  EXPECT_EQ(1u, offlineRuns_.size());
}

TEST_F(TaskMgrTest, QueuedTaskPausedThenContinuedRunsOnce) {
  HANDLE gate = BlockFileThread();
  CTaskMgrProxy::GetInstance()->OnFileAdded(account_.Path(L"a.txt"));
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  ASSERT_TRUE(OnThreadOne([this] { manager_->Pause(); }));
  SetEvent(gate);
  CloseHandle(gate);
  ASSERT_TRUE(OnThreadOne([this] { manager_->Continue(); }));
  ASSERT_TRUE(Settle());
  ASSERT_EQ(1u, factory_.made().size());
  EXPECT_EQ(1, factory_.made()[0].log->runs.load());
}

// A change list or folder task re-runs a failed child by pushing it again. The pause reached the
// child while it ran; the child failed and left the queue before the continue, which therefore
// missed it. Pushed again after the continue, it must run, not wait on its old pause: thread 2
// would wait with it for good, and every later task behind it.
TEST_F(TaskMgrTest, AChildPausedWhileRunningAndPushedAgainAfterContinueRuns) {
  auto log = std::make_shared<FakeSyncTask::Log>();
  auto* fake = new FakeSyncTask(kTaskKindFolder, kDiskEventServer, account_.Path(L"d"), log);
  scoped_refptr<CSyncTask> child(fake);
  child->set_retryBudget(0);  // the parent re-runs it, not the manager
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  fake->body = [log, started, release] {
    if (log->runs.load() > 1) return static_cast<uint32_t>(kResultSuccess);
    SetEvent(started);
    WaitForSingleObject(release, 20000);
    return static_cast<uint32_t>(kResultFailed);
  };
  CTaskMgrProxy::GetInstance()->PushNewTask(child.get());
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started, 20000));
  ASSERT_TRUE(OnThreadOne([this] { manager_->Pause(); }));
  SetEvent(release);
  ASSERT_TRUE(Settle()) << "the failed child leaves the queue";
  ASSERT_TRUE(OnThreadOne([this] { manager_->Continue(); }));
  CTaskMgrProxy::GetInstance()->PushNewTask(child.get());
  EXPECT_TRUE(Settle());
  EXPECT_EQ(2, log->runs.load());
  CloseHandle(started);
  CloseHandle(release);
}

TEST_F(TaskMgrTest, HeartbeatVersionAgainstTheStoredOne) {
  ConfigRecord config;
  ASSERT_TRUE(account_.config()->GetConfigRecord(TestAccount::kAccount, config));
  config.ullSyncVersion = 10;
  ASSERT_TRUE(account_.config()->SetConfigRecord(config, kConfigSyncVersion));
  struct Case {
    uint64_t server;
    uint64_t storedAfter;
    size_t tasksAfter;
  } cases[] = {
      {10, 10, 0},  // equal: nothing
      {5, 0, 1},    // lower: the stored version goes back to 0, then a full sync
      {0, 0, 1},    // equal again
      {20, 0, 2},   // higher: a full sync
  };
  for (const Case& c : cases) {
    CTaskMgrProxy::GetInstance()->HandleHeart(c.server);
    ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(account_.config()->GetConfigRecord(TestAccount::kAccount, config));
    EXPECT_EQ(c.storedAfter, config.ullSyncVersion) << c.server;
    EXPECT_EQ(c.tasksAfter, factory_.made().size()) << c.server;
  }
  for (const auto& made : factory_.made()) EXPECT_EQ(kTaskKindChangeList, made.kind);
}

// The server announces each change as it makes it; thread 1 reads the announcement after other
// work, when the engine's own next commits may have raised the stored version past it. Such a
// report is older than what is stored, not a server gone back: before, each one reset the stored
// version to 0 and cost a full sync of the whole account.
TEST_F(TaskMgrTest, AReportOlderThanTheEnginesOwnLaterChangesResetsNothing) {
  struct Case {
    const char* what;
    uint64_t server;
    uint64_t storedWhenReported;
    uint64_t storedAfter;
    size_t lists;
  } cases[] = {
      {"made before the own commits stored since", 9, 9, 10, 0},
      {"made before them, read as the stored version was older still", 9, 7, 10, 0},
      {"lower than what was stored when it came: the server went back", 5, 9, 0, 1},
      {"the stored version could not be read then: the server went back", 9, CTaskMgr::kStoredVersionUnknown, 0, 1},
      {"higher: a change list", 12, 10, 10, 1},
  };
  for (const Case& c : cases) {
    ConfigRecord config;
    ASSERT_TRUE(account_.config()->GetConfigRecord(TestAccount::kAccount, config));
    config.ullSyncVersion = 10;
    ASSERT_TRUE(account_.config()->SetConfigRecord(config, kConfigSyncVersion));
    const size_t before = factory_.made().size();
    ASSERT_TRUE(OnThreadOne([&] { manager_->CompareVersion(c.server, c.storedWhenReported); }));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(account_.config()->GetConfigRecord(TestAccount::kAccount, config));
    EXPECT_EQ(c.storedAfter, config.ullSyncVersion) << c.what;
    EXPECT_EQ(c.lists, factory_.made().size() - before) << c.what;
  }
}

// Every change the server announces while work is queued (one per commit in a first upload) wants
// a change list; the one queued that has not begun takes each on, and asks the server only when
// the stored version has not reached the highest of them by the time it runs. Before, each
// announcement queued a change list of its own behind the work, thousands in a first upload.
TEST_F(TaskMgrTest, AQueuedChangeListTakesOnTheVersionsReportedMeanwhile) {
  FakeRemote remote;
  std::atomic<int> requests{0};
  remote.getChangeList = [&requests](const DiskNetWork::CVersionReq&, DiskNetWork::CGetChangeListResp& reply) {
    ++requests;
    reply.status = 0;
    return uint8_t(0);
  };
  SetEngineRemoteInterface(&remote);
  struct Case {
    const char* what;
    std::vector<uint64_t> reported;  // 0: a change list that always asks
    uint64_t storedWhenItRuns;
    uint64_t wantedAfter;
    int requests;
  } cases[] = {
      {"the own commits reached the last report", {11, 12, 13}, 13, 13, 0},
      {"they reached only an earlier one", {11, 12, 13}, 12, 13, 1},
      {"one that always asks stands for all", {11, 0, 13}, 13, 0, 1},
  };
  for (const Case& c : cases) {
    ConfigRecord config;
    ASSERT_TRUE(account_.config()->GetConfigRecord(TestAccount::kAccount, config));
    config.ullSyncVersion = 10;
    ASSERT_TRUE(account_.config()->SetConfigRecord(config, kConfigSyncVersion));
    requests = 0;
    HANDLE gate = BlockFileThread();
    // Thread 1 makes, reads and drops them: a duplicate is not queued, so only these keep it.
    std::vector<scoped_refptr<CSyncTask>> lists;
    ASSERT_TRUE(OnThreadOne([&] {
      for (uint64_t version : c.reported) {
        auto* list = new CChangeListTask();
        list->SetReportedVersion(version);
        lists.emplace_back(list);
        manager_->OnCreateNewTaskUI(lists.back());
      }
    }));
    ASSERT_TRUE(OnThreadOne([&] {
      EXPECT_EQ(c.wantedAfter, static_cast<CChangeListTask*>(lists[0].get())->wantedVersion()) << c.what;
      EXPECT_FALSE(lists[0]->cancelled()) << c.what;
      for (size_t i = 1; i < lists.size(); ++i) EXPECT_TRUE(lists[i]->cancelled()) << c.what;
    }));
    ASSERT_TRUE(OnThreadOne([&] { lists.clear(); }));
    config.ullSyncVersion = c.storedWhenItRuns;
    ASSERT_TRUE(account_.config()->SetConfigRecord(config, kConfigSyncVersion));
    SetEvent(gate);
    CloseHandle(gate);
    ASSERT_TRUE(Settle()) << c.what;
    EXPECT_EQ(c.requests, requests.load()) << c.what;
  }
  SetEngineRemoteInterface(nullptr);
}

// A heartbeat that comes while the login's first change list is asking (or applying its list)
// wants a change list of its own; when the first one's reply already named the server version
// it was wanted for, it asks nothing. Before, it listed every directory a second time, and each
// folder was listed and compared twice in a first download.
TEST_F(TaskMgrTest, AChangeListWantedForAVersionAnEarlierListHoldsAsksNothing) {
  struct Case {
    const char* what;
    uint64_t reported;
    int requests;
  } cases[] = {
      {"the earlier reply named the version", 15, 1},
      {"the server changed after the earlier reply", 25, 2},
  };
  for (const Case& c : cases) {
    FakeRemote remote;
    HANDLE asking = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE answer = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> requests{0};
    remote.getChangeList = [&](const DiskNetWork::CVersionReq&, DiskNetWork::CGetChangeListResp& reply) {
      if (++requests == 1) {
        SetEvent(asking);
        WaitForSingleObject(answer, 20000);
      }
      reply.status = 0;
      reply.version = 20;
      return uint8_t(0);
    };
    SetEngineRemoteInterface(&remote);
    ASSERT_TRUE(OnThreadOne([&] { manager_->OnCreateNewTaskUI(scoped_refptr<CSyncTask>(new CChangeListTask())); }));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(asking, 20000)) << c.what;
    ASSERT_TRUE(OnThreadOne([&] {
      auto* later = new CChangeListTask();
      later->SetReportedVersion(c.reported);
      manager_->OnCreateNewTaskUI(scoped_refptr<CSyncTask>(later));
      EXPECT_FALSE(later->cancelled()) << c.what;  // the first one has begun: it cannot take it on
    }));
    SetEvent(answer);
    ASSERT_TRUE(Settle()) << c.what;
    EXPECT_EQ(c.requests, requests.load()) << c.what;
    SetEngineRemoteInterface(nullptr);
    CloseHandle(asking);
    CloseHandle(answer);
  }
}

TEST_F(TaskMgrTest, ALocalChangeDroppedAfterFailedReRunsIsDetectedAgainAtAHeartbeat) {
  ConfigRecord config;
  ASSERT_TRUE(account_.config()->GetConfigRecord(TestAccount::kAccount, config));
  const uint64_t stored = config.ullSyncVersion;  // the heartbeats below ask for no full sync
  struct Case {
    const char* name;
    uint32_t eventType;
    uint32_t result;
    uint32_t value;
    LONG budget;  // -1: the task's own
    size_t detections;
  } cases[] = {
      {"a local add failed on every run", kDiskEventAdded, kResultFailed, kValueNone, -1, 1},
      {"a local rename failed on every run", kDiskEventRenamed, kResultFailed, kValueNone, -1, 1},
      {"a server change: the version left behind lists it again", kDiskEventServer, kResultFailed, kValueNone, -1, 0},
      {"no space: retrying cannot mend it", kDiskEventAdded, kResultFailed, kValueNoSpace, -1, 0},
      {"failed once with no re-run allowed", kDiskEventAdded, kResultFailed, kValueNone, 0, 0},
      {"final", kDiskEventAdded, kResultFinal, kValueNone, -1, 0},
      {"done", kDiskEventAdded, kResultSuccess, kValueNone, -1, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    offlineRuns_.clear();
    auto log = std::make_shared<FakeSyncTask::Log>();
    // A file of its own each: the same file failing again would wait longer (FileRetryBackoff).
    const std::wstring path = account_.Path(L"a" + std::to_wstring(n++) + L".txt");
    scoped_refptr<CSyncTask> task(new FakeSyncTask(kTaskKindFile, c.eventType, path, log));
    static_cast<FakeSyncTask*>(task.get())->body = [&c] { return c.result; };
    static_cast<FakeSyncTask*>(task.get())->finishValue = c.value;
    if (c.budget >= 0) task->set_retryBudget(c.budget);
    ASSERT_TRUE(OnThreadOne([&] {
      manager_->OnCreateNewTaskUI(task);
      task = nullptr;  // the queue's reference is the last one
    }));
    ASSERT_TRUE(Settle()) << c.name;
    EXPECT_TRUE(offlineRuns_.empty()) << c.name;  // not before the server answers again
    for (int heartbeat = 0; heartbeat < 2; ++heartbeat) {
      CTaskMgrProxy::GetInstance()->HandleHeart(stored);
      ASSERT_TRUE(Quiet());
    }
    EXPECT_EQ(c.detections, offlineRuns_.size()) << c.name;  // once, not at every heartbeat
  }
}

// A file whose change fails every run (locked by another program, refused by the server) is
// handed on again only after a wait that grows with each failure in a row: the folder is not
// compared, nor the file read again, at every heartbeat, and the rest of the folder syncs on.
// Before, every heartbeat compared the folder and ran the file's task again, for ever.
TEST_F(TaskMgrTest, AFileThatAlwaysFailsIsTriedAgainAfterAGrowingWait) {
  ConfigRecord config;
  ASSERT_TRUE(account_.config()->GetConfigRecord(TestAccount::kAccount, config));
  uint64_t now = 1000000;
  TheFileRetryBackoff().SetClock([&now] { return now; });
  const std::wstring locked = account_.Path(L"locked.txt");
  const std::wstring other = account_.Path(L"other.txt");
  ASSERT_TRUE(ScopedTempDir::WriteText(locked, "held by another program"));
  // The real comparison: the file has no record, so a comparison that does not pass it over
  // hands it on again.
  ASSERT_TRUE(OnThreadOne([this] { manager_->SetOfflineDetection(&RunOfflineChangeDetection); }));
  const auto tasksFor = [this](const std::wstring& path) {
    int count = 0;
    for (const FakeFactory::Made& made : factory_.made()) count += made.event.path == path ? 1 : 0;
    return count;
  };
  const auto heartbeat = [&] {
    CTaskMgrProxy::GetInstance()->HandleHeart(config.ullSyncVersion);
    ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
    ASSERT_TRUE(Settle());
  };
  factory_.body = [] { return kResultFailed; };
  CTaskMgrProxy::GetInstance()->OnFileAdded(locked);
  ASSERT_TRUE(Settle());
  heartbeat();  // the first failure: tried again at the next quiet heartbeat
  EXPECT_EQ(2, tasksFor(locked));
  // The second in a row: a minute's wait. A comparison asked for by something else passes it
  // over and finds the rest.
  for (int beat = 0; beat < 3; ++beat) heartbeat();
  ASSERT_TRUE(ScopedTempDir::WriteText(other, "another file"));
  ASSERT_TRUE(OnThreadOne([this] { manager_->LookAgainForLocalChanges(); }));
  heartbeat();
  EXPECT_EQ(2, tasksFor(locked));
  EXPECT_EQ(1, tasksFor(other));
  ASSERT_TRUE(DeleteFileW(other.c_str()));
  now += FileRetryBackoff::kFirstWaitMs;
  heartbeat();
  EXPECT_EQ(3, tasksFor(locked));
  // The third: two minutes.
  now += FileRetryBackoff::kFirstWaitMs;
  heartbeat();
  EXPECT_EQ(3, tasksFor(locked));
  now += FileRetryBackoff::kFirstWaitMs;
  heartbeat();
  EXPECT_EQ(4, tasksFor(locked));
  TheFileRetryBackoff().SetClock(nullptr);
}

TEST(FileRetryBackoffTest, TheWaitGrowsWithEachFailureInARowUpToItsBound) {
  const uint64_t minute = 60 * 1000;
  EXPECT_EQ(0u, FileRetryBackoff::WaitAfter(1));
  EXPECT_EQ(1 * minute, FileRetryBackoff::WaitAfter(2));
  EXPECT_EQ(2 * minute, FileRetryBackoff::WaitAfter(3));
  EXPECT_EQ(16 * minute, FileRetryBackoff::WaitAfter(6));
  EXPECT_EQ(30 * minute, FileRetryBackoff::WaitAfter(7));
  EXPECT_EQ(30 * minute, FileRetryBackoff::WaitAfter(64));
  FileRetryBackoff backoff;
  uint64_t now = 0;
  backoff.SetClock([&now] { return now; });
  backoff.Failed(L"C:\\S\\a.txt");
  backoff.Failed(L"C:\\S\\a.txt");
  EXPECT_TRUE(backoff.Waits(L"c:\\s\\A.TXT"));
  EXPECT_FALSE(backoff.AnyDue());
  now += minute;
  EXPECT_FALSE(backoff.Waits(L"C:\\S\\a.txt"));
  EXPECT_TRUE(backoff.AnyDue());
  backoff.TakeDue();
  EXPECT_FALSE(backoff.AnyDue());
  backoff.Failed(L"C:\\S\\a.txt");  // the third in a row
  now += minute;
  EXPECT_TRUE(backoff.Waits(L"C:\\S\\a.txt"));
  backoff.Succeeded(L"C:\\S\\a.txt");
  EXPECT_FALSE(backoff.Waits(L"C:\\S\\a.txt"));
}

TEST_F(TaskMgrTest, ADroppedLocalChangeWaitsForTheQueueAndForContinue) {
  ConfigRecord config;
  ASSERT_TRUE(account_.config()->GetConfigRecord(TestAccount::kAccount, config));
  factory_.body = [] { return kResultFailed; };
  CTaskMgrProxy::GetInstance()->OnFileAdded(account_.Path(L"a.txt"));
  ASSERT_TRUE(Settle());
  // A file task still queued: its own run may send the change; detection would cancel it.
  HANDLE gate = BlockFileThread();
  factory_.body = nullptr;
  CTaskMgrProxy::GetInstance()->OnFileAdded(account_.Path(L"b.txt"));
  CTaskMgrProxy::GetInstance()->HandleHeart(config.ullSyncVersion);
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  EXPECT_TRUE(offlineRuns_.empty());
  SetEvent(gate);
  CloseHandle(gate);
  ASSERT_TRUE(Settle());
  // Paused: Continue runs the detection itself.
  ASSERT_TRUE(OnThreadOne([this] { manager_->Pause(); }));
  CTaskMgrProxy::GetInstance()->HandleHeart(config.ullSyncVersion);
  ASSERT_TRUE(Quiet());
  EXPECT_TRUE(offlineRuns_.empty());
  ASSERT_TRUE(OnThreadOne([this] { manager_->Continue(); }));
  CTaskMgrProxy::GetInstance()->HandleHeart(config.ullSyncVersion);
  ASSERT_TRUE(Quiet());
  EXPECT_EQ(1u, offlineRuns_.size());
}

TEST_F(TaskMgrTest, ARemovalWithoutARecordIsComparedAtAQuietHeartbeat) {
  // A new file moved at once into a folder that Wine's watch does not report shows only as the
  // removal of a path without a record: nothing else would ever send it up.
  ConfigRecord config;
  ASSERT_TRUE(account_.config()->GetConfigRecord(TestAccount::kAccount, config));
  ASSERT_TRUE(Recorded(L"known.txt", 7, false));
  struct Case {
    const char* name;
    const wchar_t* added;  // reported added before (touched); null: not
    const wchar_t* removed;
    size_t detections;
  } cases[] = {
      {"a synced file deleted: its own task sends that", nullptr, L"known.txt", 0},
      {"an entry reported only as gone", nullptr, L"report.docx", 1},
      {"a new file whose add came in an earlier pass", L"new.txt", L"new.txt", 1},
  };
  auto* proxy = CTaskMgrProxy::GetInstance();
  for (const Case& c : cases) {
    offlineRuns_.clear();
    if (c.added) proxy->OnFileAdded(account_.Path(c.added));
    ASSERT_TRUE(Settle()) << c.name;
    proxy->OnPathRemoved(account_.Path(c.removed));
    ASSERT_TRUE(Settle()) << c.name;
    for (int heartbeat = 0; heartbeat < 2; ++heartbeat) {
      proxy->HandleHeart(config.ullSyncVersion);
      ASSERT_TRUE(Quiet());
    }
    EXPECT_EQ(c.detections, offlineRuns_.size()) << c.name;  // once, not at every heartbeat
  }

  // Not while a file or folder task is queued: its own run may still send the change.
  offlineRuns_.clear();
  proxy->OnPathRemoved(account_.Path(L"other.docx"));
  HANDLE gate = BlockFileThread();
  proxy->OnFileAdded(account_.Path(L"b.txt"));
  proxy->HandleHeart(config.ullSyncVersion);
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  EXPECT_TRUE(offlineRuns_.empty());
  SetEvent(gate);
  CloseHandle(gate);
  ASSERT_TRUE(Settle());
  proxy->HandleHeart(config.ullSyncVersion);
  ASSERT_TRUE(Quiet());
  EXPECT_EQ(1u, offlineRuns_.size());
}

TEST_F(TaskMgrTest, OnceAComparisonFoundWhatTheWatchMissedTheFolderIsComparedAfterWork) {
  // Wine's watch, once blind to a folder, stays blind to it: a folder made there later is
  // reported by nothing at all.
  ConfigRecord config;
  ASSERT_TRUE(account_.config()->GetConfigRecord(TestAccount::kAccount, config));
  std::wstring found = account_.Path(L"项目9\\报告10.docx");  // thread 1
  bool finds = false;         // whether the next comparison finds an entry (thread 1)
  bool watchToo = false;      // whether the watch reports it while the comparison runs
  ASSERT_TRUE(OnThreadOne([&] {
    manager_->SetOfflineDetection([&](const std::wstring&, const std::wstring&) {
      offlineRuns_.push_back(finds ? L"found" : L"nothing");
      if (finds) CTaskMgrProxy::GetInstance()->OnFileAdded(found);
      if (watchToo) CTaskMgrProxy::GetInstance()->OnFileAdded(found);
      finds = watchToo = false;
    });
  }));
  auto* proxy = CTaskMgrProxy::GetInstance();
  // Only the login's comparisons after its first one (with its first change list) can tell.
  proxy->GetAndSyncFileList();
  ASSERT_TRUE(Settle());
  offlineRuns_.clear();
  const auto heartbeat = [&] {
    proxy->HandleHeart(config.ullSyncVersion);
    ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
    ASSERT_TRUE(Settle());
  };
  const auto work = [&](const wchar_t* name) {
    proxy->OnFileAdded(account_.Path(name));
    ASSERT_TRUE(Settle());
  };

  // A comparison that finds nothing: later work is left to the watch.
  proxy->OnPathRemoved(account_.Path(L"temp.docx"));
  ASSERT_TRUE(Settle());
  heartbeat();
  work(L"a.txt");
  heartbeat();
  EXPECT_EQ(std::vector<std::wstring>{L"nothing"}, offlineRuns_);

  // One that finds an entry the watch names as well, before it, while it runs or after (a change
  // made about then): the same.
  enum When { kBefore, kWhileItRuns, kAfter };
  for (When when : {kBefore, kWhileItRuns, kAfter}) {
    offlineRuns_.clear();
    const std::wstring entry = account_.Path(L"entry" + std::to_wstring(when));
    if (when == kBefore) proxy->OnFileAdded(entry);
    ASSERT_TRUE(Settle());
    finds = true;
    watchToo = when == kWhileItRuns;
    ASSERT_TRUE(OnThreadOne([&] { found = entry; }));
    proxy->OnPathRemoved(account_.Path(L"报告10.docx"));
    ASSERT_TRUE(Settle());
    heartbeat();
    if (when == kAfter) proxy->OnFileModified(entry);
    ASSERT_TRUE(Settle());
    heartbeat();
    work(L"b.txt");
    heartbeat();
    EXPECT_EQ(std::vector<std::wstring>{L"found"}, offlineRuns_) << when;
  }
  ASSERT_TRUE(OnThreadOne([&] { found = account_.Path(L"项目9\\报告10.docx"); }));

  // One that finds an entry the watch never names: after its own task, and after any later work,
  // once each.
  offlineRuns_.clear();
  finds = true;
  proxy->OnPathRemoved(account_.Path(L"报告10.docx"));
  ASSERT_TRUE(Settle());
  heartbeat();
  heartbeat();
  heartbeat();
  work(L"c.txt");
  heartbeat();
  heartbeat();
  EXPECT_EQ((std::vector<std::wstring>{L"found", L"nothing", L"nothing"}), offlineRuns_);
  // Failed work does not count: what fails at every hand-over (here: no space) would be compared
  // at every beat.
  factory_.body = [] { return kResultFailed; };
  factory_.finishValue = kValueNoSpace;
  work(L"d.txt");
  heartbeat();
  EXPECT_EQ(3u, offlineRuns_.size());
}

// A comparison walks the whole folder: it runs on thread 2, and thread 1 goes on with everything
// else (task reports, new changes, the tray's bookkeeping) meanwhile. The queue counts it until
// what it found has reached thread 1.
TEST_F(TaskMgrTest, AComparisonRunsBesideThreadOne) {
  HANDLE walking = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(OnThreadOne([&] {
    manager_->SetOfflineDetection([&](const std::wstring&, const std::wstring&) {
      SetEvent(walking);
      WaitForSingleObject(done, 20000);
      CTaskMgrProxy::GetInstance()->OnFileAdded(account_.Path(L"found.txt"));
    });
  }));
  // Posted, not waited for: the tasks own what they touch, whenever thread 1 gets to them.
  PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("test"), new ClosureTask([this] { manager_->Continue(); }));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(walking, 20000));
  HANDLE answered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto queued = std::make_shared<std::atomic<size_t>>(0);
  PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("test"), new ClosureTask([this, queued, answered] {
                     queued->store(manager_->queuedCount());
                     SetEvent(answered);
                   }));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(answered, 5000));  // thread 1 answers while the walk runs
  SetEvent(done);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(1u, queued->load());
  CloseHandle(answered);
  EXPECT_EQ(1u, factory_.made().size());
  CloseHandle(walking);
  CloseHandle(done);
}

TEST_F(TaskMgrTest, WhatRunsLeftInTheCacheGoesAtAHeartbeatOnceEverythingIsApplied) {
  ConfigRecord config;
  ASSERT_TRUE(account_.config()->GetConfigRecord(TestAccount::kAccount, config));
  config.ullSyncVersion = 10;
  ASSERT_TRUE(account_.config()->SetConfigRecord(config, kConfigSyncVersion));
  const std::wstring cache = SyncCacheFolderOf(account_.root());
  const std::wstring leftover = cache + L"\\0123456789ABCDEF0123456789ABCDEF_0500000001000000";
  IDownloadFileInfo* downloads = GetMainDatabase()->GetDownloadFileInfo();
  ASSERT_NE(nullptr, downloads);
  auto leave = [&] {
    ASSERT_TRUE(EnsureSyncCacheFolder(cache));
    ASSERT_TRUE(ScopedTempDir::WriteFile(leftover, {1, 2, 3}));  // half a download
    DownloadFileRecord record;
    record.strLocalPath = account_.Path(L"old name.txt");
    record.ullServerFileVersion = 5;
    downloads->DelDownloadFileRecord(record.strLocalPath);
    ASSERT_TRUE(downloads->AddDownloadFileRecord(record));
  };
  auto left = [&] {
    DownloadFileRecord record;
    const bool file = GetFileAttributesW(leftover.c_str()) != INVALID_FILE_ATTRIBUTES;
    const bool stored = downloads->GetDownloadFileRecord(account_.Path(L"old name.txt"), record) != FALSE;
    EXPECT_EQ(file, stored);
    return file;
  };

  // The server is ahead: its changes are still to come down, and may resume the download.
  leave();
  CTaskMgrProxy::GetInstance()->HandleHeart(11);
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  ASSERT_TRUE(Settle());
  EXPECT_TRUE(left());

  // Up to date, but a task is queued: it may be using the cache.
  ASSERT_TRUE(account_.config()->GetConfigRecord(TestAccount::kAccount, config));
  HANDLE gate = BlockFileThread();
  CTaskMgrProxy::GetInstance()->OnFileAdded(account_.Path(L"a.txt"));
  CTaskMgrProxy::GetInstance()->HandleHeart(config.ullSyncVersion);
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  EXPECT_TRUE(left());
  SetEvent(gate);
  CloseHandle(gate);
  ASSERT_TRUE(Settle());

  // Up to date and idle.
  CTaskMgrProxy::GetInstance()->HandleHeart(config.ullSyncVersion);
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  EXPECT_FALSE(left());
}

TEST_F(TaskMgrTest, SetNetMgrCallsByDownloadType) {
  struct Case {
    int type;
    unsigned speed;
    std::vector<std::string> calls;
  } cases[] = {
      {1, 50, {"proxy 3 8080", "mode 0", "limit -1"}},
      {2, 50, {"proxy 3 8080", "limit -1", "mode 1"}},
      {3, 50, {"proxy 3 8080", "mode 0", "limit 50"}},
      {9, 50, {"proxy 3 8080"}},
  };
  for (const Case& c : cases) {
    RecordingTransfer transfer;
    SetEngineTransferMgr(&transfer);
    DiskTransfer::Download::ProxyInfo proxy;
    proxy.type = 3;
    proxy.port = 8080;
    ASSERT_TRUE(OnThreadOne([&] { manager_->SetNetMgrAsync(proxy, c.type, c.speed); }));
    ASSERT_TRUE(DrainEngineThread(LUMO_NET_THREAD));
    EXPECT_EQ(c.calls, transfer.calls) << c.type;
    SetEngineTransferMgr(nullptr);
  }
}

TEST_F(TaskMgrTest, SpaceFailurePostsTheOversizeRecord) {
  CurrentLogin::GetInstance()->SetSpace(1000, 900);
  factory_.body = [] { return kResultFailed; };
  factory_.finishValue = kValueNoSpace;
  factory_.finishSize = 500;
  CTaskMgrProxy::GetInstance()->OnFileAdded(account_.Path(L"big.bin"));
  ASSERT_TRUE(Settle());
  ASSERT_FALSE(oversize_.empty());
  EXPECT_EQ(900u, oversize_[0].used);
  EXPECT_EQ(1000u, oversize_[0].total);
  EXPECT_EQ(500u, oversize_[0].size);
}

// A file task the server started knows its path only once it found the file's place: what it
// reported before that must not stay in the count of files syncing ("正在同步N个文件").
TEST_F(TaskMgrTest, AServerFileTaskLeavesNothingInTheSyncingCount) {
  FakeRemote remote;
  SetEngineRemoteInterface(&remote);
  ASSERT_TRUE(OnThreadOne([this] { manager_->OnCreateNewTaskUI(new CFileSyncTask(ServerFileEntry(30, L"empty.txt", "", 2))); }));
  ASSERT_TRUE(Settle());
  SetEngineRemoteInterface(nullptr);
  EXPECT_TRUE(PathExists(FilePath(account_.Path(L"empty.txt"))));
  size_t syncing = 99;
  ASSERT_TRUE(OnThreadOne([&] { syncing = manager_->inProgressCount(); }));
  EXPECT_EQ(0u, syncing);
}

// Signed out: a child a folder task hands over finds no manager. It never runs, so it ends there
// and says so to its parent, which would otherwise wait for it, both kept until the process ends.
TEST_F(TaskMgrTest, AChildHandedOverAfterTheManagerWentEndsAndTellsItsParent) {
  struct Parent : TaskObserver {
    HRESULT OnTaskFinished(CSyncTask*, const SyncProgressData& data) override {
      results.push_back(data.result);
      return 0;
    }
    std::vector<uint32_t> results;
  } parent;
  auto log = std::make_shared<FakeSyncTask::Log>();
  scoped_refptr<FakeSyncTask> child(new FakeSyncTask(kTaskKindFile, kDiskEventAdded, account_.Path(L"c.txt"), log));
  ASSERT_TRUE(OnThreadOne([&] {
    child->AddObserver(&parent);
    CTaskMgrProxy::SetCurrentTaskMgr(nullptr);
  }));
  CTaskMgrProxy::GetInstance()->PushNewTask(child.get());
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  ASSERT_TRUE(OnThreadOne([&] {
    child->RemoveObserver(&parent);
    CTaskMgrProxy::SetCurrentTaskMgr(manager_);
  }));
  EXPECT_EQ((std::vector<uint32_t>{kResultFinal}), parent.results);
  EXPECT_EQ(0, log->runs.load());
  EXPECT_TRUE(child->cancelled());
}

TEST_F(TaskMgrTest, EventsWithoutATaskManagerAreDropped) {
  ASSERT_TRUE(OnThreadOne([] { CTaskMgrProxy::SetCurrentTaskMgr(nullptr); }));
  CTaskMgrProxy::GetInstance()->OnFileAdded(account_.Path(L"a.txt"));
  CTaskMgrProxy::GetInstance()->GetAndSyncFileList();
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  EXPECT_TRUE(factory_.made().empty());
  ASSERT_TRUE(OnThreadOne([this] { CTaskMgrProxy::SetCurrentTaskMgr(manager_); }));
}

}  // namespace
