#pragma once

// The download side of the transfer manager: turns the manager's download slots into worker
// commands and the worker's notifications into CFileDownCallback calls.
// Slots run on the caller's thread; notifications on the downloader's threads. The recursive
// mutex guards the signal map and is held while a callback runs.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "transfer/DownloadTypes.h"
#include "transfer/IDiskTransferMgr.h"

namespace DiskTransfer {

// One running download: what the callback has been told so far.
class CDownTaskSig {
 public:
  CDownTaskSig(CFileDownCallback* callback, uint64_t fileSize) : fileSize_(fileSize), callback_(callback) {}

  int result_ = 0;
  int permille_ = 0;
  int speed_ = 0;
  uint64_t fileSize_;
  uint64_t done_ = 0;
  std::wstring path_;
  CFileDownCallback* callback_;
};

constexpr uint32_t kDownloadClientId = 0x6B2F91D4;

class CVUDownloader : public Download::CDownloadNotify {
 public:
  using WorkerFactory =
      std::function<std::unique_ptr<Download::CIDownload>(Download::CDownloadNotify*, uint32_t, const std::wstring&)>;

  // folder: where the in-process engine lies. Creates the worker at once.
  CVUDownloader(const std::wstring& folder, WorkerFactory factory);
  ~CVUDownloader() override;

  // 0 success, 1 failure.
  int Add(DownTask* task, int* outTaskId, CFileDownCallback* callback);
  int Remove(int taskId);
  int SetProxy(Download::ProxyInfo* proxy);
  Download::CIDownload* Worker() { return worker_.get(); }
  size_t SignalCount();

  // Download::CDownloadNotify
  void OnFileSize(int taskId, uint64_t size) override;
  void OnFilePath(int taskId, const std::wstring& path) override;
  void OnProgress(int taskId, int permille, int bytesPerSecond) override;
  void OnComplete(int taskId, int workerStatus) override;
  void OnDigest(int taskId, uint64_t size, const uint8_t* sha1) override;

 private:
  bool EnsureWorker();

  std::unique_ptr<Download::CIDownload> worker_;
  uint32_t clientId_ = kDownloadClientId;
  std::wstring folder_;
  WorkerFactory factory_;
  std::recursive_mutex lock_;
  std::map<int, std::shared_ptr<CDownTaskSig>> signals_;
};

// The record the worker's add takes, built from the engine's DownTask.
Download::DownloadTaskRecord MakeTaskRecord(const DownTask& task);

}  // namespace DiskTransfer
