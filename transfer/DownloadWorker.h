#pragma once

// The state of the download worker and its thread: the command queue that carries every
// state-changing downloader call to the thread, the table of download tasks, and the
// translation of the dispatcher's events into calls of the notify target. Shared between the
// worker's front object (CDownload) and the thread, so that a thread stuck in a downloader call
// at shut-down can be left to finish on its own without touching anything freed.
// Public operations run on the facade's threads and only queue commands; events arrive on the
// downloader's threads. The dispatcher lives and dies on the worker thread.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Util/SlimSync.h"
#include "transfer/DownloadDispatcher.h"
#include "transfer/DownloadTypes.h"

namespace DiskTransfer {
namespace Download {

constexpr uint32_t kDefaultPollMs = 1500;
constexpr uint32_t kPollOff = 0xFFFFFFFFu;

}  // namespace Download
}  // namespace DiskTransfer

namespace DiskTransfer {
namespace Download {

class CDownloadWorker : public IDispatcherOwner, public std::enable_shared_from_this<CDownloadWorker> {
 public:
  // notify must not be null. pollMs: how often a lost server is looked for.
  CDownloadWorker(CDownloadNotify* notify, uint32_t clientId, const std::wstring& folder, DownloaderFactory factory,
                  uint32_t pollMs);
  ~CDownloadWorker() override;

  // Starts the thread (which holds a reference until it ends) and queues the initialisation.
  void Start();
  // Queues the shut-down and waits up to waitMs for the thread to end. False when it did not:
  // the thread is then detached, the notify target is let go (nothing reaches it any more) and
  // the thread frees the worker when its call returns.
  bool Shutdown(uint32_t waitMs);

  int Add(const DownloadTaskRecord& record, int* taskId, const std::function<void(int)>& onAssigned);
  int RemoveByUrl(const std::wstring& url);
  int Remove(int taskId);
  int SetSpeedLimit(int limit);
  int SetSecondSetting(int value);
  int SetSpeedMode(int mode);
  int SetProxy(const ProxyInfo& proxy);
  int Started();
  int FindByUrl(const std::wstring& url, DownloadTaskEntry* out);
  int FindByTaskId(int taskId, DownloadTaskEntry* out);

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
  // The notify target's calls; nothing once the worker was let go.
  void NotifyComplete(int taskId, int status);
  void NotifyEvent(int eventId, int taskId, const std::wstring& path, int status, int permille, int speed,
                   uint64_t size, int value);

  std::unique_ptr<CDownloadDispatcher> dispatcher_;
  std::mutex notifyLock_;  // held across every notify call, so letting go waits for one in progress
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

  // Every download start crosses here to the worker thread: the slim lock.
  CSlimMutex queueLock_;
  CSlimCondition commandPosted_;
  std::deque<Item> queue_;
  bool stop_ = false;
  bool exited_ = false;
  CSlimCondition exitedEvent_;
  uint32_t pollMs_;
  std::thread thread_;
};

}  // namespace Download
}  // namespace DiskTransfer
