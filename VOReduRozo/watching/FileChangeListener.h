#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Util/ScopedWinHandle.h"
#include "VOReduRozo/watching/DiskEvent.h"
#include "VOReduRozo/watching/FileChangeMerge.h"
#include "VOReduRozo/watching/IFileChangeListener.h"

// Turns the directory watcher's raw changes into the task manager's events. It keeps only the
// changes below the sync folder (not the folder itself, nothing in its cache folder), collects
// them, and every 300 ms merges what came (MergeFileChanges) and hands the result to the task
// manager: folders to its folder side, files to its file side, removals to the folder side. A
// batch that ends with a file renamed away waits one more pass, so a safe save cut by a pass
// still merges as one.
//
// Threads: the sink calls come on the watcher thread and only append to the pending list under
// the lock; the dispatch thread merges and posts; StartDispatch and StopDispatch run on the
// owner's thread (the engine's thread 1). The poster and the offline detection are set before
// StartDispatch and called on the dispatch thread.
class FileChangeListener : public IFileChangeListener {
 public:
  // How long changes collect before a merge pass.
  static constexpr DWORD kMergeIntervalMs = 300;

  enum DiskEventSide { kFolderSide, kFileSide };
  // Where the merged events go; by default CTaskMgrProxy's OnDirEventAsync and OnFileEventAsync.
  using DiskEventPoster = std::function<void(DiskEventSide side, const DiskEvent& event)>;
  // Compares the folder with the account's records, for changes the watcher could not report; by
  // default RunOfflineChangeDetection.
  using OfflineDetection = std::function<void(const std::wstring& root, const std::wstring& cache)>;
  // Told, on the dispatch thread, each time the sync folder stops or starts being the one the
  // watch started on (it went away or cannot be opened, another folder stands at its path, it is
  // back), and when the watch ended. The owner looks at the folder and starts the watch again.
  using FolderTrouble = std::function<void()>;

  FileChangeListener(const std::wstring& sync_root, const std::wstring& cache_folder);
  ~FileChangeListener() override;  // stops the dispatch thread; pending changes are dropped
  FileChangeListener(const FileChangeListener&) = delete;
  FileChangeListener& operator=(const FileChangeListener&) = delete;

  void SetPoster(DiskEventPoster poster) { poster_ = std::move(poster); }
  void SetOfflineDetection(OfflineDetection detection) { offlineDetection_ = std::move(detection); }
  void SetFolderTrouble(FolderTrouble trouble) { trouble_ = std::move(trouble); }

  // Starts the dispatch thread; the sync folder's identity is taken here, before the watch
  // starts on it.
  bool StartDispatch();
  void StopDispatch();

  // One merge pass over everything pending; the dispatch thread's work every interval (tests
  // call it directly). While the sync folder is not the one watched, what the watch reported is
  // dropped: a folder taken away reports its entries as removed, and they were not deleted.
  void DispatchPending();

  // IFileChangeListener (watcher thread).
  void OnFileAdded(std::wstring path) override;
  void OnFileRemoved(std::wstring path) override;
  void OnFileModified(std::wstring path) override;
  void OnFileRenamed(std::wstring old_path, std::wstring new_path) override;
  void OnChangesLost() override;
  void OnWatchEnded() override;

  // True when a change of `path` may become a task: below the sync folder, not the folder itself
  // and not in or at its cache folder. Paths are normalised first.
  bool Accepts(const std::wstring& path) const;

  // What a comparison of the folder with the records found (offline change detection), as events
  // for the poster.
  struct FoundChange {
    DiskEventSide side;
    DiskEvent event;
  };
  // Any thread. The comparison's findings wait one whole merge pass and go out after that pass's
  // changes: a change the user made as the comparison looked (a rename, say, which it may see as
  // the old name gone and the new one added) is the watch's to report, and its report, merged
  // within its window, comes first. Dropped when the dispatch stops first, or while the sync
  // folder is not the one watched.
  void HandOverFoundChanges(std::vector<FoundChange> changes);
  // Any thread: hands `changes` to the listener whose dispatch runs, if any; false when none does
  // (nothing watches: the caller posts them itself).
  static bool HandOverToRunningListener(std::vector<FoundChange>& changes);

 private:
  enum RootState { kRootWatched, kRootGone, kRootOther };
  RootState LookAtRoot() const;
  static unsigned __stdcall ThreadMain(void* param);
  void DispatchLoop();
  void Append(uint32_t type, const std::wstring& path, const std::wstring& second_path);
  // True (once, then false until a pass dispatches) when the batch is to wait a pass for the rest
  // of a safe save.
  bool HoldsForTheNextPass(const std::vector<FileChangeRecord>& batch);
  void Post(const FileChangeRecord& record);
  // A report that names a place gone with its folder (under Wine, a change inside a folder renamed
  // or moved while watched comes under the folder's old path): nothing here can be posted for it,
  // so the deepest folder of it still here is compared with the records once the pass is done.
  void LookAfterPass(const std::wstring& path);
  void LookWhereReportsWereLost();
  void PostByNewPath(uint32_t type, const std::wstring& path, const std::wstring& new_path, const wchar_t* folder_log,
                     const wchar_t* file_log);

  const std::wstring root_;
  const std::wstring cache_;
  DiskEventPoster poster_;
  OfflineDetection offlineDetection_;

  std::mutex lock_;  // guards pending_ and the two lists of found changes
  std::vector<FileChangeRecord> pending_;
  // Handed over since the last pass began, and handed over before it (posted at the next pass).
  std::vector<FoundChange> foundWaiting_;
  std::vector<FoundChange> foundDue_;
  std::atomic<bool> changesLost_{false};
  bool heldOnce_ = false;  // dispatch thread only
  std::vector<std::wstring> lookAt_;  // dispatch thread only: LookAfterPass
  FolderTrouble trouble_;
  std::atomic<bool> watchEnded_{false};
  // The sync folder's identity when the watch started; dispatch thread after StartDispatch.
  uint64_t rootIdentity_ = 0;
  bool haveRootIdentity_ = false;
  RootState rootState_ = kRootWatched;
  bool endTold_ = false;

  ScopedKernelHandle stopEvent_;
  ScopedKernelHandle thread_;
};
