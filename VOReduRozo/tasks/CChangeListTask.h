#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "VOReduRozo/tasks/CSyncTask.h"
#include "VOReduRozo/DBHelper/RecordTypes.h"
#include "VOReduRozo/tasks/TaskObserver.h"
#include "network/client/RemoteInterface.h"

// The full-sync task (kind 1): asks the server which directories changed since the version stored
// in the account's Config row, makes one folder task per changed directory (parents first),
// watches them as their observer, and raises the stored version as far as their results allow.
// It makes no file task itself: the folder tasks list their directories.
//
// Threads: made on SYNC_MGR_THREAD; RunInternal and ReRunInternal run on LUMO_FILE_THREAD and
// post every step that touches the child list to thread 1, where the child bookkeeping and the
// version writes run. Each child record holds one reference on its child.
class CChangeListTask : public CSyncTask, public TaskObserver {
 public:
  // One child: the folder task, its last result (0 while it has not finished) and the change-list
  // entry it was made for.
  struct ChildRecord {
    scoped_refptr<CSyncTask> task;  // null after ReleaseChildren
    uint32_t state = 0;
    DiskNetWork::CFileResultSet entry;
  };

  CChangeListTask();
  // A change list wanted because the server reported `version` (a heartbeat): when the stored
  // version has reached it by the time the task runs (the engine's own changes raise it,
  // FollowOwnChange), nothing is asked and the task succeeds at once. 0 (the default): always
  // asked. Thread 1, before the task is queued.
  void SetReportedVersion(uint64_t version) { wanted_.store(version); }
  // Thread 1, while the task waits in the queue: makes it stand for a change list wanted for
  // `version` too (0: always asked), so it skips its request only when the stored version has
  // reached both. False once its first run has begun: it may have looked already, and a change
  // list queued now must ask for itself.
  bool TakeOnVersion(uint64_t version);
  // Thread 1, before the task runs: `earlier`, a change list that had begun when this one was
  // queued, is still applying its list. When this one was wanted for a version (not 0) that
  // list's reply had reached, this one asks nothing: the earlier list brings every change up to
  // it. Should the earlier one fail, the stored version stays behind the server's, and the next
  // heartbeat asks again.
  void FollowAskedList(CChangeListTask* earlier) { askedBefore_ = earlier; }
  // The server version the last reply of this task's request named, while its list is applied
  // or applied in full; 0 before a reply, after a failed request, and once the task failed.
  uint64_t listedVersion() const { return listedVersion_.load(); }
  // The version it was wanted for (0: always asked); kBegun once its first run took it.
  static constexpr uint64_t kBegun = ~0ull;
  uint64_t wantedVersion() const { return wanted_.load(); }

  uint32_t GetEventType() override { return kChangeListEventType; }
  // The task reports no start and no progress.
  void NotifyStart() override {}
  // Thread 1: one child's finish.
  HRESULT OnTaskFinished(CSyncTask* child, const SyncProgressData& report) override;

  // Thread 1: raises the stored sync version to `version`; never lowers it.
  void UpdateVersion(uint64_t version);

  // Parents before children, otherwise in the reply's order: an entry is taken once no entry
  // still waiting is its parent. Entries caught in a cycle of parent links (one that names itself
  // as its parent included) follow after all others, in the reply's order: they are kept, never
  // dropped. E_FAIL when there was such a cycle, else 0.
  static HRESULT OrderByParent(std::vector<DiskNetWork::CFileResultSet>* entries);

  // The version the children's results allow storing: walking the records sorted by version, the
  // last version that every record up to it reached, stepping back to the one before when the
  // first unfinished record has a version of its own.
  static uint64_t VersionReached(const std::vector<ChildRecord>& sorted);

  // Thread 1.
  const std::vector<ChildRecord>& children() const { return children_; }
  uint64_t storedVersionSeen() const { return configCopy_.ullSyncVersion; }

 protected:
  ~CChangeListTask() override;

  void RunInternal() override;
  void ReRunInternal() override;

 private:
  static constexpr uint32_t kChangeListEventType = 128;

  SyncProgressData FinishRecord(uint32_t result, uint32_t value = 0) const;

  // Thread 1 steps.
  void AddChild(scoped_refptr<CSyncTask> child, DiskNetWork::CFileResultSet entry);
  void LaunchChildren();
  void ReleaseChildren();
  void StoreVersion(uint64_t version);
  void FinishSucceeded(uint64_t version);

  std::vector<ChildRecord> children_;
  // Thread 2: the last run's request failed, so a re-run asks again (there are no children).
  bool requestFailed_ = false;
  // The account's Config row as read at the start of the run: its version is what the request
  // sends and the high-water mark UpdateVersion raises.
  ConfigRecord configCopy_;
  // Thread 1 raises it while the task is queued; the first run takes it, leaving kBegun, so a
  // raise either comes before the run looks or is refused (TakeOnVersion).
  std::atomic<uint64_t> wanted_{0};
  // Thread 2: what the first run took from wanted_; re-runs keep it.
  uint64_t reportedVersion_ = 0;
  std::atomic<uint64_t> listedVersion_{0};
  // Set on thread 1 before the task is queued, let go with it (thread 1).
  scoped_refptr<CChangeListTask> askedBefore_;
};
