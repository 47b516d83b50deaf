/*
 * Asks the server for the changes after the stored sync version and orders them parents first. It
 * drops entries that have no place in this sync folder, then makes one CFolderSyncTask child for
 * each remaining entry. Children are added, launched and observed on SYNC_MGR_THREAD. As each
 * finishes, OnTaskFinished works out the version the finished children reached in version order
 * and stores it. When nothing runs any more it ends the task as failed, cancelled or succeeded.
 * wanted_ gathers the versions asked for through TakeOnVersion until RunInternal swaps in kBegun.
 */
#include "VOReduRozo/tasks/CChangeListTask.h"

#include <algorithm>
#include <set>

#include "Util/CoreLog.h"
#include "Util/RunnableMethod.h"
#include "Util/StringUtil.h"
#include "Util/ThreadTable.h"
#include "VOReduRozo/foldertask/CFolderSyncTask.h"
#include "VOReduRozo/tasks/CTaskMgrProxy.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/IConfig.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/engine/EngineServices.h"
#include "VOReduRozo/engine/ServerIds.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"

namespace {

// How many times this task itself may run again after a failure.
constexpr LONG kChangeListRetryBudget = 2;
// The server id that stands for the sync root.
constexpr uint32_t kRootDirectoryId = 1;

}  // namespace

CChangeListTask::CChangeListTask() {
  kind_ = kTaskKindChangeList;
  retryBudget_ = kChangeListRetryBudget;
}

CChangeListTask::~CChangeListTask() { ReleaseChildren(); }

SyncProgressData CChangeListTask::FinishRecord(uint32_t result, uint32_t value) const {
  return SyncProgressData(kProgressFinished, result, value, kind_, std::wstring(), 0, std::wstring(), 0);
}

// Each pass takes the first remaining entry whose parent is not still waiting, so a parent always
// comes before its children. Example: [B (parent A), A (parent 1)]: pass one skips B and takes A,
// pass two takes B.
HRESULT CChangeListTask::OrderByParent(std::vector<DiskNetWork::CFileResultSet>* entries) {
  std::multiset<uint32_t> waiting;
  for (const auto& entry : *entries) waiting.insert(entry.id);
  std::vector<DiskNetWork::CFileResultSet> ordered;
  std::vector<DiskNetWork::CFileResultSet> remaining = *entries;
  ordered.reserve(entries->size());
  // The loop stops when a pass takes nothing, which leaves only entries in a cycle.
  for (bool took = true; took && !remaining.empty();) {
    took = false;
    for (auto it = remaining.begin(); it != remaining.end(); ++it) {
      if (waiting.count(it->parent_id)) continue;
      // Only one copy of the id is erased, so a duplicate id keeps its children waiting.
      waiting.erase(waiting.find(it->id));
      ordered.push_back(*it);
      remaining.erase(it);
      took = true;
      break;
    }
  }
  const HRESULT result = remaining.empty() ? 0 : E_FAIL;
  // Entries in a cycle: kept, after the others, in the reply's order.
  ordered.insert(ordered.end(), remaining.begin(), remaining.end());
  entries->swap(ordered);
  return result;
}

// Walks the children in version order up to the first one that has not succeeded. Running children
// have state 0, so they stop the walk too. cur follows the versions of the successes, prev the
// distinct version before cur, and the stopping child may set the result back to prev.
uint64_t CChangeListTask::VersionReached(const std::vector<ChildRecord>& sorted) {
  uint64_t cur = 0, prev = 0;
  for (const ChildRecord& record : sorted) {
    if (record.state == kResultSuccess) {
      if (!record.task) continue;
      if (record.entry.version != cur) prev = cur;
      cur = record.entry.version;
      continue;
    }
    if (record.task && record.entry.version != cur) cur = prev;
    break;
  }
  return cur;
}

// Merges a version asked for before the run begins. Zero on either side absorbs the other: 5 and 7
// give 7, 0 and 7 give 0. It returns false once the run has begun.
bool CChangeListTask::TakeOnVersion(uint64_t version) {
  uint64_t wanted = wanted_.load();
  for (;;) {
    if (wanted == kBegun) return false;
    const uint64_t merged = (wanted == 0 || version == 0) ? 0 : std::max(wanted, version);
    // A failed compare_exchange_weak reloads `wanted`, so the next pass checks kBegun again.
    if (merged == wanted || wanted_.compare_exchange_weak(wanted, merged)) return true;
  }
}

