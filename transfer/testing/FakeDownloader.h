#pragma once

// A scriptable downloader behind the dispatcher's seam: records every call in a log that
// outlives the backend, and lets a test raise events as the downloader's thread would.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transfer/DownloaderBackend.h"
#include "transfer/TransferHelpers.h"

namespace DiskTransfer {
namespace testing {

struct FakeDownloaderLog {
  std::mutex lock;
  std::vector<std::string> calls;
  std::vector<Download::DownloadRequest> requests;
  bool serverAvailable = false;  // an acceptable server is registered
  bool serverBroken = false;     // the running server fails every call (lost)
  bool refuseAdds = false;
  int serversCreated = 0;
  int enginesCreated = 0;
  uint32_t nextHandle = 500;
  Ferrow::DlCallBack* events = nullptr;
  bool held = false;
  std::condition_variable released;

  void Add(const std::string& call) {
    std::unique_lock<std::mutex> hold(lock);
    calls.push_back(call);
    // A held downloader: every call after Hold() stays in here until Release().
    released.wait(hold, [this] { return !held; });
  }
  void Hold() {
    std::lock_guard<std::mutex> hold(lock);
    held = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> hold(lock);
      held = false;
    }
    released.notify_all();
  }
  size_t Count(const std::string& prefix) {
    std::lock_guard<std::mutex> hold(lock);
    size_t n = 0;
    for (auto& c : calls) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  std::string Last() {
    std::lock_guard<std::mutex> hold(lock);
    return calls.empty() ? std::string() : calls.back();
  }
};

class FakeBackend : public Download::IDownloaderBackend {
 public:
  FakeBackend(std::shared_ptr<FakeDownloaderLog> log, bool inProcess) : log_(std::move(log)), inProcess_(inProcess) {}
  ~FakeBackend() override { log_->Add(inProcess_ ? "release engine" : "release server"); }
  bool InProcess() const override { return inProcess_; }
  bool AddTask(const Download::DownloadRequest& request, uint32_t* handle) override {
    std::string url = ReadField(request.url, sizeof(request.url));
    log_->Add("add " + url);
    if (Broken() || log_->refuseAdds) return false;
    std::lock_guard<std::mutex> hold(log_->lock);
    log_->requests.push_back(request);
    *handle = ++log_->nextHandle;
    return true;
  }
  bool StartTask(const std::string& url) override {
    log_->Add("start " + url);
    return !Broken();
  }
  bool RemoveTask(const std::string& url) override {
    log_->Add("remove " + url);
    return !Broken();
  }
  bool SetProxy(const Download::ProxyBlock& block) override {
    log_->Add("proxy " + ReadField(block.host, sizeof(block.host)));
    return !Broken();
  }
  bool SetSpeedLimit(int limit) override {
    log_->Add("limit " + std::to_string(limit));
    return !Broken();
  }
  bool SetSecondSetting(int value) override {
    log_->Add("second " + std::to_string(value));
    return !Broken();
  }
  bool SetSpeedMode(int mode) override {
    log_->Add("mode " + std::to_string(mode));
    return !Broken();
  }

 private:
  bool Broken() {
    std::lock_guard<std::mutex> hold(log_->lock);
    return !inProcess_ && log_->serverBroken;
  }
  std::shared_ptr<FakeDownloaderLog> log_;
  bool inProcess_;
};

inline Download::DownloaderFactory FakeDownloaderFactory(std::shared_ptr<FakeDownloaderLog> log) {
  Download::DownloaderFactory f;
  f.installServer = [] {};
  f.serverAcceptable = [log] {
    std::lock_guard<std::mutex> hold(log->lock);
    return log->serverAvailable;
  };
  f.createServer = [log](Ferrow::DlCallBack* events, uint32_t) -> std::unique_ptr<Download::IDownloaderBackend> {
    std::lock_guard<std::mutex> hold(log->lock);
    if (log->serverBroken) return nullptr;
    ++log->serversCreated;
    log->events = events;
    return std::make_unique<FakeBackend>(log, false);
  };
  f.createEngine = [log](Ferrow::DlCallBack* events,
                         const std::wstring&) -> std::unique_ptr<Download::IDownloaderBackend> {
    std::lock_guard<std::mutex> hold(log->lock);
    ++log->enginesCreated;
    log->events = events;
    return std::make_unique<FakeBackend>(log, true);
  };
  return f;
}

}  // namespace testing
}  // namespace DiskTransfer
