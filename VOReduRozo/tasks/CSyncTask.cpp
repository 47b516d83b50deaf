#include "VOReduRozo/tasks/CSyncTask.h"

#include <algorithm>
#include <cwchar>

#include "Util/CoreLog.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/RunnableMethod.h"
#include "Util/StringUtil.h"
#include "Util/ThreadTable.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/foldertask/DirectoryRecords.h"
#include "VOReduRozo/tasks/TaskMemory.h"
#include "VOReduRozo/watching/DiskEvent.h"
#include "VOReduRozo/watching/OwnRenames.h"
#include "VOReduRozo/syncfolder/RecycleOrHold.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "VOReduRozo/engine/EngineEvents.h"
#include "framework/ZRMsg.h"

namespace {

volatile LONG g_lastTaskId = 0;

constexpr unsigned kLastConflictNumber = 65534;

int64_t CurrentAccountNumber() {
  const std::wstring account = CurrentLogin::GetInstance()->GetAccount();
  return account.empty() ? 0 : _wtoi64(account.c_str());
}

}  // namespace

CSyncTask::CSyncTask()
    : id_(InterlockedIncrement(&g_lastTaskId)),
      accountNumber_(CurrentAccountNumber()) {
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"【创建】 ID: %d", id_);
}

CSyncTask::~CSyncTask() {
  if (HANDLE event = InterlockedCompareExchangePointer(&wakeEvent_, nullptr, nullptr)) CloseHandle(event);
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"【销毁】 ID: %d , Type :%d", id_, kind_);
}

void* CSyncTask::operator new(size_t bytes, const std::nothrow_t&) noexcept { return AllocateTaskMemory(bytes); }

void* CSyncTask::operator new(size_t bytes) {
  void* block = AllocateTaskMemory(bytes);
  if (!block) throw std::bad_alloc();
  return block;
}

void CSyncTask::operator delete(void* block) { FreeTaskMemory(block); }

void CSyncTask::operator delete(void* block, const std::nothrow_t&) noexcept { FreeTaskMemory(block); }

void CSyncTask::Destroy() { delete this; }

void CSyncTask::OnProgress(SyncProgressData data) {
  active_ = 1;
  const std::vector<TaskObserver*> observers = observers_;
  for (TaskObserver* observer : observers) observer->OnTaskProgress(this, data);
}

void CSyncTask::OnFinished(SyncProgressData data) {
  // An observer may drop the last other reference (the manager's queue) during the call.
  scoped_refptr<CSyncTask> keep(this);
  // The run's own reference goes before any observer hears of the finish: an observer may start
  // the next run at once (the manager posts the re-run to thread 2), and that run must take a
  // reference of its own, not find this one still marked as held. A re-run without one could be
  // destroyed while it waits for its children, who still report to it.
  if (InterlockedExchange(&selfRefHeld_, 0) != 0) Release();
  const std::vector<TaskObserver*> observers = observers_;
  for (TaskObserver* observer : observers) {
    observer->OnTaskFinished(this, data);
    observer->OnTaskProgress(this, data);
  }
  active_ = 0;
}

void CSyncTask::OnProgressAsync(SyncProgressData data) {
  PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CSyncTask::OnProgressAsync"),
                   NewRunnableMethod(this, &CSyncTask::OnProgress, data));
}

void CSyncTask::OnFinishedAsync(SyncProgressData data) {
  // Before the end goes to thread 1: a later task on this thread asks MayRunAgain next.
  InterlockedExchange(&lastRunFailed_, data.result == kResultFailed ? 1 : 0);
  PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CSyncTask::OnFinishedAsync"),
                   NewRunnableMethod(this, &CSyncTask::OnFinished, data));
}

bool CSyncTask::IsSameTask(CSyncTask*) { return false; }

void CSyncTask::NameLocalChange(const std::wstring* path, const std::wstring* new_path) {
  changePath_ = path;
  changeNewPath_ = new_path;
}

void CSyncTask::FollowEarlierMove(CSyncTask* earlier) {
  if (!earlier || earlier == this || earlier->kind_ != kind_ || !changePath_ || !earlier->changeNewPath_) return;
  const uint32_t earlier_type = earlier->GetEventType();
  const uint32_t type = GetEventType();
  const bool earlier_moves = earlier_type == kDiskEventRenamed || earlier_type == kDiskEventMoved;
  // An add or edit at the path counts too: without the record there it would go up as a new file,
  // and the server's file (its id and history) would stay behind at the old name.
  const bool starts_at_path = type == kDiskEventRenamed || type == kDiskEventMoved || type == kDiskEventRemoved ||
                              type == kDiskEventAdded || type == kDiskEventModified;
  if (!earlier_moves || !starts_at_path || earlier->changeNewPath_->empty()) return;
  if (EqualsIgnoreCase(*earlier->changeNewPath_, *changePath_) == 0) movedHereBy_ = earlier;
}

