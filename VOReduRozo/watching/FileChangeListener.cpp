#include "VOReduRozo/watching/FileChangeListener.h"

#include <algorithm>

#include "Util/CoreLog.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/StringUtil.h"
#include "Util/ThreadStack.h"
#include "VOReduRozo/tasks/CTaskMgrProxy.h"
#include "VOReduRozo/watching/OfflineChangeDetect.h"
#include "VOReduRozo/watching/OwnPlacements.h"

namespace {

std::wstring Normalised(const std::wstring& path) {
  return FilePath(path).NormalizeSeparators().StripTrailingSeparators().value();
}

void PostToTaskMgrProxy(FileChangeListener::DiskEventSide side, const DiskEvent& event) {
  CTaskMgrProxy* proxy = CTaskMgrProxy::GetInstance();
  if (side == FileChangeListener::kFolderSide) {
    proxy->OnDirEventAsync(event);
  } else {
    proxy->OnFileEventAsync(event);
  }
}

// The folder's volume and file index, which stay with it when it is renamed; false when it
// cannot be opened.
bool FolderIdentity(const std::wstring& folder, uint64_t* identity) {
  HANDLE handle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(handle);
  if (!ok) return false;
  *identity = (static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow) ^
              (static_cast<uint64_t>(info.dwVolumeSerialNumber) << 40);
  return true;
}

// The listener whose dispatch runs; its found changes wait for the watch's.
std::mutex g_runningLock;
FileChangeListener* g_running = nullptr;

void Log(const wchar_t* format, const std::wstring& path) {
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, format, path.c_str());
}

void Log(const wchar_t* format, const std::wstring& path, const std::wstring& second_path) {
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, format, path.c_str(), second_path.c_str());
}

}  // namespace

FileChangeListener::FileChangeListener(const std::wstring& sync_root, const std::wstring& cache_folder)
    : root_(Normalised(sync_root)),
      cache_(Normalised(cache_folder)),
      poster_(&PostToTaskMgrProxy),
      offlineDetection_(&RunOfflineChangeDetection) {}

FileChangeListener::~FileChangeListener() { StopDispatch(); }

bool FileChangeListener::StartDispatch() {
  if (thread_.valid()) return true;
  haveRootIdentity_ = FolderIdentity(root_, &rootIdentity_);
  stopEvent_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stopEvent_.valid()) return false;
  thread_.Reset(reinterpret_cast<HANDLE>(BeginThreadWithStackReserve(&FileChangeListener::ThreadMain, this)));
  if (!thread_.valid()) {
    stopEvent_.Close();
    return false;
  }
  std::lock_guard<std::mutex> hold(g_runningLock);
  g_running = this;
  return true;
}

void FileChangeListener::StopDispatch() {
  {
    std::lock_guard<std::mutex> hold(g_runningLock);
    if (g_running == this) g_running = nullptr;
  }
  if (!thread_.valid()) return;
  SetEvent(stopEvent_.get());
  WaitForSingleObject(thread_.get(), INFINITE);
  thread_.Close();
  stopEvent_.Close();
}

unsigned __stdcall FileChangeListener::ThreadMain(void* param) {
  static_cast<FileChangeListener*>(param)->DispatchLoop();
  return 0;
}

void FileChangeListener::DispatchLoop() {
  while (WaitForSingleObject(stopEvent_.get(), kMergeIntervalMs) == WAIT_TIMEOUT) DispatchPending();
}

bool FileChangeListener::Accepts(const std::wstring& path) const {
  const std::wstring normalised = Normalised(path);
  if (!FilePath(root_).IsParent(FilePath(normalised))) return false;
  if (EqualsIgnoreCase(normalised, cache_) == 0 || FilePath(cache_).IsParent(FilePath(normalised))) return false;
  return true;
}

void FileChangeListener::Append(uint32_t type, const std::wstring& path, const std::wstring& second_path) {
  std::lock_guard<std::mutex> hold(lock_);
  pending_.push_back(FileChangeRecord{type, Normalised(path), second_path.empty() ? second_path : Normalised(second_path)});
}

void FileChangeListener::OnFileAdded(std::wstring path) {
  if (!Accepts(path)) return Log(L"Filter Add: %s", path);
  Log(L"File Add: %s", path);
  Append(kFileChangeAdded, path, std::wstring());
}

void FileChangeListener::OnFileRemoved(std::wstring path) {
  if (!Accepts(path)) return Log(L"Filter Removed: %s", path);
  Log(L"File Removed: %s", path);
  Append(kFileChangeRemoved, path, std::wstring());
}

