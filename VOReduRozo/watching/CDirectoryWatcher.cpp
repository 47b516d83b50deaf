#include "VOReduRozo/watching/CDirectoryWatcher.h"

#include <cstddef>
#include <cstring>

#include "Util/CoreLog.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/ThreadStack.h"
#include "VOReduRozo/watching/IFileChangeListener.h"

namespace {

// Names of files and folders, last writes and creations, anywhere below the folder.
constexpr DWORD kWatchFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                               FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_CREATION;
static_assert(kWatchFilter == 0x53, "the watch filter");

// Error completions in a row after which the watch is given up: a folder that went away keeps
// failing, and the thread must not spin on it.
constexpr int kMaxFailedReadsInARow = 8;

// How long Start waits for the watcher thread to issue its first read.
constexpr DWORD kFirstReadWaitMs = 5000;

// How long the thread waits, when stopping, for its cancelled read to come back.
constexpr DWORD kCancelWaitMs = 5000;

constexpr size_t kNameOffset = offsetof(FILE_NOTIFY_INFORMATION, FileName);

}  // namespace

CDirectoryWatcher::CDirectoryWatcher() { std::memset(buffer_, 0, sizeof buffer_); }

CDirectoryWatcher::~CDirectoryWatcher() { Stop(); }

bool CDirectoryWatcher::Start(const std::wstring& directory, IFileChangeListener* sink) {
  Stop();
  if (sink == nullptr || directory.empty() || !DirectoryExists(FilePath(directory))) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Watch Dir not exist: %s", directory.c_str());
    return false;
  }
  directory_ = directory;
  if (!FilePath::IsSeparator(directory_.back())) directory_ += FilePath::kSeparator;
  handle_.Reset(CreateFileW(directory_.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
  if (!handle_.valid()) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Watch Dir open failed: %s %lu", directory_.c_str(),
               GetLastError());
    return false;
  }
  port_.Reset(CreateIoCompletionPort(handle_.get(), nullptr, kDirectoryKey, 1));
  if (!port_.valid()) {
    handle_.Close();
    return false;
  }
  firstReadIssued_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  sink_ = sink;
  renamedFrom_.clear();
  readPending_ = false;
  thread_.Reset(reinterpret_cast<HANDLE>(BeginThreadWithStackReserve(&CDirectoryWatcher::ThreadMain, this)));
  if (!thread_.valid()) {
    port_.Close();
    handle_.Close();
    sink_ = nullptr;
    return false;
  }
  // The reads are issued on the watcher thread, which can then cancel its own read at stop. The
  // start waits for the first one: changes made after Start returns are seen.
  PostQueuedCompletionStatus(port_.get(), 0, kDirectoryKey, nullptr);
  WaitForSingleObject(firstReadIssued_.get(), kFirstReadWaitMs);
  return true;
}

void CDirectoryWatcher::Stop() {
  if (!thread_.valid()) return;
  PostQueuedCompletionStatus(port_.get(), 0, kStopKey, nullptr);
  WaitForSingleObject(thread_.get(), INFINITE);
  thread_.Close();
  handle_.Close();
  port_.Close();
  firstReadIssued_.Close();
  sink_ = nullptr;
}

unsigned __stdcall CDirectoryWatcher::ThreadMain(void* param) {
  static_cast<CDirectoryWatcher*>(param)->Run();
  return 0;
}

