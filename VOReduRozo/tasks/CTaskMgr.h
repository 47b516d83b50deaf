#pragma once

#include <windows.h>

#include <functional>
#include <list>
#include <map>
#include <memory_resource>
#include <set>
#include <string>
#include <string_view>

#include "Util/RefCounted.h"
#include "VOReduRozo/tasks/CSyncTask.h"
#include "VOReduRozo/watching/DiskEvent.h"
#include "VOReduRozo/tasks/TaskMemory.h"
#include "VOReduRozo/tasks/TaskMgrTexts.h"
#include "VOReduRozo/tasks/TaskQueue.h"
#include "transfer/IDiskTransferMgr.h"

class CShellExtendMgr;
class CZRThread;
class ISyncTaskFactory;

// The queue of the signed-in account's sync tasks. It accepts new tasks (dropping duplicates, and
// telling a file or folder task of an earlier queued rename or move to its path, CSyncTask::
// FollowEarlierMove), hands each to LUMO_FILE_THREAD to run (in the order queued; a re-run goes
// behind what is queued by then), re-runs failures while their budget lasts, keeps the
// bookkeeping behind the tray notices (event 350), pauses and continues every task, owns the
// file and network threads and the shell-extension link, and passes network settings to the
// transfer manager on LUMO_NET_THREAD.
//
// Threads: everything on SYNC_MGR_THREAD (thread 1) except SetNetMgr (thread 3) and the offline
// change detections it asks for, which run on LUMO_FILE_THREAD (thread 2). Reached from
// other threads only through CTaskMgrProxy. Reference counted; the engine holds one reference
// from sign-in to sign-out, each queued task holds none (the manager is its observer and removes
// itself before it goes).
class CTaskMgr : public TaskObserver, public CZRRefCountedThreadSafe<CTaskMgr> {
 public:
  // Runs offline change detection over (sync folder, cache folder); RunOfflineChangeDetection
  // unless the engine or a test installs another.
  using OfflineDetection = std::function<void(const std::wstring& root, const std::wstring& cache)>;

  CTaskMgr();

  HRESULT Init();
  HRESULT UnInit();

  // Takes one reference for the queue; a null task is ignored.
  void OnCreateNewTaskUI(scoped_refptr<CSyncTask> task);

  HRESULT OnTaskProgress(CSyncTask* task, const SyncProgressData& data) override;
  HRESULT OnTaskFinished(CSyncTask* task, const SyncProgressData& data) override;

  void Pause();
  void Continue();

  void NewFolderTask(const DiskEvent& event);
  void NewFileTask(const DiskEvent& event);
  // A change-list task; one made for a version the server reported asks nothing when the stored
  // version has reached it by the time it runs (CChangeListTask::SetReportedVersion).
  void NewChangeListTask(uint64_t reported_version = 0);

  // A heartbeat's server version against the stored one: equal does nothing (but, with no task
  // queued, clears what runs left in the cache folder: every server change is applied, so no
  // interrupted download will resume); lower resets the stored version to 0 and asks for a full
  // sync; higher asks for a full sync. `stored_when_reported` is the stored version as the report
  // arrived (kStoredVersionUnknown when it could not be read): a report lower than the stored
  // version but not lower than that one was made before the engine's own changes (or a change
  // list) raised it meanwhile. It says nothing new, and nothing is done; only a server that went
  // back behind what was stored when it spoke resets.
  static constexpr uint64_t kStoredVersionUnknown = ~0ull;
  void CompareVersion(uint64_t server_version, uint64_t stored_when_reported = kStoredVersionUnknown);
  // A heartbeat's second step, once no file or folder task is queued: runs offline change
  // detection, which hands what differs from the records to the task manager as new tasks, when
  // a folder's local change was dropped after its re-runs all failed (or a task asked for another
  // look, below), when a file whose change failed every run waited its time (FileRetryBackoff:
  // the comparison hands no file on before), when the watch reported an entry gone that had no record, and, once such a comparison
  // found an entry the watch never reported, whenever a file or folder task succeeded since the
  // last comparison. The heartbeat paces these runs and only comes while the server answers.
  void RecheckLocalChanges();
  // A task found its event's path gone together with the folder that held it: the event may name
  // the entry under a place the folder has left (renamed or moved since), and the entry itself may
  // still be there under the folder's new place. The next heartbeat that finds no file or folder
  // task queued looks the sync folder over, as for a dropped change.
  void LookAgainForLocalChanges() { localChangeDropped_ = 1; }

  void SetNetMgrAsync(const DiskTransfer::Download::ProxyInfo& proxy, int download_type, unsigned download_speed);
  // Thread 3: proxy, then the download speed mode and limit by download type (1 unlimited,
  // 2 automatic, 3 fixed at `download_speed`).
  void SetNetMgr(DiskTransfer::Download::ProxyInfo proxy, int download_type, unsigned download_speed);

