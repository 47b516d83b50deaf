/*
 * Lets any thread hand work to the task manager without touching it directly. Each public call
 * binds its arguments into a runnable method on this proxy and posts it to SYNC_MGR_THREAD. There
 * the matching Do body looks up the current CTaskMgr and forwards the call, or does nothing when
 * none is set. The event wrappers only build a DiskEvent of the right kind and send it down the
 * folder or file route.
 */
#include "VOReduRozo/tasks/CTaskMgrProxy.h"


#include "Util/RunnableMethod.h"
#include "Util/ThreadTable.h"
#include "VOReduRozo/tasks/CSyncTask.h"
#include "VOReduRozo/tasks/CTaskMgr.h"
#include "VOReduRozo/tasks/OwnChangeVersion.h"

namespace {

// Read and written with no lock, so every read and write must happen on SYNC_MGR_THREAD; a posted
// body sees the manager set when it runs, not when it was posted.
CTaskMgr* g_currentTaskMgr = nullptr;  // thread 1 only

}  // namespace

CTaskMgrProxy* CTaskMgrProxy::GetInstance() {
  // Made once and kept (one reference) until the process ends.
  static CTaskMgrProxy* proxy = [] {
    auto* made = new CTaskMgrProxy();
    // Nothing ever releases this reference, so the count never reaches zero and the proxy is never
    // deleted.
    made->AddRef();
    return made;
  }();
  return proxy;
}

void CTaskMgrProxy::SetCurrentTaskMgr(CTaskMgr* manager) { g_currentTaskMgr = manager; }

CTaskMgr* CTaskMgrProxy::CurrentTaskMgr() { return g_currentTaskMgr; }

void CTaskMgrProxy::OnDirEventAsync(const DiskEvent& event) {
  PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CTaskMgrProxy::OnDirEventAsync"),
                   NewRunnableMethod(this, &CTaskMgrProxy::DoDirEvent, event));
}

void CTaskMgrProxy::OnFileEventAsync(const DiskEvent& event) {
  PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CTaskMgrProxy::OnFileEventAsync"),
                   NewRunnableMethod(this, &CTaskMgrProxy::DoFileEvent, event));
}

void CTaskMgrProxy::GetAndSyncFileList() {
  PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CTaskMgrProxy::GetAndSyncFileList"),
                   NewRunnableMethod(this, &CTaskMgrProxy::DoGetAndSyncFileList));
}

void CTaskMgrProxy::HandleHeart(uint64_t version) {
  // Thread 1 compares later, when the engine's own changes may have raised the stored version
  // past a report made before them: the version stored as the report arrives tells the two apart.
  uint64_t stored = 0;
  // On a failed read the sentinel is sent instead of 0, so CompareVersion can tell an unknown
  // version from a stored zero; the tests show such a report then resets the stored version and
  // queues a change list.
  if (!ReadStoredSyncVersion(&stored)) stored = CTaskMgr::kStoredVersionUnknown;
  PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CTaskMgrProxy::HandleHeart"),
                   NewRunnableMethod(this, &CTaskMgrProxy::DoHandleHeart, version, stored));
}

void CTaskMgrProxy::PushNewTask(CSyncTask* task) {
  PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CTaskMgrProxy::PushNewTask"),
                   NewRunnableMethod(this, &CTaskMgrProxy::DoPushNewTask, scoped_refptr<CSyncTask>(task)));
}

void CTaskMgrProxy::LookAgainForLocalChangesAsync() {
  PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CTaskMgrProxy::LookAgainForLocalChangesAsync"),
                   NewRunnableMethod(this, &CTaskMgrProxy::DoLookAgainForLocalChanges));
}

void CTaskMgrProxy::DoDirEvent(const DiskEvent& event) {
  if (CTaskMgr* manager = CurrentTaskMgr()) manager->NewFolderTask(event);
}

void CTaskMgrProxy::DoFileEvent(const DiskEvent& event) {
  if (CTaskMgr* manager = CurrentTaskMgr()) manager->NewFileTask(event);
}

void CTaskMgrProxy::DoGetAndSyncFileList() {
  if (CTaskMgr* manager = CurrentTaskMgr()) manager->NewChangeListTask();
}

void CTaskMgrProxy::DoHandleHeart(uint64_t version, uint64_t stored_when_reported) {
  if (CTaskMgr* manager = CurrentTaskMgr()) {
    // The local recheck follows every comparison, whatever the comparison decided to do.
    manager->CompareVersion(version, stored_when_reported);
    manager->RecheckLocalChanges();
  }
}

// A null task with no manager is simply dropped; the tests show a non-null one finishes as final
// with zero runs.
void CTaskMgrProxy::DoPushNewTask(scoped_refptr<CSyncTask> task) {
  if (CTaskMgr* manager = CurrentTaskMgr()) {
    manager->OnCreateNewTaskUI(task);
  } else if (task) {
    // Signed out: a folder's or change list's child that will never run ends here, so its parent
    // stops waiting for it and both are let go.
    task->EndWithoutRun();
  }
}

void CTaskMgrProxy::DoLookAgainForLocalChanges() {
  if (CTaskMgr* manager = CurrentTaskMgr()) manager->LookAgainForLocalChanges();
}

void CTaskMgrProxy::OnDirAdded(const std::wstring& path) { OnDirEventAsync(DiskEvent(kDiskEventAdded, path)); }

// A removed file also takes this route: removing known.txt still reaches NewFolderTask, and the
// tests show the manager turns it into a file task.
void CTaskMgrProxy::OnPathRemoved(const std::wstring& path) {
  OnDirEventAsync(DiskEvent(kDiskEventRemoved, path));
}

void CTaskMgrProxy::OnDirRenamed(const std::wstring& old_path, const std::wstring& new_path) {
  OnDirEventAsync(DiskEvent(kDiskEventRenamed, old_path, new_path));
}

void CTaskMgrProxy::OnDirMoved(const std::wstring& old_path, const std::wstring& new_path) {
  OnDirEventAsync(DiskEvent(kDiskEventMoved, old_path, new_path));
}

// File events differ from folder events only in reaching NewFileTask instead of NewFolderTask on
// thread 1.
void CTaskMgrProxy::OnFileAdded(const std::wstring& path) { OnFileEventAsync(DiskEvent(kDiskEventAdded, path)); }

void CTaskMgrProxy::OnFileRenamed(const std::wstring& old_path, const std::wstring& new_path) {
  OnFileEventAsync(DiskEvent(kDiskEventRenamed, old_path, new_path));
}

void CTaskMgrProxy::OnFileModified(const std::wstring& path) {
  OnFileEventAsync(DiskEvent(kDiskEventModified, path));
}

void CTaskMgrProxy::OnFileMoved(const std::wstring& old_path, const std::wstring& new_path) {
  OnFileEventAsync(DiskEvent(kDiskEventMoved, old_path, new_path));
}
