#include "VOReduRozo/filetask/CFileSyncTask.h"

#include "Util/CoreLog.h"
#include "Util/RunnableMethod.h"
#include "Util/StringUtil.h"
#include "Util/ThreadTable.h"
#include "VOReduRozo/engine/EngineServices.h"
#include "services/report/ReportSend.h"

namespace {

// How often a waiting body looks whether the transfer engine is still there.
constexpr DWORD kTransferLivenessMs = 1000;

constexpr uint32_t kFileRetryBudget = 2;

}  // namespace

CFileSyncTask::CFileSyncTask(const DiskEvent& event)
    : eventType_(event.type),
      localPath_(event.path),
      otherPath_(event.newPath),
      transferEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  kind_ = kTaskKindFile;
  retryBudget_ = kFileRetryBudget;
  NameLocalChange(&localPath_, &otherPath_);
}

CFileSyncTask::CFileSyncTask(const DiskNetWork::CFileResultSet& entry)
    : eventType_(kDiskEventServer), serverEntry_(entry), transferEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  kind_ = kTaskKindFile;
  retryBudget_ = kFileRetryBudget;
}

CFileSyncTask::~CFileSyncTask() {
  if (transferEvent_) CloseHandle(transferEvent_);
}

SyncProgressData CFileSyncTask::Report(uint32_t status) const {
  const std::wstring& path = reportPathOverride_.empty() ? localPath_ : reportPathOverride_;
  return SyncProgressData(status, 0, 0, kind_, path, eventType_, otherPath_, 0);
}

void CFileSyncTask::NotifyStart() {
  if (eventType_ != kDiskEventServer) OnProgress(Report(kProgressStarted));
}

bool CFileSyncTask::IsSameTask(CSyncTask* other) {
  if (!other || other->kind() != kTaskKindFile) return false;
  auto* file = static_cast<CFileSyncTask*>(other);
  if (eventType_ == kDiskEventServer || file->eventType_ == kDiskEventServer) return false;
  if (EqualsIgnoreCase(localPath_, file->localPath_) != 0) return false;
  // A rename or move is never stood for by a removal of its old path: the entry lives on at the
  // new one (a comparison that looked while the rename was under way reports the old path gone).
  if (eventType_ == kDiskEventRenamed || eventType_ == kDiskEventMoved) return false;
  return file->eventType_ == kDiskEventRemoved ||
         (eventType_ == kDiskEventModified && file->eventType_ == kDiskEventModified);
}

HRESULT CFileSyncTask::Cancel() {
  CSyncTask::Cancel();
  SetEvent(transferEvent_);
  return 0;
}

HRESULT CFileSyncTask::Pause() {
  CSyncTask::Pause();
  PostTaskToThread(LUMO_NET_THREAD, ZR_LOCATION("CFileSyncTask::Pause"),
                   NewRunnableMethod(this, &CFileSyncTask::PauseTransferStep));
  return 0;
}

HRESULT CFileSyncTask::Continue() {
  CSyncTask::Continue();
  PostTaskToThread(LUMO_NET_THREAD, ZR_LOCATION("CFileSyncTask::Continue"),
                   NewRunnableMethod(this, &CFileSyncTask::ResumeTransferStep));
  return 0;
}

void CFileSyncTask::ReportStarted() {
  SyncProgressData start = Report(kProgressStarted);
  // A task the server started knows its path only once it found the file's place (it reports
  // then); a start without a path would stay in the manager's count of files syncing for good.
  if (start.path.empty()) return;
  OnProgressAsync(start);
}

void CFileSyncTask::RunInternal() {
  ReportStarted();
  finalFailure_ = 0;
  const DWORD start = GetTickCount();
  const int road = eventType_ == kDiskEventServer ? RemoteMessageHander() : Dispatch();
  SyncProgressData finish = Report(kProgressFinished);
  finish.result = road == 1 ? kResultSuccess : (cancelled() || finalFailure_) ? kResultFinal : kResultFailed;
  if (skipFlag_) {
    finish.value = kValueSkipped;
  } else if (spaceFlag_) {
    finish.value = kValueNoSpace;
    finish.size = spaceSize_;
    set_retryBudget(0);
  }
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld file task type %u result %u in %d ms", id(),
             eventType_, finish.result, static_cast<int>(GetTickCount() - start));
  OnFinishedAsync(finish);
}

void CFileSyncTask::ReRunInternal() {
  ReportStarted();
  RunInternal();
}

int CFileSyncTask::Dispatch() {
  switch (eventType_) {
    case kDiskEventAdded:
      return LocalAddFile(1);
    case kDiskEventRemoved:
      return LocalDeleteFile();
    case kDiskEventRenamed:
      return LocalChangeFileName();
    case kDiskEventModified:
      return LocalAddFile(0);
    case kDiskEventMoved:
      return LocalMoveFile();
    default:
      return 0;
  }
}

