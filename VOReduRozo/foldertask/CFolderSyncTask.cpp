// The folder task's life: its runs, its one end report, and the bookkeeping of its children on
// thread 1. The directory work itself is in FolderLocalChanges.cpp and FolderServerChange.cpp.
#include "VOReduRozo/foldertask/CFolderSyncTask.h"

#include <algorithm>


#include "Util/CoreLog.h"
#include "Util/RunnableMethod.h"
#include "Util/ThreadTable.h"
#include "VOReduRozo/tasks/CTaskMgrProxy.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/engine/ServerIds.h"
#include "services/report/ReportSend.h"

namespace {

constexpr LONG kFolderRetryBudget = 3;

}  // namespace

CFolderSyncTask::CFolderSyncTask(const DiskEvent& event, const DiskNetWork::CFileResultSet* entry) : event_(event) {
  kind_ = kTaskKindFolder;
  retryBudget_ = kFolderRetryBudget;
  if (entry) entry_ = *entry;
  if (event_.type != kDiskEventServer) NameLocalChange(&event_.path, &event_.newPath);
  SetServerId(entryId_, entry_.id);
  SetServerId(entryParentId_, entry_.parent_id);
  stats_.event_type = event.type;
  stats_.task_kind = kTaskKindFolder;
}

CFolderSyncTask* CFolderSyncTask::NewAskedListing(const FileRecord& folder, uint64_t version) {
  DiskNetWork::CFileResultSet entry;
  entry.id = ServerId(folder.ucID);
  entry.parent_id = ServerId(folder.ucParentID);
  entry.is_dir = true;
  entry.name = ListingNameOf(folder);
  entry.version = version ? version : 1;
  auto* task = new CFolderSyncTask(DiskEvent(kDiskEventServer, std::wstring(), std::wstring(), folder.ucID), &entry);
  task->askedListing_ = true;
  return task;
}

CFolderSyncTask::~CFolderSyncTask() {
  // Thread 1 (the task family's destruction). A child that outlives this task must not call it.
  LetGo(pending_, nullptr);
  LetGo(failed_, nullptr);
}

void CFolderSyncTask::NotifyStart() {
  if (event_.type == kDiskEventServer) return;
  OnProgress(SyncProgressData(kProgressStarted, 0, 0, kind_, event_.path, event_.type, event_.newPath, 0));
}

bool CFolderSyncTask::IsAccountRoot() const {
  uint8_t root[kRecordIdSize];
  CurrentLogin::GetInstance()->GetRootId(root);
  return event_.type == kDiskEventServer && entry_.id == ServerId(root);
}

void CFolderSyncTask::ReportStarted(const std::wstring& path) {
  // A start without a path would stay in the manager's count of items syncing forever.
  if (path.empty()) return;
  OnProgressAsync(SyncProgressData(kProgressStarted, 0, 0, kind_, path, event_.type, event_.newPath, 0));
}

void CFolderSyncTask::StoreExchange(uint8_t net, uint16_t status) {
  errorType_ = net;
  errorCode_ = status;
}

void CFolderSyncTask::AskForFullSync() { CTaskMgrProxy::GetInstance()->GetAndSyncFileList(); }

void CFolderSyncTask::Finish(uint32_t result, uint32_t detail) {
  const bool root = IsAccountRoot();
  const uint32_t value = (detail != 0 || root) ? kValueSkipped : kValueNone;
  OnFinishedAsync(SyncProgressData(kProgressFinished, result, value, kind_, reportPath_, event_.type, event_.newPath, 0));
  stats_.result = result;
  stats_.duration_ms = GetTickCount() - startTick_;
  SendStatReport(CReportMgr::Instance(), stats_);
}

void CFolderSyncTask::RunInternal() {
  startTick_ = GetTickCount();
  InterlockedExchange(&skipped_, 0);
  InterlockedExchange(&incomplete_, 0);
  ReportStarted(reportPath_);
  if (event_.type != kDiskEventServer) {
    reportPath_ = event_.path;
    ReportStarted(reportPath_);
    const int done = RunLocalOperation();
    Finish(done ? kResultSuccess : kResultFailed, static_cast<uint32_t>(skipped_));
    return;
  }
  PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CFolderSyncTask::RunInternal"),
                   NewRunnableMethod(this, &CFolderSyncTask::CleanUpChildren));
  {
    FileRecord row;
    if (GetMainDatabase()->GetFileInfo()->GetFileRecord(entryId_, row)) {
      reportPath_ = row.strLocalPath;
      ReportStarted(reportPath_);
      // A row newer than the entry (a local rename or move of this folder got a later version
      // since the entry was listed) is up to date too: the entry's name and place are old, and
      // applying them would undo the local change. An asked-for listing names the folder as its
      // record did, and is due whatever version the record holds.
      if (row.bDir && !askedListing_ && row.ullVersion >= entry_.version) {
        Finish(kResultSuccess, 1);
        return;
      }
    }
  }
  const int handled = RemoteMessageHander();
  if (handled == kEntryOutdated) {
    Finish(kResultSuccess, 1);
    return;
  }
  if (handled) {
    PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CFolderSyncTask::RunInternal"),
                     NewRunnableMethod(this, &CFolderSyncTask::OnAfterRunRemoteChangeUI));
    return;
  }
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"RemoteMessageHander Error : ID = %d  %d - %d - %d", id(),
             static_cast<int>(pending_.size()), static_cast<int>(failed_.size()),
             static_cast<int>(succeeded_));
  Finish(kResultFailed, 0);
}