void CChangeListTask::RunInternal() {
  // Later TakeOnVersion calls now return false. A re-run that arrives here already sees kBegun and
  // keeps the reportedVersion_ it had.
  const uint64_t wanted = wanted_.exchange(kBegun);
  if (wanted != kBegun) reportedVersion_ = wanted;
  // Children of an earlier run are dropped on thread 1. This post goes ahead of the AddChild and
  // LaunchChildren posts below.
  PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CChangeListTask::RunInternal"),
                   NewRunnableMethod(this, &CChangeListTask::ReleaseChildren));
  requestFailed_ = false;
  const std::wstring account = CurrentLogin::GetInstance()->GetAccount();
  configCopy_.strVUNumber = account;
  GetConfigDatabase()->GetConfig()->GetConfigRecord(account, configCopy_);
  // The stored version is already at or past the reported one, so the task succeeds without asking
  // the server.
  if (reportedVersion_ != 0 && configCopy_.ullSyncVersion >= reportedVersion_) {
    // The version the server reported was the engine's own change, already applied.
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"【ChangeList】 version %I64u already applied",
               reportedVersion_);
    OnFinishedAsync(FinishRecord(kResultSuccess));
    return;
  }
  if (reportedVersion_ != 0 && askedBefore_ && askedBefore_->listedVersion() >= reportedVersion_) {
    // Asked again, the server would name the same directories, and each would be listed twice.
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"【ChangeList】 version %I64u is in task %d's list",
               reportedVersion_, static_cast<int>(askedBefore_->id()));
    OnFinishedAsync(FinishRecord(kResultSuccess));
    return;
  }

  DiskNetWork::CVersionReq request;
  request.client_version = configCopy_.ullSyncVersion;
  DiskNetWork::CGetChangeListResp reply;
  IDiskRemote* remote = GetEngineRemoteInterface();
  // A missing remote counts as a network failure (255).
  const uint8_t net = remote ? remote->GetChangeList(&request, &reply) : 255;
  if (net != 0 || reply.status != 0) {
    // Not an empty list: nothing is known about the server, so nothing is applied and the stored
    // version stays.
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"【ChangeList】 request failed : %d - %d", net, reply.status);
    requestFailed_ = true;
    // Zero tells later lists that this one covers nothing.
    listedVersion_.store(0);
    OnFinishedAsync(FinishRecord(kResultFailed, kValueRequestFailed));
    return;
  }
  listedVersion_.store(reply.version);
  std::vector<DiskNetWork::CFileResultSet> entries = reply.entries;
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"【ChangeList】 版本 ： %d  ,更改列表个数： %d",
             static_cast<int>(request.client_version), static_cast<int>(entries.size()));
  if (OrderByParent(&entries) != 0) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"【ChangeList】 parent links form a cycle; those entries come last");
  }
  // A folder this sync folder cannot hold (a name the protocol client refused, or the engine's
  // cache folder's name in the root) has no place here, nor has anything beneath it: its task
  // could never succeed, and the list would be asked for again at every heartbeat. The listing
  // of the folder it lies in shows it as failed.
  std::set<uint32_t> without_place;
  for (const DiskNetWork::CFileResultSet& refused : reply.refused) without_place.insert(refused.id);
  uint64_t passed_version = 0;
  std::vector<DiskNetWork::CFileResultSet> placed;
  // Because parents come first, a dropped folder's id is in without_place before its children are
  // checked, and the whole subtree goes with it.
  for (const DiskNetWork::CFileResultSet& entry : entries) {  // parents first
    // Only a folder directly in the root can clash with the cache folder, and never the root's own
    // entry.
    const bool cache = entry.parent_id == kRootDirectoryId && entry.id != kRootDirectoryId &&
                       EqualsIgnoreCase(entry.name, kSyncCacheFolderName) == 0;
    if (cache || without_place.count(entry.parent_id)) {
      without_place.insert(entry.id);
      // The versions of dropped entries still count, so the stored version can move past them.
      passed_version = std::max(passed_version, entry.version);
      continue;
    }
    placed.push_back(entry);
  }
  entries.swap(placed);
  if (entries.empty()) {
    if (passed_version == 0) {
      OnFinishedAsync(FinishRecord(kResultSuccess));
    } else {
      // Storing the version needs thread 1, so FinishSucceeded there stores it and then finishes.
      PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CChangeListTask::RunInternal"),
                       NewRunnableMethod(this, &CChangeListTask::FinishSucceeded, passed_version));
    }
    return;
  }
  for (DiskNetWork::CFileResultSet& entry : entries) {
    // The root entry takes the account name.
    if (entry.id == kRootDirectoryId) entry.name = account;
  }
  // Shared by the children: an entry that left one folder of this change may be in another.
  const SharedChangeListPlaces places = std::make_shared<ChangeListPlaces>(entries);
  for (const DiskNetWork::CFileResultSet& entry : entries) {
    uint8_t id[kRecordIdSize];
    SetServerId(id, entry.id);
    CFolderSyncTask* child = new (std::nothrow) CFolderSyncTask(DiskEvent(kDiskEventServer, L"", L"", id), &entry);
    // When allocation fails the entry gets no child, and nothing else tracks it.
    if (!child) continue;
    // The task manager never re-runs a child; this task does.
    child->set_retryBudget(0);
    child->SharePlaces(places);
    // The child goes in with a reference and a copy of its entry, so the local `entries` may go
    // out of scope.
    PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CChangeListTask::RunInternal"),
                     NewRunnableMethod(this, &CChangeListTask::AddChild, scoped_refptr<CSyncTask>(child), entry));
  }
  PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CChangeListTask::RunInternal"),
                   NewRunnableMethod(this, &CChangeListTask::LaunchChildren));
}

