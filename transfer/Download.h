#pragma once

// The download worker (CIDownload) the download facade drives: one thread runs every
// state-changing downloader call from a command queue (CDownloadWorker holds that state).
// Destruction posts the shut-down and waits up to a limit (5,000 ms by default) for the thread;
// a thread stuck in a downloader call past that is left to finish on its own and tells nobody
// anything more, so the transfer manager's shut-down never hangs on the downloader.
// Public operations run on the facade's threads and only queue commands.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "transfer/DownloadWorker.h"

namespace DiskTransfer {
namespace Download {

constexpr uint32_t kDefaultShutdownWaitMs = 5000;

class CDownload : public CIDownload {
 public:
  // notify must not be null. pollMs: how often a lost server is looked for.
  CDownload(CDownloadNotify* notify, uint32_t clientId, const std::wstring& folder, DownloaderFactory factory,
            uint32_t pollMs = kDefaultPollMs, uint32_t shutdownWaitMs = kDefaultShutdownWaitMs);
  ~CDownload() override;

  int Add(const DownloadTaskRecord& record, int* taskId, const std::function<void(int)>& onAssigned) override {
    return worker_->Add(record, taskId, onAssigned);
  }
  int RemoveByUrl(const std::wstring& url) override { return worker_->RemoveByUrl(url); }
  int Remove(int taskId) override { return worker_->Remove(taskId); }
  int SetSpeedLimit(int limit) override { return worker_->SetSpeedLimit(limit); }
  int SetSecondSetting(int value) override { return worker_->SetSecondSetting(value); }
  int SetSpeedMode(int mode) override { return worker_->SetSpeedMode(mode); }
  int SetProxy(const ProxyInfo& proxy) override { return worker_->SetProxy(proxy); }
  int Started() override { return worker_->Started(); }
  int FindByUrl(const std::wstring& url, DownloadTaskEntry* out) override { return worker_->FindByUrl(url, out); }
  int FindByTaskId(int taskId, DownloadTaskEntry* out) override { return worker_->FindByTaskId(taskId, out); }

  // Runs fn on the worker thread with the dispatcher (null when none) and waits for it (tests).
  void RunOnWorker(const std::function<void(CDownloadDispatcher*)>& fn) { worker_->RunOnWorker(fn); }
  uint32_t PollInterval() { return worker_->PollInterval(); }

 private:
  std::shared_ptr<CDownloadWorker> worker_;
  uint32_t shutdownWaitMs_;
};

}  // namespace Download
}  // namespace DiskTransfer
