#pragma once

#include <windows.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "Util/RefCounted.h"
#include "Util/SyncTaskTraits.h"
#include "VOReduRozo/engine/SyncProgressData.h"
#include "VOReduRozo/tasks/TaskObserver.h"

struct FileRecord;
class IFileInfo;

// The unit of synchronisation work: a change list (kind 1), a folder (kind 2) or a file (kind 3).
//
// Threads: created, queued, observed and destroyed on SYNC_MGR_THREAD (thread 1); Perform and
// ReRun run on LUMO_FILE_THREAD (thread 2). Pause, Continue and Cancel arrive from thread 1 at
// any time; the flags they touch are interlocked and the wake event is the only blocking point.
// Whoever drops the last reference, the object is deleted on thread 1 (CSyncTaskTraits).
//
// Ownership: the task manager's queue holds one reference; every posted work item holds one
// while it waits; a running task holds one on itself from Perform until its finish is delivered.
class CSyncTask : public CZRRefCountedThreadSafe<CSyncTask, CSyncTaskTraits> {
 public:
  int32_t id() const { return id_; }
  uint32_t kind() const { return kind_; }
  LONG retryBudget() const { return InterlockedCompareExchange(&retryBudget_, 0, 0); }
  void set_retryBudget(LONG budget) { InterlockedExchange(&retryBudget_, budget); }
  bool paused() const { return InterlockedCompareExchange(&paused_, 0, 0) != 0; }
  bool cancelled() const { return InterlockedCompareExchange(&cancelled_, 0, 0) != 0; }
  bool active() const { return active_ != 0; }
  int64_t accountNumber() const { return accountNumber_; }
  // Runs begun so far (thread 2 counts, any thread reads).
  uint32_t runCount() const { return static_cast<uint32_t>(InterlockedCompareExchange(&runCount_, 0, 0)); }

  // Slots, in the order of the task family's table.
  virtual void Destroy();
  virtual uint32_t GetEventType() = 0;
  virtual void NotifyStart() = 0;
  // Thread 1: tells every observer in order.
  virtual void OnProgress(SyncProgressData data);
  // Thread 1: the run's own reference goes (the call holds one until it returns), then every
  // observer hears OnTaskFinished then OnTaskProgress.
  virtual void OnFinished(SyncProgressData data);
  // Any thread: carry a copy of the record to thread 1.
  virtual void OnProgressAsync(SyncProgressData data);
  virtual void OnFinishedAsync(SyncProgressData data);
  virtual bool IsSameTask(CSyncTask* other);
  virtual HRESULT Cancel();
  virtual bool CanReRun();
  virtual HRESULT Pause();
  virtual HRESULT Continue();
  // Thread 2.
  virtual void ReRun();
  virtual void Perform();

  // Thread 1, for a task whose run can no longer be posted (no task manager, or its thread 2 gone):
  // cancels it and, unless a run of it is under way (that one reports its own end), tells every
  // observer it ended final. A parent waiting for it goes on, and neither waits for good.
  void EndWithoutRun();

  // Tasks live in the task memory (TaskMemory.h), not the C runtime's heap (any thread).
  static void* operator new(size_t bytes);
  static void* operator new(size_t bytes, const std::nothrow_t&) noexcept;
  static void operator delete(void* block);
  static void operator delete(void* block, const std::nothrow_t&) noexcept;

  // Thread 1. Adding an observer twice keeps one entry (and starts once).
  void AddObserver(TaskObserver* observer);
  HRESULT RemoveObserver(TaskObserver* observer);
  size_t observerCount() const { return observers_.size(); }

  // Thread 1, as this task is queued, once for each task of its kind queued before it that has not
  // finished. A rename or move whose new path is the path this task's change starts from (a
  // rename, move, removal, add or edit) is kept: when this task finds no record at its path while that one
  // may still run, the record has not followed the entry there yet (that request failed, and its
  // re-run goes behind what was queued by then), and this run fails so it comes again after it.
  // The last such task queued is the one kept. Tasks that named no local change keep none and
  // are kept by none.
  void FollowEarlierMove(CSyncTask* earlier);
  // Thread 1, for a task still queued: whether it renames or moves a local entry away from `path`
  // (and was not cancelled): until it has run, the entry's record stays at `path`, and a removal
  // of `path` reported meanwhile (a comparison that looked while the rename was under way) names
  // the same entry.
  bool MovesAwayFrom(const std::wstring& path);
  // Where the local change starts; empty for tasks of no local change.
  std::wstring ChangePath() const { return changePath_ ? *changePath_ : std::wstring(); }
  // Where a rename or move takes it; empty for other tasks.
  std::wstring ChangeNewPath() const { return changeNewPath_ ? *changeNewPath_ : std::wstring(); }
  // Any thread (thread 2 asks): whether the task will run (again): it has not run yet, or its
  // last run failed and its retry budget allows another, and it was not cancelled.
  bool MayRunAgain() const;

