#include "VOReduRozo/engine/EngineServices.h"
#include "VOReduRozo/tasks/CTaskMgr.h"

#include <algorithm>

#include "Util/CoreLog.h"
#include "Util/FilePath.h"
#include "Util/FolderListing.h"
#include "Util/RunnableMethod.h"
#include "Util/StringUtil.h"
#include "Util/Thread.h"
#include "Util/ThreadTable.h"
#include "VOReduRozo/tasks/CChangeListTask.h"
#include "VOReduRozo/shell/CShellExtendMgr.h"
#include "VOReduRozo/tasks/CTaskMgrProxy.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/IConfig.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/DBHelper/ITransferRecords.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/engine/EngineEvents.h"
#include "VOReduRozo/tasks/FileRetryBackoff.h"
#include "VOReduRozo/engine/EngineServices.h"
#include "VOReduRozo/tasks/ISyncTaskFactory.h"
#include "VOReduRozo/watching/OfflineChangeDetect.h"
#include "VOReduRozo/filetask/RemovedServerCopies.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "framework/ZRMsg.h"

namespace {

constexpr uint32_t kTouchedFolder = 1;
constexpr uint32_t kTouchedFile = 2;

// A change the user made in the sync folder, as opposed to one the server announced.
bool IsLocalChange(uint32_t event_type) {
  return event_type == kDiskEventAdded || event_type == kDiskEventRemoved || event_type == kDiskEventRenamed ||
         event_type == kDiskEventModified || event_type == kDiskEventMoved;
}

// The version a change-list task was made for (0: it always asks the server).
uint64_t ReportedVersionOf(CSyncTask* task) {
  const CChangeListTask* list = dynamic_cast<const CChangeListTask*>(task);
  return list ? list->wantedVersion() : 0;
}

// Whether the queued change list `queued`, which has not begun, does (or now will do) all that
// one wanted for `wanted` would: it skips its request only when the stored version reached both.
bool StandsFor(CSyncTask* queued, uint64_t wanted) {
  CChangeListTask* list = dynamic_cast<CChangeListTask*>(queued);
  return list ? list->TakeOnVersion(wanted) : true;
}

// An empty task that only passes through a thread's queue.
class EmptyTask : public Task {
 public:
  void Run() override {}
};

}  // namespace

CTaskMgr::CTaskMgr() : offlineDetection_(&RunOfflineChangeDetection) {}

CTaskMgr::~CTaskMgr() {
  delete fileThread_;
  delete netThread_;
  if (shellExtendMgr_) shellExtendMgr_->Release();
}

HRESULT CTaskMgr::Init() {
  if (running_) return 0;
  if (!shellExtendMgr_) {
    shellExtendMgr_ = new (std::nothrow) CShellExtendMgr();
    if (!shellExtendMgr_) return E_FAIL;
    shellExtendMgr_->AddRef();
  }
  if (!netThread_) netThread_ = new (std::nothrow) CZRThread("LUMO_NET_THREAD", LUMO_NET_THREAD, CZRMessageLoop::kKindUI);
  if (!fileThread_) {
    fileThread_ = new (std::nothrow) CZRThread("LUMO_FILE_THREAD", LUMO_FILE_THREAD, CZRMessageLoop::kKindIO);
  }
  if (!netThread_ || !fileThread_) return E_FAIL;
  firstListDone_ = 0;
  paused_ = 0;
  InterlockedExchange(&stopping_, 0);
  touchedPaths_.clear();
  ForgetRemovedServerCopies();
  TheFileRetryBackoff().Clear();
  if (shellExtendMgr_->Init() != 0) return E_FAIL;
  if (!netThread_->Start() || !fileThread_->Start()) return E_FAIL;
  PostTaskToThread(LUMO_NET_THREAD, ZR_LOCATION("CTaskMgr::Init"), new EmptyTask());
  running_ = 1;
  return 0;
}

HRESULT CTaskMgr::UnInit() {
  if (!running_) return 0;
  InterlockedExchange(&stopping_, 1);
  for (auto& task : tasks_) {
    task->Cancel();
    task->RemoveObserver(this);
  }
  tasks_.Clear();
  ShowStateNotice(kTrayIdle);
  fileThread_->Stop();
  delete fileThread_;
  fileThread_ = nullptr;
  PostTaskToThread(LUMO_NET_THREAD, ZR_LOCATION("CTaskMgr::UnInit"), new EmptyTask());
  netThread_->Stop();
  delete netThread_;
  netThread_ = nullptr;
  shellExtendMgr_->UnInit();
  shellExtendMgr_->Release();
  shellExtendMgr_ = nullptr;
  running_ = 0;
  return 0;
}