// ---- transfer steps (thread 3) ----

void CFileSyncTask::FailStart(const char* line) {
  LogPrintfA(core_log::kLogModuleLumo, __FILE__, "%s", line);
  InterlockedExchange(&transferResult_, kTransferStartFailed);
  SetEvent(transferEvent_);
}

void CFileSyncTask::StartUploadStep() { BeginUpload(false); }

void CFileSyncTask::StartContinuedUploadStep() { BeginUpload(true); }

int CFileSyncTask::CallUploadStart(bool resume) {
  IDiskTransferMgr* transfer = GetEngineTransferMgr();
  if (!transfer) return 1;
  const UpLoadData& d = upLoadData_;
  const std::shared_ptr<const std::vector<uint8_t>> body = std::atomic_load(&uploadBody_);
  if (body) {
    return transfer->StartUploadFromMemory(d.serverAddress, d.serverPort, d.uploadKeyHex, d.sha1Hex, d.dovKey,
                                           body->data(), static_cast<uint32_t>(body->size()), resume ? 1 : 0,
                                           &m_nUploadIndex, this);
  }
  const uint32_t low = static_cast<uint32_t>(fileSize_), high = static_cast<uint32_t>(fileSize_ >> 32);
  if (resume) {
    return transfer->ResumeUpload(d.serverAddress, d.serverPort, d.uploadKeyHex, d.sha1Hex, d.dovKey, d.localPath, 0,
                                  &m_nUploadIndex, low, high, this);
  }
  return transfer->StartUpload(d.serverAddress, d.serverPort, d.uploadKeyHex, d.sha1Hex, d.dovKey, d.localPath,
                               &m_nUploadIndex, low, high, this);
}

void CFileSyncTask::BeginUpload(bool continued) {
  ForgetPausedTransfer();
  if (CallUploadStart(continued) != 0) return FailStart("Start Upload Failed!!!");
  LogPrintfA(core_log::kLogModuleLumo, __FILE__, "Start Upload OK");
  InterlockedCompareExchange(&transferState_, kTransferUploading, kTransferIdle);
}

void CFileSyncTask::ForgetPausedTransfer() {
  InterlockedExchange(&uploadPaused_, 0);
  InterlockedExchange(&downloadPaused_, 0);
}

void CFileSyncTask::StartDownloadStep() {
  ForgetPausedTransfer();
  IDiskTransferMgr* transfer = GetEngineTransferMgr();
  if (!transfer || transfer->StartDownload(&downTask_, &m_nDownTaskId, this) != 0) {
    return FailStart("Start Download Failed!!!");
  }
  LogPrintfA(core_log::kLogModuleLumo, __FILE__, "Start Download OK");
  InterlockedCompareExchange(&transferState_, kTransferDownloading, kTransferIdle);
}

void CFileSyncTask::StopUploadStep() {
  IDiskTransferMgr* transfer = GetEngineTransferMgr();
  int code = 0;
  if (transfer) transfer->StopUpload(m_nUploadIndex, &code);
}

void CFileSyncTask::StopDownloadStep() {
  IDiskTransferMgr* transfer = GetEngineTransferMgr();
  if (transfer) transfer->StopDownload(m_nDownTaskId);
}

void CFileSyncTask::PauseTransferStep() {
  IDiskTransferMgr* transfer = GetEngineTransferMgr();
  if (!transfer) return;
  const LONG state = InterlockedCompareExchange(&transferState_, 0, 0);
  if (state == kTransferUploading) {
    InterlockedExchange(&uploadPaused_, 1);
    StopUploadStep();
  } else if (state == kTransferDownloading) {
    InterlockedExchange(&downloadPaused_, 1);
    transfer->PauseDownload(m_nDownTaskId);
  }
}

void CFileSyncTask::ResumeTransferStep() {
  IDiskTransferMgr* transfer = GetEngineTransferMgr();
  if (!transfer) return;
  // Only a transfer the body still waits for is resumed: one whose end came in before the pause
  // took hold, or whose body stopped waiting (cancelled, the engine gone), is over, and its
  // resume would run unwatched, calling back into whatever the task does next.
  const LONG state = InterlockedCompareExchange(&transferState_, 0, 0);
  if (InterlockedExchange(&uploadPaused_, 0)) {
    if (state != kTransferUploading) return;
    if (CallUploadStart(true) == 0) {
      LogPrintfA(core_log::kLogModuleLumo, __FILE__, "Resume Upload OK");
    } else {
      FailStart("Resume Upload Failed");
    }
  } else if (InterlockedExchange(&downloadPaused_, 0)) {
    if (state != kTransferDownloading) return;
    if (transfer->ResumeDownload(&downTask_, &m_nDownTaskId, this) == 0) {
      LogPrintfA(core_log::kLogModuleLumo, __FILE__, "ResumeDownload OK");
    } else {
      FailStart("Resume Download Failed");
    }
  }
}