int CFolderSyncTask::RunLocalOperation() {
  switch (event_.type) {
    case kDiskEventAdded:
      return LocalCreateDir();
    case kDiskEventRemoved:
      return LocalDeleteDir();
    case kDiskEventRenamed:
      return LocalRenameDir();
    case kDiskEventMoved:
      return LocalMoveDir();
    default:
      return 0;
  }
}

void CFolderSyncTask::ReRunInternal() {
  startTick_ = GetTickCount();
  if (event_.type != kDiskEventServer) {
    RunInternal();
    return;
  }
  ReportStarted(reportPath_);
  PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CFolderSyncTask::ReRunInternal"),
                   NewRunnableMethod(this, &CFolderSyncTask::ReRunFailedChildren));
}

// ---- thread 1: the children ----

void CFolderSyncTask::LetGo(ChildList& list, CSyncTask* only) {
  for (auto it = list.begin(); it != list.end();) {
    if (only && it->get() != only) {
      ++it;
      continue;
    }
    (*it)->RemoveObserver(this);
    it = list.erase(it);
  }
}

void CFolderSyncTask::CleanUpChildren() {
  LetGo(pending_, nullptr);
  LetGo(failed_, nullptr);
  succeeded_ = 0;
}

void CFolderSyncTask::AdoptChild(scoped_refptr<CSyncTask> child) {
  if (!child) return;
  child->AddObserver(this);
  pending_.push_back(child);
}

void CFolderSyncTask::LaunchChildren() {
  for (const auto& child : pending_) {
    // The task manager never re-runs a child; this task does, pushing the failed ones again.
    child->set_retryBudget(0);
    CTaskMgrProxy::GetInstance()->PushNewTask(child.get());
  }
}

void CFolderSyncTask::OnAfterRunRemoteChangeUI() {
  if (!pending_.empty() || !failed_.empty() || succeeded_ > 0) return;
  PostTaskToThread(LUMO_FILE_THREAD, ZR_LOCATION("CFolderSyncTask::OnAfterRunRemoteChangeUI"),
                   NewRunnableMethod(this, &CFolderSyncTask::FinishAfterChildren, static_cast<uint32_t>(kResultSuccess)));
}

HRESULT CFolderSyncTask::OnTaskFinished(CSyncTask* child, const SyncProgressData& report) {
  if (!child) return E_FAIL;
  // Keep the child while it moves from one list to the other.
  scoped_refptr<CSyncTask> keep(child);
  // A child is in one list once; children finish mostly in the order launched, so it is found
  // near the front of the pending ones.
  auto drop = [child](ChildList& list) {
    auto it = std::find_if(list.begin(), list.end(), [child](const scoped_refptr<CSyncTask>& c) { return c.get() == child; });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
  };
  if (!drop(pending_)) drop(failed_);
  if (report.result == kResultSuccess) {
    ++succeeded_;
    child->RemoveObserver(this);
  } else {
    failed_.push_back(keep);
  }
  if (!pending_.empty()) return 0;
  if (!failed_.empty()) {
    Finish(kResultFailed, 0);
  } else if (event_.type == kDiskEventServer) {
    PostTaskToThread(LUMO_FILE_THREAD, ZR_LOCATION("CFolderSyncTask::OnTaskFinished"),
                     NewRunnableMethod(this, &CFolderSyncTask::FinishAfterChildren, static_cast<uint32_t>(kResultSuccess)));
  } else {
    Finish(kResultSuccess, 0);
  }
  return 0;
}

void CFolderSyncTask::ReRunFailedChildren() {
  if (failed_.empty()) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"ReRun Error : ID = %d  %d - %d - %d", id(),
               static_cast<int>(pending_.size()), static_cast<int>(failed_.size()),
               static_cast<int>(succeeded_));
    Finish(kResultFailed, 0);
    return;
  }
  pending_.splice(pending_.end(), failed_);
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Rerun : ID = %d  %d - %d - %d", id(),
             static_cast<int>(pending_.size()), static_cast<int>(failed_.size()),
             static_cast<int>(succeeded_));
  LaunchChildren();
}

// ---- thread 2: the end of a server change ----

void CFolderSyncTask::FinishAfterChildren(uint32_t code) {
  if (InterlockedCompareExchange(&incomplete_, 0, 0)) {
    // The listing was not applied in full: the directory's version is not recorded, so a later
    // change list comes back to it.
    code = kResultFailed;
  } else if (!UpdateDirectoryRecord()) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld UpdateDirectoryRecord Failed \n", static_cast<long>(id()));
    code = kResultFailed;
  }
  Finish(code, 0);
}