bool CSyncTask::MovesAwayFrom(const std::wstring& path) {
  const uint32_t type = GetEventType();
  if ((type != kDiskEventRenamed && type != kDiskEventMoved) || !changePath_ || path.empty()) return false;
  // Queued, whatever its runs so far: one under way may still fail and run again (its end has not
  // even been written down then), and one that took the record away leaves the removal nothing.
  return EqualsIgnoreCase(*changePath_, path) == 0 && !cancelled();
}

bool CSyncTask::MayRunAgain() const {
  if (cancelled()) return false;
  if (runCount() == 0) return true;
  return InterlockedCompareExchange(&lastRunFailed_, 0, 0) != 0 && retryBudget() > 0;
}

bool CSyncTask::WaitsForEarlierMove() {
  if (!movedHereBy_ || !movedHereBy_->MayRunAgain()) return false;
  LogPrintfW(__FILE__, core_log::kLogModuleLumo,
             L"TaskID %ld no record at %s yet: task %ld, which renames or moves it there, runs again first",
             static_cast<long>(id_), changePath_->c_str(), static_cast<long>(movedHereBy_->id()));
  return true;
}

HRESULT CSyncTask::Cancel() {
  InterlockedExchange(&cancelled_, 1);
  Continue();
  return 0;
}

void CSyncTask::EndWithoutRun() {
  Cancel();
  if (InterlockedCompareExchange(&selfRefHeld_, 0, 0) != 0) return;
  OnFinished(SyncProgressData(kProgressFinished, kResultFinal, kValueNone, kind_, std::wstring(), 0, std::wstring(), 0));
}

bool CSyncTask::CanReRun() { return retryBudget() > 0; }

HRESULT CSyncTask::Pause() {
  InterlockedExchange(&paused_, 1);
  return 0;
}

HRESULT CSyncTask::Continue() {
  InterlockedExchange(&paused_, 0);
  // The flag first, then the event: a waiter that makes the event after this look finds the
  // flag clear when it looks again (WaitWhilePaused).
  if (HANDLE event = InterlockedCompareExchangePointer(&wakeEvent_, nullptr, nullptr)) SetEvent(event);
  return 0;
}

void CSyncTask::TakeRunReference() {
  if (InterlockedExchange(&selfRefHeld_, 1) == 0) AddRef();
}

HANDLE CSyncTask::WakeEvent() {
  if (HANDLE event = InterlockedCompareExchangePointer(&wakeEvent_, nullptr, nullptr)) return event;
  HANDLE made = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (HANDLE earlier = InterlockedCompareExchangePointer(&wakeEvent_, made, nullptr)) {
    CloseHandle(made);
    return earlier;
  }
  return made;
}

void CSyncTask::WaitWhilePaused() {
  // The event is auto-reset and never reset by hand: a signal left over from an earlier
  // Continue only costs one more look at the flag. The flag is looked at again once the event
  // exists: a Continue (or Cancel) that found no event to set came before that look.
  while (paused() && !cancelled()) {
    HANDLE event = WakeEvent();
    if (!paused() || cancelled()) break;
    WaitForSingleObject(event, INFINITE);
  }
}

bool CSyncTask::BeginRun() {
  TakeRunReference();
  WaitWhilePaused();
  if (cancelled()) {
    OnFinishedAsync(SyncProgressData(kProgressFinished, kResultFinal, kValueNone, kind_, std::wstring(), 0,
                                     std::wstring(), 0));
    return false;
  }
  spaceSize_ = 0;
  lastRun_ = static_cast<uint32_t>(InterlockedIncrement(&runCount_));
  skipFlag_ = 0;
  spaceFlag_ = 0;
  return true;
}

void CSyncTask::Perform() {
  if (!BeginRun()) return;
  const DWORD start = GetTickCount();
  RunInternal();
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"【Perform】 任务 : %d - 类型 : %d - 耗时 : %d ms", id_, kind_,
             static_cast<int>(GetTickCount() - start));
}

void CSyncTask::ReRun() {
  if (!BeginRun()) return;
  InterlockedDecrement(&retryBudget_);
  ReRunInternal();
}

void CSyncTask::AddObserver(TaskObserver* observer) {
  if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) return;
  observers_.push_back(observer);
  NotifyStart();
}

HRESULT CSyncTask::RemoveObserver(TaskObserver* observer) {
  auto it = std::find(observers_.begin(), observers_.end(), observer);
  if (it == observers_.end()) return E_FAIL;
  observers_.erase(it);
  return 0;
}