void CTaskMgr::ShowTextNotice(const std::wstring& title, const std::wstring& text) {
  if (paused_) return;
  auto* record = new TrayBalloonRecord();
  record->kind = kBalloonText;
  record->title = title;
  record->text = text;
  PostZRMsgRecord(EVT_TRAY_BALLOON, record);
}

void CTaskMgr::ShowStateNotice(uint32_t state) {
  auto* record = new TrayBalloonRecord();
  record->kind = kBalloonSyncState;
  record->value1 = state;
  PostZRMsgRecord(EVT_TRAY_BALLOON, record);
}

void CTaskMgr::RunOfflineDetection(bool asks_about_the_watch) {
  if (!offlineDetection_) return;
  localChangeDropped_ = 0;
  unrecordedRemoval_ = 0;
  ranSinceComparison_ = 0;
  // The files whose wait is over are compared with the rest now.
  TheFileRetryBackoff().TakeDue();
  const std::wstring root = CurrentLogin::GetInstance()->GetLocalPath();
  if (root.empty()) return;
  if (asks_about_the_watch) {
    finds_.clear();
    collectingFinds_ = 1;
  }
  // The walk reads the whole folder: it runs on thread 2, between two tasks, so this thread goes
  // on with every other task's reports meanwhile and no task writes records while it compares.
  const bool posted = PostTaskToThread(
      LUMO_FILE_THREAD, ZR_LOCATION("CTaskMgr::RunOfflineDetection"),
      NewRunnableMethod(this, &CTaskMgr::DetectOnFileThread, offlineDetection_,
                        Comparison{root, SyncCacheFolderOf(root), asks_about_the_watch}));
  if (posted) {
    ++comparisons_;
  } else {
    collectingFinds_ = 0;
  }
}

void CTaskMgr::DetectOnFileThread(OfflineDetection detection, Comparison comparison) {
  // Stopping: the next login compares anew.
  if (!InterlockedCompareExchange(&stopping_, 0, 0)) detection(comparison.root, comparison.cache);
  // The comparison handed its events to thread 1; this runs after them.
  PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CTaskMgr::DetectOnFileThread"),
                   NewRunnableMethod(this, &CTaskMgr::ComparisonHandedBack, comparison.asksAboutTheWatch));
}

void CTaskMgr::ComparisonHandedBack(bool asked_about_the_watch) {
  if (comparisons_ > 0) --comparisons_;
  if (asked_about_the_watch) collectingFinds_ = 0;
}

void CTaskMgr::NoteFindsOf(const DiskEvent& event) {
  if (collectingFinds_) {
    // The watch's add of a change made while the comparison ran may come before or after it; a
    // path touched before was named by then.
    if (event.type == kDiskEventAdded) {
      const std::wstring path = ToLowerCase(event.path);
      finds_[path] += touchedPaths_.count(path) ? 2 : 1;
    }
    return;
  }
  if (finds_.empty()) return;
  for (const std::wstring* path : {&event.path, &event.newPath}) {
    auto it = path->empty() ? finds_.end() : finds_.find(ToLowerCase(*path));
    if (it != finds_.end()) ++it->second;
  }
}