void FileChangeListener::OnFileModified(std::wstring path) {
  if (!Accepts(path)) return Log(L"Filter Modified: %s", path);
  Log(L"File Modified: %s", path);
  Append(kFileChangeModified, path, std::wstring());
}

void FileChangeListener::OnFileRenamed(std::wstring old_path, std::wstring new_path) {
  // A rename into or out of the cache folder is the engine's own work (a download put in place).
  if (!Accepts(old_path) || !Accepts(new_path)) {
    return Log(L"Filter Renamed Oldpath: %s Newpath:%s", old_path, new_path);
  }
  Log(L"File Renamed Oldpath: %s Newpath:%s", old_path, new_path);
  // A rename keeps an entry in its folder. An entry that went to another folder (Wine reports it
  // as a rename, Windows as removed there and added here) is a move, under its new name if it got
  // one: a rename would leave it in its old folder on the server, and a removal and an add would
  // delete the server's entry with whatever another client put in it meanwhile.
  const bool moved = EqualsIgnoreCase(FilePath(Normalised(old_path)).DirName().value(),
                                      FilePath(Normalised(new_path)).DirName().value()) != 0;
  Append(moved ? kFileChangeMoved : kFileChangeRenamed, old_path, new_path);
}

void FileChangeListener::HandOverFoundChanges(std::vector<FoundChange> changes) {
  std::lock_guard<std::mutex> hold(lock_);
  foundWaiting_.insert(foundWaiting_.end(), changes.begin(), changes.end());
}

bool FileChangeListener::HandOverToRunningListener(std::vector<FoundChange>& changes) {
  std::lock_guard<std::mutex> hold(g_runningLock);
  if (!g_running) return false;
  g_running->HandOverFoundChanges(std::move(changes));
  return true;
}

void FileChangeListener::OnChangesLost() {
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Watch buffer overflow: %s", root_.c_str());
  changesLost_ = true;
}

void FileChangeListener::OnWatchEnded() {
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Watch ended under %s", root_.c_str());
  watchEnded_ = true;
}

FileChangeListener::RootState FileChangeListener::LookAtRoot() const {
  uint64_t identity = 0;
  if (!FolderIdentity(root_, &identity)) return kRootGone;
  return haveRootIdentity_ && identity != rootIdentity_ ? kRootOther : kRootWatched;
}

void FileChangeListener::DispatchPending() {
  std::vector<FileChangeRecord> batch;
  std::vector<FoundChange> found;
  {
    std::lock_guard<std::mutex> hold(lock_);
    batch.swap(pending_);
    found.swap(foundDue_);
    foundDue_.swap(foundWaiting_);
  }
  const RootState state = LookAtRoot();
  const bool ended = watchEnded_.load();
  const bool tell = state != rootState_ || (ended && !endTold_);
  rootState_ = state;
  endTold_ = endTold_ || ended;
  if (state != kRootWatched) {
    if (!batch.empty()) {
      LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"The sync folder %s is not the one watched: %d changes dropped",
                 root_.c_str(), static_cast<int>(batch.size()));
    }
    changesLost_ = false;
    if (tell && trouble_) trouble_();
    return;
  }
  if (tell && trouble_) trouble_();
  if (!batch.empty() && HoldsForTheNextPass(batch)) {
    // Put back before what came meanwhile, in arrival order; the found changes wait with it.
    std::lock_guard<std::mutex> hold(lock_);
    pending_.insert(pending_.begin(), batch.begin(), batch.end());
    foundDue_.insert(foundDue_.begin(), found.begin(), found.end());
    return;
  }
  heldOnce_ = false;
  if (!batch.empty()) {
    const IsDirectoryNow is_directory = [](const std::wstring& path) { return DirectoryExists(FilePath(path)); };
    for (const FileChangeRecord& record : MergeFileChanges(batch, &ListEntriesOnDisk, is_directory)) Post(record);
  }
  LookWhereReportsWereLost();
  for (const FoundChange& change : found) poster_(change.side, change.event);
  // Lost changes are found by comparing the folder with the records. A folder that is gone is
  // not compared: every record would read as removed.
  if (changesLost_.exchange(false) && offlineDetection_ && DirectoryExists(FilePath(root_))) {
    offlineDetection_(root_, cache_);
  }
}

