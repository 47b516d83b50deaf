#include "transfer/VUDownloader.h"
#include "Util/CodePage.h"

#include "transfer/TransferCodes.h"
#include "transfer/TransferHelpers.h"

namespace DiskTransfer {

Download::DownloadTaskRecord MakeTaskRecord(const DownTask& task) {
  Download::DownloadTaskRecord r;
  r.url = task.url;
  r.localPath = task.localPath;
  r.text2 = task.extra;
  r.text3 = task.cookie;
  r.fileSize = task.fileSize;
  r.smallFile = IsSmallDownload(task.fileSize) ? 1 : 0;
  DecodeDigestHex(WideToMultiByte(task.sha1Hex, CP_ACP), r.digest);
  return r;
}

CVUDownloader::CVUDownloader(const std::wstring& folder, WorkerFactory factory)
    : folder_(folder), factory_(std::move(factory)) {
  EnsureWorker();
}

CVUDownloader::~CVUDownloader() {
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    signals_.clear();
  }
  worker_.reset();
}

bool CVUDownloader::EnsureWorker() {
  if (!worker_ && factory_) worker_ = factory_(this, clientId_, folder_);
  return worker_ != nullptr;
}

int CVUDownloader::Add(DownTask* task, int* outTaskId, CFileDownCallback* callback) {
  if (!task || !EnsureWorker()) return 1;
  Download::DownloadTaskRecord record = MakeTaskRecord(*task);
  int assigned = 0;
  // The signal exists before the worker can run the add, so no completion is lost.
  int accepted = worker_->Add(record, outTaskId, [&](int taskId) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    assigned = taskId;
    if (callback) callback->m_nDownTaskId = taskId;
    signals_[taskId] = std::make_shared<CDownTaskSig>(callback, task->fileSize);
  });
  if (!accepted) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (assigned) signals_.erase(assigned);
    return 1;
  }
  return 0;
}

int CVUDownloader::Remove(int taskId) {
  if (!worker_) return 1;
  worker_->Remove(taskId);
  std::lock_guard<std::recursive_mutex> hold(lock_);
  signals_.erase(taskId);
  return 0;
}

int CVUDownloader::SetProxy(Download::ProxyInfo* proxy) {
  if (!worker_ || !proxy) return 1;
  worker_->SetProxy(*proxy);
  return 0;
}

size_t CVUDownloader::SignalCount() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return signals_.size();
}

void CVUDownloader::OnFileSize(int taskId, uint64_t size) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  auto s = signals_.find(taskId);
  if (s == signals_.end()) return;
  s->second->fileSize_ = size;
  if (s->second->callback_) s->second->callback_->OnDownloadFileSize(size);
}

void CVUDownloader::OnFilePath(int taskId, const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  auto s = signals_.find(taskId);
  if (s == signals_.end()) return;
  s->second->path_ = path;
  if (s->second->callback_) s->second->callback_->OnDownloadFilePath(s->second->path_);
}

void CVUDownloader::OnProgress(int taskId, int permille, int bytesPerSecond) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  auto s = signals_.find(taskId);
  if (s == signals_.end()) return;
  CDownTaskSig& sig = *s->second;
  uint64_t p = permille < 0 ? 0 : static_cast<uint64_t>(permille);
  // size * permille overflows only beyond 18 EB / 1000; split to stay exact for any size.
  sig.done_ = sig.fileSize_ / 1000 * p + sig.fileSize_ % 1000 * p / 1000;
  sig.permille_ = permille;
  sig.speed_ = bytesPerSecond;
  if (sig.callback_) {
    sig.callback_->OnDownloadProgress(sig.fileSize_, sig.done_, static_cast<uint32_t>(bytesPerSecond));
  }
}

void CVUDownloader::OnDigest(int taskId, uint64_t size, const uint8_t* sha1) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  auto s = signals_.find(taskId);
  if (s == signals_.end()) return;
  if (s->second->callback_) s->second->callback_->OnDownloadDigest(size, sha1);
}

void CVUDownloader::OnComplete(int taskId, int workerStatus) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  auto s = signals_.find(taskId);
  if (s == signals_.end()) return;
  std::shared_ptr<CDownTaskSig> sig = s->second;
  signals_.erase(s);
  sig->result_ = MapWorkerStatus(workerStatus);
  if (sig->callback_) sig->callback_->OnDownloadComplete(sig->result_);
}

}  // namespace DiskTransfer