int CFileSyncTask::RunTransfer(void (CFileSyncTask::*start)()) {
  InterlockedExchange(&transferResult_, 0);
  InterlockedExchange(&transferState_, kTransferIdle);
  ResetEvent(transferEvent_);
  timingStarted_ = 1;
  timingSize_ = static_cast<uint32_t>(fileSize_);
  const DWORD begin = GetTickCount();
  PostTaskToThread(LUMO_NET_THREAD, ZR_LOCATION("CFileSyncTask::RunTransfer"), NewRunnableMethod(this, start));
  for (;;) {
    if (WaitForSingleObject(transferEvent_, kTransferLivenessMs) == WAIT_OBJECT_0) {
      // Woken by an end, a failed start or resume, or a cancel; a progress wake of a cancelled
      // task ends the wait too.
      if (InterlockedCompareExchange(&transferState_, 0, 0) == kTransferEnded || cancelled() ||
          InterlockedCompareExchange(&transferResult_, 0, 0) == kTransferStartFailed) {
        break;
      }
      continue;
    }
    if (cancelled()) break;
    if (!GetEngineTransferMgr()) {
      // The transfer engine went away: nobody will ever call back.
      InterlockedExchange(&transferResult_, kTransferStartFailed);
      break;
    }
  }
  // The body waits no more: a continue that comes now finds nothing to resume. The stop step the
  // caller posts next runs after any resume already under way, on the same thread.
  InterlockedExchange(&transferState_, kTransferEnded);
  timingElapsed_ = GetTickCount() - begin;
  timingResult_ = InterlockedCompareExchange(&transferResult_, 0, 0);
  // The statistics of the transfer that just ended (report 5232, when its switch is on).
  SyncStatRecord stats;
  stats.size = fileSize_;
  stats.event_type = eventType_;
  stats.task_kind = kTaskKindFile;
  stats.result = static_cast<uint32_t>(timingResult_);
  stats.flag1 = static_cast<uint8_t>(timingStarted_);
  stats.duration_ms = timingElapsed_;
  SendStatReport(CReportMgr::Instance(), stats);
  return timingResult_;
}

void CFileSyncTask::LogConflict(const wchar_t* request, uint16_t status) {
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld %s ERR_FILE_CONFLICT! ErrorCode : %d - %d", id(), request, 0,
             status);
}

// ---- LumoTransfer's callbacks ----

void CFileSyncTask::PostTransferProgress(LONG running, uint32_t status, uint64_t total, uint64_t done,
                                         uint32_t bytesPerSecond) {
  if (cancelled()) {
    SetEvent(transferEvent_);  // the waiting body ends its wait
    return;
  }
  // Figures that arrive after the transfer ended (or before it started) describe nothing.
  if (InterlockedCompareExchange(&transferState_, 0, 0) != running) return;
  SyncProgressData data = Report(status);
  data.size = total;
  data.done = done;
  data.speed = bytesPerSecond;
  OnProgressAsync(data);
}

void CFileSyncTask::OnUploadComplete(int error, int serviceError, uint64_t, uint64_t) {
  InterlockedExchange(&transferResult_, error);
  InterlockedExchange(&transferState_, kTransferEnded);
  SetEvent(transferEvent_);
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"OnUploadComplete ErrorCode: %d DOVErrorCode %d ", error,
             serviceError);
}

void CFileSyncTask::OnUploadProgress(uint64_t total, uint64_t done, uint32_t bytesPerSecond) {
  uploadedSize_.store(done);
  PostTransferProgress(kTransferUploading, kProgressUpload, total, done, bytesPerSecond);
}

void CFileSyncTask::OnDownloadComplete(int result) {
  InterlockedExchange(&transferResult_, result);
  InterlockedExchange(&transferState_, kTransferEnded);
  SetEvent(transferEvent_);
}

void CFileSyncTask::OnDownloadProgress(uint64_t total, uint64_t done, uint32_t bytesPerSecond) {
  PostTransferProgress(kTransferDownloading, kProgressDownload, total, done, bytesPerSecond);
}

void CFileSyncTask::OnDownloadFileSize(uint64_t) {}

void CFileSyncTask::OnDownloadDigest(uint64_t size, const uint8_t* sha1) {
  if (!sha1) return;
  std::lock_guard<std::mutex> hold(reportedPathLock_);
  reportedDigest_ = true;
  reportedSize_ = size;
  std::memcpy(reportedSha1_, sha1, sizeof(reportedSha1_));
}

void CFileSyncTask::OnDownloadFilePath(const std::wstring& path) {
  if (path.empty()) return;
  std::lock_guard<std::mutex> hold(reportedPathLock_);
  reportedPath_ = path;
}