void CTaskMgr::OnCreateNewTaskUI(scoped_refptr<CSyncTask> task) {
  if (!task) return;
  if (!running_) task->Cancel();
  // The manager's state decides. A task pushed again (a change list or folder task re-running a
  // failed child) may still carry a pause that reached it in an earlier run: it failed and left
  // the queue before the continue, which missed it, and thread 2 would wait on it for good.
  if (paused_) {
    task->Pause();
  } else if (task->paused()) {
    task->Continue();
  }
  if (tasks_.Contains(task.get())) return;
  if (task->kind() == kTaskKindChangeList) {
    // Only a change list that has not begun stands for the new one: one that has asked for its
    // list already (a change-list task never reports progress, so `active` stays clear while its
    // folder tasks run) cannot see what the server changed since, which would wait for the next
    // heartbeat. One that may find nothing to ask takes on the new one's version: every change
    // the server announces would otherwise queue a change list of its own behind the work queued
    // by then, thousands in a first upload.
    const uint64_t wanted = ReportedVersionOf(task.get());
    CChangeListTask* asked = nullptr;
    bool duplicate = false;
    for (CSyncTask* queued : tasks_.changeLists()) {
      // A cancelled one (queued while the manager stopped) will never ask.
      if (queued->cancelled()) continue;
      if (queued->active() || queued->runCount() != 0) {
        // Begun: it may be applying a list that holds the version wanted now.
        if (CChangeListTask* list = dynamic_cast<CChangeListTask*>(queued)) asked = list;
        continue;
      }
      if (StandsFor(queued, wanted)) {
        duplicate = true;
        break;
      }
    }
    if (duplicate) {
      // A duplicate ends here, cancelled: a queued list stands for it. Queued, it would hold a
      // slot behind every file task of a first sync (a heartbeat after each commit makes one),
      // lengthen this walk for each later one, and pass through thread 2 only to end there.
      task->EndWithoutRun();
      return;
    }
    CChangeListTask* list = dynamic_cast<CChangeListTask*>(task.get());
    if (list && asked && !task->cancelled()) list->FollowAskedList(asked);
  } else if (task->kind() == kTaskKindFile) {
    // Only a queued change of the same path can be the same.
    if (const TaskQueue::Tasks* same_path = tasks_.StartingAt(task->ChangePath())) {
      for (CSyncTask* queued : *same_path) {
        if (queued->IsSameTask(task.get())) queued->Cancel();
      }
    }
  }
  if ((task->kind() == kTaskKindFile || task->kind() == kTaskKindFolder) &&
      task->GetEventType() == kDiskEventRemoved) {
    // The entry lives on where the rename takes it: sent as a removal, the server's entry would be
    // deleted and the rename would find nothing to rename (it would go up as new).
    const std::wstring path = task->ChangePath();
    if (const TaskQueue::Tasks* from_here = tasks_.StartingAt(path)) {
      for (CSyncTask* queued : *from_here) {
        if (!queued->MovesAwayFrom(path)) continue;
        LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"%s is renamed or moved away by task %ld: its removal is dropped",
                   path.c_str(), static_cast<long>(queued->id()));
        task->Cancel();
        break;
      }
    }
  }
  if (task->kind() == kTaskKindFile || task->kind() == kTaskKindFolder) {
    // A rename or move of the file or folder to this task's path, still queued, may fail and run
    // again after this task's first run: the entry's record follows it only then.
    if (const TaskQueue::Tasks* moved_here = tasks_.EndingAt(task->ChangePath())) {
      for (CSyncTask* queued : *moved_here) task->FollowEarlierMove(queued);
    }
  }
  tasks_.PushBack(task);
  task->AddObserver(this);
  if ((task->kind() == kTaskKindFile || task->kind() == kTaskKindFolder) && !paused_) ShowStateNotice(kTraySyncing);
  if (!PostTaskToThread(LUMO_FILE_THREAD, ZR_LOCATION("CTaskMgr::OnCreateNewTaskUI"),
                        NewRunnableMethod(task.get(), &CSyncTask::Perform))) {
    // Thread 2 is gone (the manager stopped): the task ends here, and leaves the queue with it.
    task->EndWithoutRun();
  }
}

