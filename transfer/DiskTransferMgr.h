#pragma once

// The one process-wide transfer manager behind IDiskTransferMgr: the upload wrapper over the
// upload engine, the lazily created download facade and the timer thread of the speed meters.

#include <functional>
#include <memory>
#include <mutex>

#include "transfer/DovWrapper.h"
#include "transfer/IDiskTransferMgr.h"
#include "transfer/TimerService.h"
#include "transfer/VUDownloader.h"

namespace DiskTransfer {

// Seams for tests; the defaults are the product's.
struct TransferMgrOptions {
  std::function<bool(CDovWrapper*)> initUploadEngine;  // default: CoCreateInstance of the engine
  CVUDownloader::WorkerFactory downloadWorker;         // default: CDownload over the real downloader
  std::function<std::wstring()> installDir;            // default: the registry's InstallDir
  TickClock clock;                                     // default: GetTickCount64
  uint32_t speedIntervalMs = 1000;
};

CVUDownloader::WorkerFactory SystemDownloadWorkerFactory();

class CDiskTransferMgr final : public IDiskTransferMgr {
 public:
  explicit CDiskTransferMgr(TransferMgrOptions options = TransferMgrOptions());
  ~CDiskTransferMgr();
  CDiskTransferMgr(const CDiskTransferMgr&) = delete;
  CDiskTransferMgr& operator=(const CDiskTransferMgr&) = delete;

  // Starts the timer thread and creates and initialises the upload wrapper.
  void Start();
  static CDiskTransferMgr* Instance();

  int QueueUpload(const std::wstring& path, int* outIndex, CFileUploadCallback* cb) override;
  int RemoveUpload(int index, int* out) override;
  int StartUpload(const std::wstring& serverAddress, uint32_t port, const std::wstring& uploadKeyHex,
                  const std::wstring& sha1Hex, const std::wstring& dovKey, const std::wstring& localPath,
                  int* outIndex, uint32_t sizeLow, uint32_t sizeHigh, CFileUploadCallback* cb) override;
  int ResumeUpload(const std::wstring& serverAddress, uint32_t port, const std::wstring& uploadKeyHex,
                   const std::wstring& sha1Hex, const std::wstring& dovKey, const std::wstring& localPath, int extra,
                   int* outIndex, uint32_t sizeLow, uint32_t sizeHigh, CFileUploadCallback* cb) override;
  int StopUpload(int index, int* code) override;
  int SetUploadSetting1(int value) override;
  int SetUploadSetting2(int value) override;
  int StartDownload(DownTask* task, int* outTaskId, CFileDownCallback* cb) override;
  int ResumeDownload(DownTask* task, int* outTaskId, CFileDownCallback* cb) override;
  int PauseDownload(int taskId) override;
  int StopDownload(int taskId) override;
  int SetDownloadSpeedLimit(int limit) override;
  int SetDownloadSpeedMode(int mode) override;
  int SetProxy(Download::ProxyInfo* proxy) override;
  int StartUploadFromMemory(const std::wstring& serverAddress, uint32_t port, const std::wstring& uploadKeyHex,
                            const std::wstring& sha1Hex, const std::wstring& dovKey, const void* body, uint32_t size,
                            int resume, int* outIndex, CFileUploadCallback* cb) override;

  CDovWrapper* Uploads() { return uploads_.get(); }
  CVUDownloader* Downloads() { return downloads_.get(); }

 private:
  CVUDownloader* EnsureDownloader();

  TransferMgrOptions options_;
  std::unique_ptr<CDovWrapper> uploads_;
  std::mutex downloadsLock_;
  std::shared_ptr<CVUDownloader> downloads_;
  CTimerService timers_;
  bool running_ = false;
};

// Number of live CreateDiskTransferMgr references (tests).
int DiskTransferMgrUseCount();

}  // namespace DiskTransfer