std::wstring CSyncTask::ConflictName(const std::wstring& path, unsigned n) {
  const FilePath file(path);
  const FilePath folder = file.DirName();
  const std::wstring name = file.BaseName().value();
  const std::wstring extension = FilePath(name).Extension();
  const std::wstring stem = name.substr(0, name.size() - extension.size());
  std::wstring mark = L"(冲突)";
  if (n >= 2) mark = L"(冲突" + std::to_wstring(n) + L")";
  return folder.Append(stem + mark + extension).value();
}

bool CSyncTask::IsConflictName(const std::wstring& path) {
  const std::wstring name = FilePath(path).BaseName().value();
  const std::wstring extension = FilePath(name).Extension();
  const std::wstring stem = name.substr(0, name.size() - extension.size());
  const std::wstring open = L"(冲突";
  if (stem.empty() || stem.back() != L')') return false;
  const size_t at = stem.rfind(open);
  if (at == std::wstring::npos) return false;
  const std::wstring number = stem.substr(at + open.size(), stem.size() - 1 - (at + open.size()));
  if (number.empty()) return true;
  if (number[0] == L'0' || number.size() > 5) return false;
  unsigned n = 0;
  for (wchar_t c : number) {
    if (c < L'0' || c > L'9') return false;
    n = n * 10 + static_cast<unsigned>(c - L'0');
  }
  return n >= 2 && n <= kLastConflictNumber;
}

int CSyncTask::ApplyServerFileDeletion(IFileInfo& files, const FileRecord& row) {
  const std::wstring& path = row.strLocalPath;
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld Server File is Deleted! %s\n", static_cast<long>(id_),
             path.c_str());
  if (PathExists(FilePath(path))) {
    if (ChangedSinceRecord(row, path)) {
      // Changed here since it was synced: kept under a conflict name, or not touched at all.
      if (!RenameToConflictName(path, 0)) return 0;
    } else if (!PutAwayServerDeleted(path)) {
      // The server's word alone: into the Recycle Bin, where the user finds it if the word was wrong.
      LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld cannot delete %s", static_cast<long>(id_),
                 path.c_str());
      return 0;
    }
  }
  if (!files.DelFileRecord(row.ucID)) return 0;
  OnProgressAsync(SyncProgressData(kProgressFinished, kResultSuccess, kValueNone, kind_, path, kDiskEventRemoved,
                                   std::wstring(), 0));
  return 1;
}

bool CSyncTask::PutAwayServerDeleted(const std::wstring& path) {
  const PutAwayResult put = RecycleOrHold(path, HoldingFoldersFor(CurrentLogin::GetInstance()->GetLocalPath()));
  if (put.where == PutAway::kStayed) return false;
  if (put.where == PutAway::kHoldingFolder) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld the Recycle Bin did not take %s: kept as %s",
               static_cast<long>(id_), path.c_str(), put.held.c_str());
    auto* notice = new TrayBalloonRecord();
    notice->kind = kBalloonText;
    notice->title = L"Lumo";
    notice->text = L"\"" + FilePath(path).BaseName().value() + L"\"已从服务器删除，回收站无法放入，已保存到" + put.held;
    PostZRMsgRecord(EVT_TRAY_BALLOON, notice);
  }
  return true;
}

int CSyncTask::RenameToConflictName(const std::wstring& path, uint32_t skip, std::wstring* new_path) {
  skipFlag_ = static_cast<uint8_t>(skip);
  if (!PathExists(FilePath(path))) return 0;
  // The engine's own cache folder never moves aside: under another name, with the transfers'
  // leftovers in it, it would go up as the user's folder.
  const std::wstring root = CurrentLogin::GetInstance()->GetLocalPath();
  if (!root.empty() &&
      EqualsIgnoreCase(FilePath(path).StripTrailingSeparators().value(), SyncCacheFolderOf(root)) == 0) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld the cache folder is never moved aside: %s",
               static_cast<long>(id_), path.c_str());
    return 0;
  }
  for (unsigned n = 1; n <= kLastConflictNumber; ++n) {
    const std::wstring candidate = ConflictName(path, n);
    if (PathExists(FilePath(candidate))) {
      if (EqualsIgnoreCase(candidate, path) != 0) continue;
      if (new_path) *new_path = path;
      return 1;
    }
    // MoveFileW never replaces an existing file: a name taken meanwhile fails and the next one
    // is tried.
    if (MoveFileSimple(FilePath(path), FilePath(candidate))) {
      OwnRenames::Instance().Remember(path, candidate);
      if (new_path) *new_path = candidate;
      return 1;
    }
    // Any other failure (the file held open, a name too long, no access) fails every candidate
    // alike: stop at once rather than try all the others.
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS && !PathExists(FilePath(candidate))) {
      LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld cannot rename %s to a conflict name: error %lu",
                 static_cast<long>(id_), path.c_str(), error);
      return 0;
    }
  }
  return 0;
}
