#pragma once

// The download worker: one thread that runs every state-changing downloader call from a
// command queue, the table of download tasks, and the translation of the dispatcher's events
// into calls of the notify target.
// Public operations run on the facade's threads and only queue commands; events arrive on the
// downloader's threads. The dispatcher lives and dies on the worker thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transfer/DownloadDispatcher.h"
#include "transfer/DownloadTypes.h"

namespace DiskTransfer {
namespace Download {

constexpr uint32_t kDefaultPollMs = 1500;
constexpr uint32_t kPollOff = 0xFFFFFFFFu;

class CDownload : public CIDownload, public IDispatcherOwner {
 public:
  // notify must not be null. pollMs: how often a lost server is looked for.
  CDownload(CDownloadNotify* notify, uint32_t clientId, const std::wstring& folder, DownloaderFactory factory,
            uint32_t pollMs = kDefaultPollMs);
  ~CDownload() override;

  int Add(const DownloadTaskRecord& record, int* taskId, const std::function<void(int)>& onAssigned) override;
  int RemoveByUrl(const std::wstring& url) override;
  int Remove(int taskId) override;
  int SetSpeedLimit(int limit) override;
  int SetSecondSetting(int value) override;
  int SetSpeedMode(int mode) override;
  int SetProxy(const ProxyInfo& proxy) override;
  int Started() override;
  int FindByUrl(const std::wstring& url, DownloadTaskEntry* out) override;
  int FindByTaskId(int taskId, DownloadTaskEntry* out) override;

  // IDispatcherOwner, from the dispatcher.
  void OnDispatcherEvent(int eventId, int dispatcherTaskId, void* data) override;
  void SetDispatcherTaskId(int taskId, int dispatcherTaskId) override;

  // Runs fn on the worker thread with the dispatcher (null when none) and waits for it (tests).
  void RunOnWorker(const std::function<void(CDownloadDispatcher*)>& fn);
  uint32_t PollInterval();

 private:
  enum Command { kInit = 1, kShutdown, kAdd, kRemove, kRemoveByUrl, kSpeedLimit, kSecond, kSpeedMode, kProxy,
                 kRun };
  struct Item {
    int id;
    std::shared_ptr<void> arg;
    int value;
  };
  void Post(int id, std::shared_ptr<void> arg, int value);
  void ThreadMain();
  void Execute(const Item& item, bool* leave);
  bool CreateDispatcher();
  void AddTask(const DownloadTaskRecord& record);
  void Poll();
  DownloadTaskEntry* FindEntry(int taskId);  // entry lock held

  std::unique_ptr<CDownloadDispatcher> dispatcher_;
  CDownloadNotify* notify_;
  std::atomic<int> started_{0};
  uint32_t clientId_;
  std::wstring folder_;
  DownloaderFactory factory_;
  std::vector<std::unique_ptr<DownloadTaskEntry>> entries_;
  std::mutex entryLock_;
  std::map<int, int> idMap_;  // task id -> dispatcher task id
  int nextTaskId_ = 0;
  int lastSpeedLimit_ = 0;

  std::mutex queueLock_;
  std::condition_variable commandPosted_;
  std::deque<Item> queue_;
  bool stop_ = false;
  uint32_t pollMs_;
  std::thread thread_;
};

}  // namespace Download
}  // namespace DiskTransfer