  // Set before Init by the engine (or a test); not owned.
  void SetTaskFactory(ISyncTaskFactory* factory) { factory_ = factory; }
  void SetOfflineDetection(OfflineDetection detection) { offlineDetection_ = std::move(detection); }

  // Inspection, thread 1.
  bool running() const { return running_ != 0; }
  bool paused() const { return paused_ != 0; }
  // The tasks queued, and the comparisons whose findings have not all reached this thread yet.
  size_t queuedCount() const { return tasks_.size() + comparisons_; }
  size_t inProgressCount() const { return inProgress_.size(); }
  size_t touchedCount() const { return touchedPaths_.size(); }
  size_t queueIndexSlots() const { return tasks_.indexSlots(); }
  CShellExtendMgr* shellExtendMgr() const { return shellExtendMgr_; }

 private:
  friend struct CZRDefaultRefCountedThreadSafeTraits<CTaskMgr>;
  ~CTaskMgr() override;

  void ShowTextNotice(const std::wstring& title, const std::wstring& text);
  void ShowStateNotice(uint32_t state);
  // `asks_about_the_watch`: what it hands on as adds tells whether the watch misses changes.
  // Posts the comparison to thread 2.
  void RunOfflineDetection(bool asks_about_the_watch = false);
  struct Comparison {
    std::wstring root;
    std::wstring cache;
    bool asksAboutTheWatch;
  };
  // Thread 2: the comparison itself, unless the manager is stopping.
  void DetectOnFileThread(OfflineDetection detection, Comparison comparison);
  // Posted behind the events of a comparison. For one that asks about the watch, the adds that
  // came until here are its finds (or the watch's report of a change made while it ran).
  void ComparisonHandedBack(bool asked_about_the_watch);
  // A non-removal event: counted for each find it names.
  void NoteFindsOf(const DiskEvent& event);
  void ClearCacheLeftovers();
  void Summarise(const SyncProgressData& data);
  void MarkTouched(const std::wstring& path, uint32_t mark);
  void ForgetRecordedMarks(const SyncProgressData& data);
  void Accept(CSyncTask* task);

  TaskQueue tasks_;
  CZRThread* fileThread_ = nullptr;
  CZRThread* netThread_ = nullptr;
  LONG running_ = 0;
  // Set as UnInit begins: a comparison still queued on thread 2 is not run.
  volatile LONG stopping_ = 0;
  CShellExtendMgr* shellExtendMgr_ = nullptr;
  LONG paused_ = 0;
  LONG firstListDone_ = 0;
  // Set when a task of a local change was dropped with its budget spent, or a task asked for
  // another look; cleared by any offline change detection.
  LONG localChangeDropped_ = 0;
  // Set when the watch reported the removal of a path without a record; cleared by any offline
  // change detection. Such an entry never reached the server, or came and went before its add was
  // looked at; if it went elsewhere in the folder, the watch did not report where (Wine's watch
  // can miss everything in a folder made where a folder renamed under the watch was removed).
  LONG unrecordedRemoval_ = 0;
  // Set for the rest of the login when the comparison that such a removal asked for found an
  // entry without a record that the watch did not name by the next heartbeat either (a change
  // made while the comparison ran is found by both): the watch misses changes, and what it misses
  // next is found by a comparison after each spell of work.
  LONG watchMissesChanges_ = 0;
  // Set when a file or folder task succeeded since the last offline change detection.
  LONG ranSinceComparison_ = 0;
  // The lower-cased paths that comparison handed on as adds, each with the events that named it
  // (a path touched before counts as named): one, the comparison's own, means the watch never did.
  std::map<std::wstring, int> finds_;
  LONG collectingFinds_ = 0;
  // Comparisons posted to thread 2 whose findings have not all come back (ComparisonHandedBack).
  size_t comparisons_ = 0;
  // Paths kept once per queued task, in the task memory (TaskMemory.h), ordered as text; found
  // by a std::wstring without a copy.
  using PathText = std::pmr::wstring;
  struct PathOrder {
    using is_transparent = void;
    bool operator()(std::wstring_view a, std::wstring_view b) const { return a < b; }
  };
  // Lower-cased paths of non-removal events: 1 folder, 2 file. Tells a later removal of a path
  // the record store does not hold what it was; a path's mark goes once a finished task leaves
  // it recorded.
  std::pmr::map<PathText, uint32_t, PathOrder> touchedPaths_{TaskMemory()};
  // Lower-cased paths of the tasks started and not finished (the tray's count).
  std::pmr::set<PathText, PathOrder> inProgress_{TaskMemory()};
  BatchSummary summary_;
  ISyncTaskFactory* factory_ = nullptr;
  OfflineDetection offlineDetection_;
};
