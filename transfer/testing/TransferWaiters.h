#pragma once

// Callback objects that record what LumoTransfer reports and let a test wait for the end.
// The waits are safety nets against a hang, not timing checks.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "transfer/IDiskTransferMgr.h"

namespace DiskTransfer {
namespace testing {

constexpr auto kTransferWaitLimit = std::chrono::seconds(120);

class UploadWaiter : public CFileUploadCallback {
 public:
  void OnUploadComplete(int error, int serviceError, uint64_t total, uint64_t done) override {
    std::lock_guard<std::mutex> hold(lock);
    ++completions;
    this->error = error;
    this->serviceError = serviceError;
    this->total = total;
    this->done = done;
    changed.notify_all();
  }
  void OnUploadProgress(uint64_t total, uint64_t done, uint32_t) override {
    std::lock_guard<std::mutex> hold(lock);
    ++progress;
    progressDone = done;
    this->total = total;
    changed.notify_all();
  }
  bool WaitComplete() {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, kTransferWaitLimit, [this] { return completions > 0; });
  }
  bool WaitProgress() {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, kTransferWaitLimit, [this] { return progress > 0; });
  }

  std::mutex lock;
  std::condition_variable changed;
  int completions = 0, progress = 0, error = 0, serviceError = 0;
  uint64_t total = 0, done = 0, progressDone = 0;
};

class DownloadWaiter : public CFileDownCallback {
 public:
  void OnDownloadComplete(int result) override {
    std::lock_guard<std::mutex> hold(lock);
    ++completions;
    this->result = result;
    changed.notify_all();
  }
  void OnDownloadProgress(uint64_t total, uint64_t done, uint32_t speed) override {
    std::lock_guard<std::mutex> hold(lock);
    ++progress;
    lastTotal = total;
    lastDone = done;
    lastSpeed = speed;
  }
  void OnDownloadFileSize(uint64_t size) override {
    std::lock_guard<std::mutex> hold(lock);
    this->size = size;
  }
  void OnDownloadFilePath(const std::wstring& path) override {
    std::lock_guard<std::mutex> hold(lock);
    this->path = path;
  }
  void OnDownloadDigest(uint64_t size, const uint8_t* sha1) override {
    std::lock_guard<std::mutex> hold(lock);
    ++digests;
    digestSize = size;
    digestSha1.assign(reinterpret_cast<const char*>(sha1), 20);
  }
  bool WaitComplete() {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, kTransferWaitLimit, [this] { return completions > 0; });
  }

  std::mutex lock;
  std::condition_variable changed;
  int completions = 0, progress = 0, result = 0;
  uint64_t size = 0, lastTotal = 0, lastDone = 0;
  uint32_t lastSpeed = 0;
  std::wstring path;
  int digests = 0;  // reports of the written bytes' digest, each before the completion
  uint64_t digestSize = 0;
  std::string digestSha1;  // the 20 bytes
};

}  // namespace testing
}  // namespace DiskTransfer