HRESULT CTaskMgr::OnTaskFinished(CSyncTask* task, const SyncProgressData& data) {
  if (!task) return E_FAIL;
  if (data.result != kResultSuccess && data.result != kResultFinal && task->CanReRun()) {
    PostTaskToThread(LUMO_FILE_THREAD, ZR_LOCATION("CTaskMgr::OnTaskFinished"),
                     NewRunnableMethod(task, &CSyncTask::ReRun));
    return 0;
  }
  // A change list whose own request failed applied nothing: it is not the first change list.
  if (task->kind() == kTaskKindChangeList && data.result != kResultFinal && data.value != kValueRequestFailed &&
      !firstListDone_) {
    firstListDone_ = 1;
    RunOfflineDetection();
  }
  // Only work done counts: a change that fails on every comparison's hand-over (no space, a path
  // too long) must not make a comparison at every heartbeat.
  if ((task->kind() == kTaskKindFile || task->kind() == kTaskKindFolder) && data.result == kResultSuccess) {
    ranSinceComparison_ = 1;
  }
  if (task->kind() == kTaskKindFile && data.result == kResultSuccess) {
    TheFileRetryBackoff().Succeeded(data.path);
    TheFileRetryBackoff().Succeeded(data.path2);
  }
  if (data.result == kResultFailed && data.value != kValueNoSpace && IsLocalChange(task->GetEventType()) &&
      task->runCount() > 1) {
    // Every run failed: nothing else would ever send this change again. A file's own change
    // waits its time (growing with each failure in a row) before a comparison hands it on again;
    // a folder's is looked for at the next quiet heartbeat.
    if (task->kind() == kTaskKindFile) {
      TheFileRetryBackoff().Failed(data.path);
      TheFileRetryBackoff().Failed(data.path2);
      LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"%s failed every run; it waits before it is tried again",
                 data.path.c_str());
    } else {
      localChangeDropped_ = 1;
    }
  }
  if (tasks_.Contains(task)) {
    task->RemoveObserver(this);
    tasks_.Remove(task);
  }
  ForgetRecordedMarks(data);
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Del : %d , %d , %d", task->id(), task->kind(),
             static_cast<int>(tasks_.size()));
  return 0;
}

HRESULT CTaskMgr::OnTaskProgress(CSyncTask*, const SyncProgressData& data) {
  switch (data.status) {
    case kProgressStarted:
      inProgress_.emplace(ToLowerCase(data.path));
      if (!data.path2.empty()) inProgress_.emplace(ToLowerCase(data.path2));
      ShowTextNotice(L"Lumo", SyncingCountText(inProgress_.size()));
      if (shellExtendMgr_) shellExtendMgr_->UpdatePathStateAsync(data);
      break;
    case kProgressFinished:
      for (const std::wstring* path : {&data.path, &data.path2}) {
        auto it = path->empty() ? inProgress_.end() : inProgress_.find(ToLowerCase(*path));
        if (it != inProgress_.end()) inProgress_.erase(it);
      }
      if (data.result == kResultFailed && data.value == kValueNoSpace) {
        auto* record = new DirOversizeRecord();
        record->used = CurrentLogin::GetInstance()->GetUsedSpace();
        record->total = CurrentLogin::GetInstance()->GetTotalSpace();
        record->size = data.size;
        PostZRMsgRecord(EVT_DIR_OVERSIZE, record);
      }
      Summarise(data);
      if (shellExtendMgr_) shellExtendMgr_->UpdatePathStateAsync(data);
      break;
    case kProgressDownload:
    case kProgressUpload:
      if (data.size > data.done) {
        const wchar_t* what = data.status == kProgressDownload ? L"1个文件正在下载" : L"1个文件正在上传";
        ShowTextNotice(L"Lumo", std::wstring(what) + L"\n" + TransferRemainingText(data.size, data.done, data.speed));
      }
      break;
    default:
      break;
  }
  return 0;
}

void CTaskMgr::Summarise(const SyncProgressData& data) {
  if (!running_) return;
  summary_.Record(data.path, data.eventType == kDiskEventRemoved, data.result, data.value);
  if (!tasks_.empty()) return;
  const BatchSummary::Notice notice = summary_.Compose();
  ShowTextNotice(notice.title, notice.text);
  summary_.Clear();
  // The pages SQLite cached for the batch (up to 2 MB, 200 bytes a file after a first sync of
  // 10,000) are read from the file again should the next batch need them: an idle engine holds
  // none.
  GetMainDatabase()->connection().ReleaseMemory();
  if (!paused_) ShowStateNotice(kTrayIdle);
}

void CTaskMgr::Pause() {
  for (auto& task : tasks_) task->Pause();
  ShowTextNotice(L"Lumo", L"当前已暂停同步");
  ShowStateNotice(kTrayPaused);
  if (shellExtendMgr_) shellExtendMgr_->PauseAsync();
  paused_ = 1;
}