void CChangeListTask::ReRunInternal() {
  // After a failed request the whole run repeats. Otherwise only the children that did not succeed
  // and were not cancelled are launched again.
  InterlockedDecrement(&retryBudget_);
  if (requestFailed_) {
    // Nothing was started last time: ask the server again.
    RunInternal();
    return;
  }
  PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CChangeListTask::ReRunInternal"),
                   NewRunnableMethod(this, &CChangeListTask::LaunchChildren));
}

// ---- thread 1 ----

void CChangeListTask::AddChild(scoped_refptr<CSyncTask> child, DiskNetWork::CFileResultSet entry) {
  // Observing the child is what makes OnTaskFinished run when it ends.
  if (!child) return;
  child->AddObserver(this);
  children_.push_back({child, 0, entry});
}

void CChangeListTask::LaunchChildren() {
  bool launched = false;
  for (ChildRecord& record : children_) {
    // Skipped: children that succeeded, were cancelled (kResultFinal) or were released. Resetting
    // the state to 0 marks a child as running for OnTaskFinished.
    if (record.state == kResultSuccess || record.state == kResultFinal || !record.task) continue;
    record.state = 0;
    record.task->set_retryBudget(0);
    CTaskMgrProxy::GetInstance()->PushNewTask(record.task.get());
    launched = true;
  }
  // With nothing to wait for, no child would ever finish this task.
  if (!launched) OnFinishedAsync(FinishRecord(kResultFailed));
}

// Records stay in children_ with a null task, so they no longer count toward the versions or get
// launched.
void CChangeListTask::ReleaseChildren() {
  for (ChildRecord& record : children_) {
    if (!record.task) continue;
    record.task->RemoveObserver(this);
    record.task = nullptr;
  }
}

// A child not found in the list changes no record, but the totals are still worked out.
HRESULT CChangeListTask::OnTaskFinished(CSyncTask* child, const SyncProgressData& report) {
  if (!child) return E_FAIL;
  for (ChildRecord& record : children_) {
    if (record.task.get() != child) continue;
    record.state = report.result;
    break;
  }
  // Sorted once, at the first finish (the versions never change): sorting again at every child's
  // finish cost a whole sort per child.
  const auto byVersion = [](const ChildRecord& a, const ChildRecord& b) { return a.entry.version < b.entry.version; };
  if (!std::is_sorted(children_.begin(), children_.end(), byVersion)) {
    // The stable sort keeps the reply's parents-first order within one version.
    std::stable_sort(children_.begin(), children_.end(), byVersion);
  }
  const uint64_t reached = VersionReached(children_);
  bool running = false, failed = false, cancelled = false;
  // Running wins over failed, failed over cancelled, and cancelled over success.
  for (const ChildRecord& record : children_) {
    if (record.state == 0) {
      running = true;
    } else if (record.state == kResultFinal) {
      cancelled = true;
    } else if (record.state != kResultSuccess) {
      failed = true;
    }
  }
  if (running) {
    // While children still run, the version reached so far is stored, so a later failure does not
    // lose it.
    PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CChangeListTask::OnTaskFinished"),
                     NewRunnableMethod(this, &CChangeListTask::StoreVersion, reached));
  } else if (failed) {
    // A later list no longer counts on this one (FollowAskedList).
    listedVersion_.store(0);
    OnFinished(FinishRecord(kResultFailed));
  } else if (cancelled) {
    OnFinished(FinishRecord(kResultFinal));
  } else {
    PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CChangeListTask::OnTaskFinished"),
                     NewRunnableMethod(this, &CChangeListTask::FinishSucceeded, reached));
  }
  return 0;
}

// Runs on thread 1, posted from OnTaskFinished.
void CChangeListTask::StoreVersion(uint64_t version) { UpdateVersion(version); }

void CChangeListTask::FinishSucceeded(uint64_t version) {
  UpdateVersion(version);
  OnFinishedAsync(FinishRecord(kResultSuccess));
}

// Never lowers the version. It reads the stored record again and writes only when that record is
// still below `version`. Example: stored 12 by another writer and version 11 means no write. If
// the read fails, configCopy_ is already raised but nothing is written.
void CChangeListTask::UpdateVersion(uint64_t version) {
  if (version <= configCopy_.ullSyncVersion) return;
  configCopy_.ullSyncVersion = version;
  ConfigRecord current;
  const std::wstring account = CurrentLogin::GetInstance()->GetAccount();
  current.strVUNumber = account;
  IConfig* config = GetConfigDatabase()->GetConfig();
  if (!config->GetConfigRecord(account, current)) return;
  if (current.ullSyncVersion >= version) return;
  configCopy_.strUserName = CurrentLogin::GetInstance()->GetUserName();
  config->SetConfigRecord(configCopy_, kConfigSyncVersion);
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"UpdateVersion SetConfigRecord %s : %I64u", account.c_str(),
             version);
}
