/*
 * Implements the process-wide transfer manager and its two C exports. CreateDiskTransferMgr builds
 * and starts one CDiskTransferMgr on the first call and then hands out the same pointer for as
 * long as a use count, kept under a process-wide critical section, stays above zero.
 * DestroyDiskTransferMgr deletes the manager when that count falls back to zero. Upload calls go
 * to the upload wrapper that Start creates, and return 0 on success and 1 on failure. Download
 * calls go to a CVUDownloader that is created on first use under downloadsLock_.
 */
#include "transfer/DiskTransferMgr.h"

#include <windows.h>

#include "Util/CriticalSectionLock.h"
#include "transfer/Download.h"
#include "transfer/TransferHelpers.h"

namespace DiskTransfer {

namespace {
CDiskTransferMgr* g_instance = nullptr;  // the manager of CreateDiskTransferMgr
}

CVUDownloader::WorkerFactory SystemDownloadWorkerFactory() {
  return [](Download::CDownloadNotify* notify, uint32_t clientId,
            const std::wstring& folder) -> std::unique_ptr<Download::CIDownload> {
    // Without a notify target the factory yields no worker instead of a CDownload.
    if (!notify) return nullptr;
    return std::make_unique<Download::CDownload>(notify, clientId, folder, Download::SystemDownloaderFactory());
  };
}

// Only options left empty are replaced, so a test that sets one seam keeps the product's defaults
// for the others.
CDiskTransferMgr::CDiskTransferMgr(TransferMgrOptions options) : options_(std::move(options)) {
  if (!options_.initUploadEngine) options_.initUploadEngine = [](CDovWrapper* w) { return w->Init(); };
  if (!options_.downloadWorker) options_.downloadWorker = SystemDownloadWorkerFactory();
  if (!options_.installDir) options_.installDir = [] { return ReadInstallDir(); };
  if (!options_.clock) options_.clock = SystemTickClock();
}

CDiskTransferMgr::~CDiskTransferMgr() {
  // The timer thread is stopped before either wrapper is released, because Start gave the upload
  // wrapper a pointer to timers_.
  timers_.Stop();
  {
    std::lock_guard<std::mutex> hold(downloadsLock_);
    downloads_.reset();
  }
  uploads_.reset();
  if (g_instance == this) g_instance = nullptr;
}

CDiskTransferMgr* CDiskTransferMgr::Instance() { return g_instance; }

void CDiskTransferMgr::Start() {
  // A second Start does nothing, so each manager makes its timer thread and upload wrapper only
  // once.
  if (running_) return;
  running_ = true;
  timers_.Start();
  uploads_ = std::make_unique<CDovWrapper>(&timers_, options_.clock, options_.speedIntervalMs);
  // When initialisation fails the wrapper stays in place without an engine, and every upload slot
  // then returns 1.
  if (!options_.initUploadEngine(uploads_.get())) TransferTrace("CDiskTransferMgr: no upload engine");
}

// This is the upload slots' convention. Before Start, uploads_ is null, so every upload slot
// returns 1.
static int Result(bool ok) { return ok ? 0 : 1; }

int CDiskTransferMgr::QueueUpload(const std::wstring& path, int* outIndex, CFileUploadCallback* cb) {
  return Result(uploads_ && uploads_->Queue(path, outIndex, cb));
}

int CDiskTransferMgr::RemoveUpload(int index, int* out) { return Result(uploads_ && uploads_->Remove(index, out)); }

// Rebuilds the 64-bit file size from its halves: low 5 and high 1 give 0x100000005, which is
// 4294967301.
static uint64_t JoinSize(uint32_t low, uint32_t high) { return static_cast<uint64_t>(high) << 32 | low; }

int CDiskTransferMgr::StartUpload(const std::wstring& serverAddress, uint32_t port, const std::wstring& uploadKeyHex,
                                  const std::wstring& sha1Hex, const std::wstring& dovKey,
                                  const std::wstring& localPath, int* outIndex, uint32_t sizeLow, uint32_t sizeHigh,
                                  CFileUploadCallback* cb) {
  UpLoadData data{serverAddress, port, uploadKeyHex, sha1Hex, dovKey, localPath};
  return Result(uploads_ && uploads_->Start(data, outIndex, JoinSize(sizeLow, sizeHigh), cb));
}

int CDiskTransferMgr::ResumeUpload(const std::wstring& serverAddress, uint32_t port,
                                   const std::wstring& uploadKeyHex, const std::wstring& sha1Hex,
                                   const std::wstring& dovKey, const std::wstring& localPath, int extra,
                                   int* outIndex, uint32_t sizeLow, uint32_t sizeHigh, CFileUploadCallback* cb) {
  UpLoadData data{serverAddress, port, uploadKeyHex, sha1Hex, dovKey, localPath};
  return Result(uploads_ && uploads_->Resume(data, extra, outIndex, JoinSize(sizeLow, sizeHigh), cb));
}

int CDiskTransferMgr::StartUploadFromMemory(const std::wstring& serverAddress, uint32_t port,
                                            const std::wstring& uploadKeyHex, const std::wstring& sha1Hex,
                                            const std::wstring& dovKey, const void* body, uint32_t size, int resume,
                                            int* outIndex, CFileUploadCallback* cb) {
  UpLoadData data{serverAddress, port, uploadKeyHex, sha1Hex, dovKey, std::wstring()};
  return Result(uploads_ && uploads_->StartFromMemory(data, body, size, resume != 0, outIndex, cb));
}

int CDiskTransferMgr::StopUpload(int index, int* code) {
  // A null code pointer stops the upload with code 0.
  return Result(uploads_ && uploads_->Stop(index, code ? *code : 0));
}

int CDiskTransferMgr::SetUploadSetting1(int value) { return Result(uploads_ && uploads_->SetSetting1(value)); }
int CDiskTransferMgr::SetUploadSetting2(int value) { return Result(uploads_ && uploads_->SetSetting2(value)); }

// Creates the download facade under downloadsLock_ on first need; later calls return the same
// object. Start, resume, pause, stop and SetProxy all pass through here, so any of them can create
// it.
CVUDownloader* CDiskTransferMgr::EnsureDownloader() {
  std::lock_guard<std::mutex> hold(downloadsLock_);
  if (!downloads_) downloads_ = std::make_shared<CVUDownloader>(options_.installDir(), options_.downloadWorker);
  return downloads_.get();
}

int CDiskTransferMgr::StartDownload(DownTask* task, int* outTaskId, CFileDownCallback* cb) {
  return EnsureDownloader()->Add(task, outTaskId, cb);
}

int CDiskTransferMgr::ResumeDownload(DownTask* task, int* outTaskId, CFileDownCallback* cb) {
  return StartDownload(task, outTaskId, cb);
}

int CDiskTransferMgr::PauseDownload(int taskId) { return StopDownload(taskId); }

int CDiskTransferMgr::StopDownload(int taskId) { return EnsureDownloader()->Remove(taskId); }

int CDiskTransferMgr::SetDownloadSpeedLimit(int limit) {
  std::lock_guard<std::mutex> hold(downloadsLock_);
  // These speed slots never create the downloader and use the opposite convention: 0 while there
  // is no downloader or worker, and 1 once the setting has reached the worker.
  if (!downloads_ || !downloads_->Worker()) return 0;
  downloads_->Worker()->SetSpeedLimit(limit);
  return 1;
}

int CDiskTransferMgr::SetDownloadSpeedMode(int mode) {
  std::lock_guard<std::mutex> hold(downloadsLock_);
  if (!downloads_ || !downloads_->Worker()) return 0;
  downloads_->Worker()->SetSpeedMode(mode);
  return 1;
}

// Uploads take the proxy as downloads do: a proxy chosen for the one and not the other would send
// the user's files straight to the server behind their back.
int CDiskTransferMgr::SetProxy(Download::ProxyInfo* proxy) {
  const int downloads = EnsureDownloader()->SetProxy(proxy);
  // The upload side is asked only for a non-null proxy and only when it has an engine; otherwise
  // it counts as accepted. The result is 0 only when the downloader returned 0 and the upload side
  // accepted.
  const bool uploads = proxy && uploads_ && uploads_->HasEngine() ? uploads_->SetProxy(*proxy) : true;
  if (!uploads) TransferTrace("CDiskTransferMgr: the upload engine refused the proxy");
  return downloads == 0 && uploads ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// The two exports.

namespace {
CRITICAL_SECTION* CreateLock() {
  // Runs only once, from ExportLock's static initialiser. The section is never deleted.
  static CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  return &section;
}
CRITICAL_SECTION* ExportLock() {
  static CRITICAL_SECTION* section = CreateLock();
  return section;
}
// Creates not yet matched by a destroy; read and written only under the export lock.
int g_useCount = 0;
}  // namespace

int DiskTransferMgrUseCount() {
  CCriticalSectionLock lock(ExportLock());
  return g_useCount;
}

}  // namespace DiskTransfer

extern "C" IDiskTransferMgr* CreateDiskTransferMgr() {
  using namespace DiskTransfer;
  CCriticalSectionLock lock(ExportLock());
  // Only the first create of a cycle builds a manager. Start runs under the export lock, so a
  // concurrent create waits until the manager is running.
  if (g_useCount == 0 && !g_instance) {
    g_instance = new CDiskTransferMgr();
    g_instance->Start();
  }
  ++g_useCount;
  return g_instance;
}

extern "C" int DestroyDiskTransferMgr() {
  using namespace DiskTransfer;
  CCriticalSectionLock lock(ExportLock());
  // A destroy without a matching create changes nothing.
  if (g_useCount > 0) {
    --g_useCount;
    // Two creates followed by one destroy return 1 and keep the manager alive; only the last
    // destroy deletes it.
    if (g_useCount == 0) {
      delete g_instance;
      g_instance = nullptr;
    }
  }
  return g_useCount;
}