void CDirectoryWatcher::Run() {
  int failed_in_a_row = 0;
  bool watching = true;
  for (;;) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    const BOOL ok = GetQueuedCompletionStatus(port_.get(), &bytes, &key, &overlapped, INFINITE);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (key == kStopKey) break;
    if (!ok && overlapped == nullptr) {
      LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Watch port failed: %lu", error);
      break;
    }
    if (overlapped == &overlapped_) {
      readPending_ = false;
      if (ok && bytes > 0) {
        failed_in_a_row = 0;
        Deliver(bytes);
      } else if (ok || error == ERROR_NOTIFY_ENUM_DIR) {
        // The system's buffer overflowed: this burst's changes are not known.
        failed_in_a_row = 0;
        renamedFrom_.clear();
        sink_->OnChangesLost();
      } else {
        LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Watch read failed: %s %lu", directory_.c_str(), error);
        ++failed_in_a_row;
      }
    }
    if (!watching) continue;
    // A watch that cannot go on (the folder went away) waits for its stop. It reports no loss:
    // comparing a missing folder with what is known would read as everything removed. Its owner
    // hears that it ended, and starts it again once the folder can be watched.
    if (failed_in_a_row >= kMaxFailedReadsInARow || (!readPending_ && !Arm())) {
      watching = false;
      LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Watch ended: %s", directory_.c_str());
      sink_->OnWatchEnded();
    }
    SetEvent(firstReadIssued_.get());
  }
  DrainCancelledRead();
}

bool CDirectoryWatcher::Arm() {
  std::memset(buffer_, 0, sizeof buffer_);
  std::memset(&overlapped_, 0, sizeof overlapped_);
  DWORD unused = 0;
  if (!ReadDirectoryChangesW(handle_.get(), buffer_, kBufferSize, TRUE, kWatchFilter, &unused, &overlapped_, nullptr)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"ReadDirectoryChangesW failed: %s %lu", directory_.c_str(),
               GetLastError());
    return false;
  }
  readPending_ = true;
  return true;
}

void CDirectoryWatcher::Deliver(DWORD bytes) {
  if (bytes > kBufferSize) bytes = kBufferSize;
  size_t offset = 0;
  // Each entry and its name must lie inside what the system wrote. Entries are read by copy:
  // Windows aligns them to four bytes, Wine does not.
  while (offset + kNameOffset <= bytes) {
    FILE_NOTIFY_INFORMATION info;
    std::memcpy(&info, buffer_ + offset, kNameOffset);
    if (offset + kNameOffset + info.FileNameLength > bytes) break;
    std::wstring name(info.FileNameLength / sizeof(wchar_t), L'\0');
    if (!name.empty()) std::memcpy(&name[0], buffer_ + offset + kNameOffset, name.size() * sizeof(wchar_t));
    const std::wstring path = directory_ + name;
    switch (info.Action) {
      case FILE_ACTION_ADDED:
        sink_->OnFileAdded(path);
        break;
      case FILE_ACTION_REMOVED:
        sink_->OnFileRemoved(path);
        break;
      case FILE_ACTION_MODIFIED:
        sink_->OnFileModified(path);
        break;
      case FILE_ACTION_RENAMED_OLD_NAME:
        // An old name without its new one left the folder's view: it is gone from here.
        if (!renamedFrom_.empty()) sink_->OnFileRemoved(renamedFrom_);
        renamedFrom_ = path;
        break;
      case FILE_ACTION_RENAMED_NEW_NAME:
        if (renamedFrom_.empty()) {
          sink_->OnFileAdded(path);
        } else {
          sink_->OnFileRenamed(renamedFrom_, path);
          renamedFrom_.clear();
        }
        break;
      default:
        break;
    }
    if (info.NextEntryOffset == 0) break;
    offset += info.NextEntryOffset;
  }
}

void CDirectoryWatcher::DrainCancelledRead() {
  if (!readPending_) return;
  CancelIo(handle_.get());
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= kCancelWaitMs) break;
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    const BOOL ok = GetQueuedCompletionStatus(port_.get(), &bytes, &key, &overlapped, kCancelWaitMs - elapsed);
    if (overlapped == &overlapped_) {
      readPending_ = false;
      return;
    }
    if (!ok && overlapped == nullptr && GetLastError() != WAIT_TIMEOUT) break;
  }
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Watch read not cancelled: %s", directory_.c_str());
}
