#pragma once

#include <windows.h>

#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>

#include "Util/RefCounted.h"
#include "VOReduRozo/CSyncTask.h"
#include "VOReduRozo/DiskEvent.h"
#include "VOReduRozo/TaskMgrTexts.h"
#include "transfer/IDiskTransferMgr.h"

class CShellExtendMgr;
class CZRThread;
class ISyncTaskFactory;

// The queue of the signed-in account's sync tasks. It accepts new tasks (dropping duplicates),
// hands each to LUMO_FILE_THREAD to run, re-runs failures while their budget lasts, keeps the
// bookkeeping behind the tray notices (event 350), pauses and continues every task, owns the
// file and network threads and the shell-extension link, and passes network settings to the
// transfer manager on LUMO_NET_THREAD.
//
// Threads: everything on SYNC_MGR_THREAD (thread 1) except SetNetMgr (thread 3). Reached from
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
  void NewChangeListTask();

  // A heartbeat's server version against the stored one: equal does nothing (but, with no task
  // queued, clears what runs left in the cache folder: every server change is applied, so no
  // interrupted download will resume); lower resets the stored version to 0 and asks for a full
  // sync; higher asks for a full sync.
  void CompareVersion(uint64_t server_version);
  // A heartbeat's second step: when a local change was dropped after its re-runs all failed (or a
  // task asked for another look, below), and no file or folder task is queued, runs offline
  // change detection, which hands what still differs from the records back as new tasks. The
  // heartbeat paces these retries and only comes while the server answers.
  void RetryDroppedLocalChanges();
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
  size_t queuedCount() const { return tasks_.size(); }
  size_t inProgressCount() const { return inProgress_.size(); }
  size_t touchedCount() const { return touchedPaths_.size(); }
  CShellExtendMgr* shellExtendMgr() const { return shellExtendMgr_; }

 private:
  friend struct CZRDefaultRefCountedThreadSafeTraits<CTaskMgr>;
  ~CTaskMgr() override;

  void ShowTextNotice(const std::wstring& title, const std::wstring& text);
  void ShowStateNotice(uint32_t state);
  void RunOfflineDetection();
  void ClearCacheLeftovers();
  void Summarise(const SyncProgressData& data);
  void MarkTouched(const std::wstring& path, uint32_t mark);
  void ForgetRecordedMarks(const SyncProgressData& data);
  void Accept(CSyncTask* task);

  std::list<scoped_refptr<CSyncTask>> tasks_;
  CZRThread* fileThread_ = nullptr;
  CZRThread* netThread_ = nullptr;
  LONG running_ = 0;
  CShellExtendMgr* shellExtendMgr_ = nullptr;
  LONG paused_ = 0;
  LONG firstListDone_ = 0;
  // Set when a task of a local change was dropped with its budget spent, or a task asked for
  // another look; cleared by any offline change detection.
  LONG localChangeDropped_ = 0;
  // Lower-cased paths of non-removal events: 1 folder, 2 file. Tells a later removal of a path
  // the record store does not hold what it was; a path's mark goes once a finished task leaves
  // it recorded.
  std::map<std::wstring, uint32_t> touchedPaths_;
  std::set<std::wstring> inProgress_;
  BatchSummary summary_;
  ISyncTaskFactory* factory_ = nullptr;
  OfflineDetection offlineDetection_;
};