bool FileChangeListener::HoldsForTheNextPass(const std::vector<FileChangeRecord>& batch) {
  // A safe save renames the original away and then puts the new content at its name; a pass
  // that falls between the two would send the rename to the server. A batch that ends with a
  // file renamed away waits one pass (never two in a row) for the rest. Whether the old name is
  // taken again by now tells nothing: the rest may have come right after the batch was taken.
  const FileChangeRecord& last = batch.back();
  if (heldOnce_ || last.type != kFileChangeRenamed || DirectoryExists(FilePath(last.secondPath))) return false;
  Log(L"Rename held one pass: %s", last.path);
  heldOnce_ = true;
  return true;
}

void FileChangeListener::LookAfterPass(const std::wstring& path) {
  if (PathExists(FilePath(path))) return;
  FilePath folder = FilePath(path).DirName();
  if (DirectoryExists(folder)) return;  // the entry alone went: its removal is reported
  const FilePath root(root_);
  while (root.IsParent(folder) && !DirectoryExists(folder)) folder = folder.DirName();
  const std::wstring look = root.IsParent(folder) ? folder.value() : root_;
  Log(L"Reported where nothing is now, %s looked at: %s", look, path);
  lookAt_.push_back(look);
}

void FileChangeListener::LookWhereReportsWereLost() {
  if (lookAt_.empty()) return;
  std::vector<std::wstring> folders;
  folders.swap(lookAt_);
  // Each folder once, and none beneath another one looked at.
  std::sort(folders.begin(), folders.end(),
            [](const std::wstring& a, const std::wstring& b) { return a.size() < b.size(); });
  std::vector<std::wstring> looked;
  for (const std::wstring& folder : folders) {
    const bool covered = std::any_of(looked.begin(), looked.end(), [&](const std::wstring& done) {
      return EqualsIgnoreCase(done, folder) == 0 || FilePath(done).IsParent(FilePath(folder));
    });
    if (covered) continue;
    looked.push_back(folder);
    if (offlineDetection_ && DirectoryExists(FilePath(folder))) offlineDetection_(folder, cache_);
  }
}

// What the entry is now decides the side of a move or rename.
void FileChangeListener::PostByNewPath(uint32_t type, const std::wstring& path, const std::wstring& new_path,
                                       const wchar_t* folder_log, const wchar_t* file_log) {
  const bool folder = DirectoryExists(FilePath(new_path));
  Log(folder ? folder_log : file_log, path, new_path);
  poster_(folder ? kFolderSide : kFileSide, DiskEvent(type, path, new_path));
}

void FileChangeListener::Post(const FileChangeRecord& record) {
  const std::wstring& path = record.path;
  const std::wstring& new_path = record.secondPath;
  switch (record.type) {
    case kFileChangeAdded:
      if (DirectoryExists(FilePath(path))) {
        Log(L"add task dir:%s", path);
        poster_(kFolderSide, DiskEvent(kDiskEventAdded, path));
      } else if (IsOwnPlacementAsPlaced(path)) {
        Log(L"placed by the engine itself, no task:%s", path);
      } else if (PathExists(FilePath(path))) {
        Log(L"add task File:%s", path);
        poster_(kFileSide, DiskEvent(kDiskEventAdded, path));
      } else {
        LookAfterPass(path);
      }
      break;
    case kFileChangeModified:
      if (DirectoryExists(FilePath(path))) {
        Log(L"add task Change Dir:%s", path);
      } else if (IsOwnPlacementAsPlaced(path)) {
        Log(L"placed by the engine itself, no task:%s", path);
      } else if (PathExists(FilePath(path))) {
        Log(L"add task Change file:%s", path);
        poster_(kFileSide, DiskEvent(kDiskEventModified, path));
      } else {
        LookAfterPass(path);
      }
      break;
    case kFileChangeMoved:
      PostByNewPath(kDiskEventMoved, path, new_path, L"add task move dir OldPath:%s Newpath",
                    L"add task move file OldPath:%s Newpath");
      LookAfterPass(new_path);
      break;
    case kFileChangeRemoved:
      Log(L"add task removed path:%s", path);
      poster_(kFolderSide, DiskEvent(kDiskEventRemoved, path));
      break;
    case kFileChangeRenamed:
      PostByNewPath(kDiskEventRenamed, path, new_path, L"add task rename dir OldPath:%s Newpath %s",
                    L"add task  rename file OldPath:%s Newpath %s");
      LookAfterPass(new_path);
      break;
    default:
      break;
  }
}