void CTaskMgr::Continue() {
  if (shellExtendMgr_) shellExtendMgr_->ContinueAsync();
  // Cleared first: the notices below are the ones that say syncing goes on.
  paused_ = 0;
  RunOfflineDetection();
  for (auto& task : tasks_) task->Continue();
  if (tasks_.empty()) {
    ShowStateNotice(kTrayIdle);
    ShowTextNotice(L"Lumo", L"所有文件同步完成");
  } else {
    ShowStateNotice(kTraySyncing);
    ShowTextNotice(L"Lumo", SyncingCountText(inProgress_.size()));
  }
}

void CTaskMgr::MarkTouched(const std::wstring& path, uint32_t mark) {
  if (path.empty()) return;
  const std::wstring key = ToLowerCase(path);
  auto it = touchedPaths_.find(key);
  if (it != touchedPaths_.end()) {
    it->second = mark;
  } else {
    touchedPaths_.emplace(key, mark);
  }
}

void CTaskMgr::ForgetRecordedMarks(const SyncProgressData& data) {
  // A removal asks the record store first, so the mark of a path it holds is never read: drop
  // it, or the marks of every file synced during the login would pile up.
  IFileInfo* files = GetMainDatabase()->GetFileInfo();
  if (!files || touchedPaths_.empty()) return;
  for (const std::wstring* path : {&data.path, &data.path2}) {
    if (path->empty()) continue;
    auto it = touchedPaths_.find(ToLowerCase(*path));
    FileRecord record;
    if (it != touchedPaths_.end() && files->GetFileRecordByPath(*path, record)) touchedPaths_.erase(it);
  }
}

void CTaskMgr::Accept(CSyncTask* task) {
  if (!task) return;
  OnCreateNewTaskUI(scoped_refptr<CSyncTask>(task));
}

void CTaskMgr::NewFolderTask(const DiskEvent& event) {
  if (paused_) return;
  if (event.type == kDiskEventRemoved) {
    // A removal arrives here for files and folders alike: what the path was decides.
    FileRecord record;
    IFileInfo* files = GetMainDatabase()->GetFileInfo();
    uint32_t mark = 0;
    if (files && files->GetFileRecordByPath(event.path, record)) {
      mark = record.bDir ? kTouchedFolder : kTouchedFile;
    } else {
      auto it = touchedPaths_.find(ToLowerCase(event.path));
      if (it != touchedPaths_.end()) mark = it->second;
      unrecordedRemoval_ = 1;
    }
    if (mark == kTouchedFile) return NewFileTask(event);
    if (mark != kTouchedFolder) return;
  } else {
    NoteFindsOf(event);
    MarkTouched(event.path, kTouchedFolder);
    MarkTouched(event.newPath, kTouchedFolder);
  }
  if (factory_) Accept(factory_->NewFolderTask(event));
}

void CTaskMgr::NewFileTask(const DiskEvent& event) {
  if (paused_) return;
  if (event.type != kDiskEventRemoved) {
    NoteFindsOf(event);
    MarkTouched(event.path, kTouchedFile);
    MarkTouched(event.newPath, kTouchedFile);
  }
  if (factory_) Accept(factory_->NewFileTask(event));
}

void CTaskMgr::NewChangeListTask(uint64_t reported_version) {
  if (!factory_) return;
  CSyncTask* task = factory_->NewChangeListTask();
  if (CChangeListTask* list = dynamic_cast<CChangeListTask*>(task)) list->SetReportedVersion(reported_version);
  Accept(task);
}

void CTaskMgr::CompareVersion(uint64_t server_version, uint64_t stored_when_reported) {
  IConfig* config = GetConfigDatabase()->GetConfig();
  ConfigRecord record;
  const std::wstring account = CurrentLogin::GetInstance()->GetAccount();
  if (!config || !config->GetConfigRecord(account, record)) return;
  if (record.ullSyncVersion == server_version) {
    if (tasks_.empty()) ClearCacheLeftovers();
    return;
  }
  if (server_version < record.ullSyncVersion) {
    // The server announces each change as it makes it, on the heartbeat's own connection, and
    // this thread reads the announcement after other work: the engine's next commits are often
    // answered and stored by then. Taken for a server gone back, every such report cost a full
    // sync of the whole account, and the stored version stayed 0 for the rest of the upload.
    if (stored_when_reported != kStoredVersionUnknown && server_version >= stored_when_reported) return;
    record.ullSyncVersion = 0;
    config->SetConfigRecord(record, kConfigSyncVersion);
  }
  // Often the version is the engine's own last change, which its task is about to apply: the
  // list is asked for only if the stored version has not reached it when the task runs.
  NewChangeListTask(server_version);
}

