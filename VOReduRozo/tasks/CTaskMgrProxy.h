#pragma once

#include <cstdint>
#include <string>

#include "Util/RefCounted.h"
#include "VOReduRozo/watching/DiskEvent.h"

class CSyncTask;
class CTaskMgr;

// The one door into the task manager from any thread (the directory watcher, the heartbeat, the
// tasks on thread 2, offline detection, the engine). Every method copies its arguments into a
// task posted to SYNC_MGR_THREAD, where the current CTaskMgr is called; with no task manager
// (before sign-in, after sign-out) the body does nothing. No lock and no state of its own:
// events from one thread keep their order because thread 1 runs its queue in order.
class CTaskMgrProxy : public CZRRefCountedThreadSafe<CTaskMgrProxy> {
 public:
  // The process-wide proxy, made by the engine at start. Never null: made on first use.
  static CTaskMgrProxy* GetInstance();

  // The task manager the bodies call; set and cleared on thread 1 by the engine (and tests).
  static void SetCurrentTaskMgr(CTaskMgr* manager);
  static CTaskMgr* CurrentTaskMgr();

  void OnDirEventAsync(const DiskEvent& event);
  void OnFileEventAsync(const DiskEvent& event);
  void GetAndSyncFileList();
  // A heartbeat's server version (the transport thread); reads the stored version as it arrives.
  void HandleHeart(uint64_t version);
  void PushNewTask(CSyncTask* task);
  // CTaskMgr::LookAgainForLocalChanges.
  void LookAgainForLocalChangesAsync();

  // Event wrappers. A removal goes to the folder side whatever the path was; the task manager
  // sorts it into a file or a folder task.
  void OnDirAdded(const std::wstring& path);
  void OnPathRemoved(const std::wstring& path);
  void OnDirRenamed(const std::wstring& old_path, const std::wstring& new_path);
  void OnDirMoved(const std::wstring& old_path, const std::wstring& new_path);
  void OnFileAdded(const std::wstring& path);
  void OnFileRenamed(const std::wstring& old_path, const std::wstring& new_path);
  void OnFileModified(const std::wstring& path);
  void OnFileMoved(const std::wstring& old_path, const std::wstring& new_path);

 private:
  friend struct CZRDefaultRefCountedThreadSafeTraits<CTaskMgrProxy>;
  CTaskMgrProxy() = default;
  ~CTaskMgrProxy() = default;

  // Thread 1 bodies.
  void DoDirEvent(const DiskEvent& event);
  void DoFileEvent(const DiskEvent& event);
  void DoGetAndSyncFileList();
  void DoHandleHeart(uint64_t version, uint64_t stored_when_reported);
  void DoPushNewTask(scoped_refptr<CSyncTask> task);
  void DoLookAgainForLocalChanges();
};