  // What MakeRoomAt does with an entry at the place that a record names.
  enum class RoomPolicy {
    // A file's download: whatever is there moves aside, and is looked at there, where no program
    // saves to it any more: the entry's own copy (record of server id `own_id`), still as synced,
    // is named in `replaced_copy` for the caller to delete once the new content is in place (or
    // to put back when it cannot be placed); anything else stays aside as the conflict copy.
    kReplaceOwnUnchangedCopy,
    // A folder's move or making: a synced entry still holds the place (the server may have moved
    // it away and its own task has not run yet): nothing is put there now.
    kKeepRecordedEntries,
  };
  // Before anything is put at `target`: an entry there moves aside under a conflict name, unless
  // it is `own_path` (the entry's own current place, compared without case; empty for none) or
  // `policy` keeps it. 1 when the place may be written, 0 when not: nothing may be put there.
  int MakeRoomAt(IFileInfo& files, const std::wstring& target, RoomPolicy policy, uint32_t own_id,
                 const std::wstring& own_path, std::wstring* replaced_copy = nullptr);
  // Tests: called with the place just before MakeRoomAt moves what stands there aside, to land a
  // save there. Not thread-safe: set before tasks run; null for none.
  using BeforeReplaceHook = void (*)(const std::wstring& target);
  static void SetBeforeReplaceHookForTesting(BeforeReplaceHook hook);

  // Gives the file at `path` a free conflict name in its folder: a(冲突).txt, a(冲突2).txt, ...
  // Never replaces a file: when a candidate appeared meanwhile the next name is tried; any other
  // failure ends the attempt. Writes `skip` into the skip flag first. 1 when the file now has a
  // conflict name (or `path` already is the free name), 0 when no name could be taken; callers
  // then stop. `new_path`, when given,
  // receives where the file is now.
  int RenameToConflictName(const std::wstring& path, uint32_t skip, std::wstring* new_path = nullptr);

  // The conflict name number n (1 -> "(冲突)", n >= 2 -> "(冲突n)") of `path`.
  static std::wstring ConflictName(const std::wstring& path, unsigned n);
  // Whether `path`'s name is a conflict name, ConflictName(x, n) of some x and n: its stem ends in
  // "(冲突)" or "(冲突n)" with n from 2 to the last number, written without leading zeros.
  static bool IsConflictName(const std::wstring& path);

 protected:
  CSyncTask();
  virtual ~CSyncTask();

  // Thread 2: the local side of a synced file the server no longer has. The copy is deleted when
  // it is still what was synced; one changed here since is kept under a conflict name. Then its
  // record goes and a removal is reported. 0 when the copy could be neither deleted nor moved
  // aside: the record then stays, so a later run comes back to it.
  int ApplyServerFileDeletion(IFileInfo& files, const FileRecord& row);
  // Thread 2: the file at `path`, deleted on the server's word, goes to the Recycle Bin or, where
  // the bin would not hold it, into the holding folder beside the sync folder (RecycleOrHold.h);
  // the user is told where such a file went. False when it stays in place.
  bool PutAwayServerDeleted(const std::wstring& path);

  // Derived constructors of a task for a local change: where the change starts and, for a rename
  // or move, where it leads (empty otherwise). The strings are the derived task's own and live as
  // long as it.
  void NameLocalChange(const std::wstring* path, const std::wstring* new_path);
  // Thread 2: true (logged) when the change's path has no record yet because the rename or move
  // kept by FollowEarlierMove has not reached the server and runs again; the caller's run then
  // fails.
  bool WaitsForEarlierMove();

  virtual void RunInternal() = 0;
  virtual void ReRunInternal() = 0;

  // Per-run state that each run clears; the derived tasks fill it.
  uint8_t skipFlag_ = 0;   // the run succeeded without server work
  uint8_t spaceFlag_ = 0;  // the account's space does not hold the item
  uint64_t spaceSize_ = 0;

  uint32_t kind_ = kTaskKindNone;
  mutable volatile LONG retryBudget_ = 0;

 private:
  friend class ::DestuctSyncTask;

  // Blocks while paused (unless cancelled). A loop over the flag, so a Continue that lands
  // between the check and the wait is never lost.
  void WaitWhilePaused();
  // The wake event, made by the first wait that needs it: most tasks never wait, and each event
  // made and closed cost two round trips to the Wine server a task (every file of a first sync).
  HANDLE WakeEvent();
  // Shared by Perform and ReRun: false when the run ended as cancelled.
  bool BeginRun();
  void TakeRunReference();

  int32_t id_;
  std::vector<TaskObserver*> observers_;
  // Null until a wait needs it; set once (interlocked), closed with the task.
  HANDLE volatile wakeEvent_ = nullptr;
  mutable volatile LONG paused_ = 0;
  mutable volatile LONG cancelled_ = 0;
  int64_t accountNumber_ = 0;
  mutable volatile LONG runCount_ = 0;
  uint32_t lastRun_ = 0;
  LONG active_ = 0;
  volatile LONG selfRefHeld_ = 0;
  // Whether the last run ended failed (result 3); written as each run reports its end.
  mutable volatile LONG lastRunFailed_ = 0;
  // See NameLocalChange; null for tasks of no local change.
  const std::wstring* changePath_ = nullptr;
  const std::wstring* changeNewPath_ = nullptr;
  // Set on thread 1 before the first run, read on thread 2; holds one reference on that task until
  // this one goes (an earlier task never keeps a later one). See FollowEarlierMove.
  scoped_refptr<CSyncTask> movedHereBy_;
};