void CTaskMgr::ClearCacheLeftovers() {
  const std::wstring root = CurrentLogin::GetInstance()->GetLocalPath();
  if (root.empty()) return;
  const std::wstring cache = SyncCacheFolderOf(root);
  // And the engine's own download folder, where downloads land when the transfer engines cannot
  // take the cache folder's path (DownloadCacheFolderFor).
  const std::wstring own = GetAppDataFolder().empty()
                               ? std::wstring()
                               : FilePath(GetAppDataFolder()).Append(kDownloadCacheFolderName).value();
  std::vector<FolderEntry> entries, own_entries;
  const bool listed = ListFolder(cache, &entries) && !entries.empty();
  const bool own_listed = !own.empty() && ListFolder(own, &own_entries) && !own_entries.empty();
  if (!listed && !own_listed) return;
  // A download cut short (a sign-out, a cancelled task) waits here to resume under its target's
  // name and versions; once the server's changes are all applied, none will.
  if (IDownloadFileInfo* downloads = GetMainDatabase()->GetDownloadFileInfo()) downloads->DelAllDownloadFileRecord();
  const size_t deleted = EmptySyncCacheFolder(cache) + (own.empty() ? 0 : EmptySyncCacheFolder(own));
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Nothing to sync: %d files left in the cache folder deleted",
             static_cast<int>(deleted));
}

void CTaskMgr::RecheckLocalChanges() {
  if (!collectingFinds_) {
    for (const auto& find : finds_) {
      if (find.second != 1) continue;
      LogPrintfW(__FILE__, core_log::kLogModuleLumo,
                 L"The watch never named an entry offline detection found (%s): the folder is compared after each "
                 L"spell of work from now on",
                 find.first.c_str());
      watchMissesChanges_ = 1;
      break;
    }
    finds_.clear();
  }
  const bool after_work = watchMissesChanges_ && ranSinceComparison_;
  const bool retry_due = TheFileRetryBackoff().AnyDue();
  if ((!localChangeDropped_ && !unrecordedRemoval_ && !after_work && !retry_due) || paused_ || !running_ ||
      comparisons_ > 0) {
    return;
  }
  if (tasks_.fileAndFolderCount() > 0) return;
  const wchar_t* why = localChangeDropped_   ? L"a local change was dropped after its retries, or named a place that is gone"
                       : unrecordedRemoval_ ? L"an entry without a record was reported gone"
                       : retry_due          ? L"a file that failed every run waited its time"
                                            : L"work ran, and the watch missed an entry before";
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Offline detection: %s", why);
  // Only a comparison asked for by an entry gone without a record tells whether the watch misses
  // changes: a dropped change, or one made before the login's first comparison, is on disk
  // without a record too.
  RunOfflineDetection(unrecordedRemoval_ && !localChangeDropped_ && !watchMissesChanges_ && firstListDone_);
}

void CTaskMgr::SetNetMgrAsync(const DiskTransfer::Download::ProxyInfo& proxy, int download_type,
                              unsigned download_speed) {
  PostTaskToThread(LUMO_NET_THREAD, ZR_LOCATION("CTaskMgr::SetNetMgrAsync"),
                   NewRunnableMethod(this, &CTaskMgr::SetNetMgr, proxy, download_type, download_speed));
}

void CTaskMgr::SetNetMgr(DiskTransfer::Download::ProxyInfo proxy, int download_type, unsigned download_speed) {
  IDiskTransferMgr* transfer = GetEngineTransferMgr();
  if (!transfer) return;
  transfer->SetProxy(&proxy);
  switch (download_type) {
    case 1:
      transfer->SetDownloadSpeedMode(0);
      transfer->SetDownloadSpeedLimit(-1);
      break;
    case 2:
      transfer->SetDownloadSpeedLimit(-1);
      transfer->SetDownloadSpeedMode(1);
      break;
    case 3:
      transfer->SetDownloadSpeedMode(0);
      transfer->SetDownloadSpeedLimit(static_cast<int>(download_speed));
      break;
    default:
      break;
  }
}
