#include "transfer/DownloadWorker.h"
#include "Util/CodePage.h"

#include <chrono>
#include <cstring>
#include <future>

#include "transfer/TransferCodes.h"
#include "transfer/TransferHelpers.h"
#include "transfer/VantleInterfaces.h"

namespace DiskTransfer {
namespace Download {

CDownloadWorker::CDownloadWorker(CDownloadNotify* notify, uint32_t clientId, const std::wstring& folder,
                                 DownloaderFactory factory, uint32_t pollMs)
    : notify_(notify), clientId_(clientId), folder_(folder), factory_(std::move(factory)), pollMs_(pollMs) {}

CDownloadWorker::~CDownloadWorker() {
  // Only reached once the thread is joined, or on the detached thread itself as it ends.
  if (thread_.joinable()) thread_.detach();
}

void CDownloadWorker::Start() {
  std::shared_ptr<CDownloadWorker> self = shared_from_this();
  thread_ = std::thread([self] { self->ThreadMain(); });
  Post(kInit, nullptr, 0);
}

bool CDownloadWorker::Shutdown(uint32_t waitMs) {
  Post(kShutdown, nullptr, 0);
  bool exited;
  {
    std::unique_lock<CSlimMutex> hold(queueLock_);
    stop_ = true;
    commandPosted_.notify_all();
    exited = exitedEvent_.wait_for(hold, std::chrono::milliseconds(waitMs), [this] { return exited_; });
  }
  if (exited) {
    if (thread_.joinable()) thread_.join();
    return true;
  }
  // Stuck in a downloader call: the thread keeps the worker alive and ends it when the call
  // returns; whoever created the worker hears nothing more from it.
  {
    std::lock_guard<std::mutex> hold(notifyLock_);
    notify_ = nullptr;
  }
  thread_.detach();
  return false;
}

void CDownloadWorker::NotifyComplete(int taskId, int status) {
  std::lock_guard<std::mutex> hold(notifyLock_);
  if (notify_) notify_->OnComplete(taskId, status);
}

void CDownloadWorker::Post(int id, std::shared_ptr<void> arg, int value) {
  {
    std::lock_guard<CSlimMutex> hold(queueLock_);
    queue_.push_back(Item{id, std::move(arg), value});
  }
  commandPosted_.notify_all();
}

int CDownloadWorker::Add(const DownloadTaskRecord& record, int* taskId, const std::function<void(int)>& onAssigned) {
  auto copy = std::make_shared<DownloadTaskRecord>(record);
  {
    std::lock_guard<std::mutex> hold(entryLock_);
    if (++nextTaskId_ <= 0) nextTaskId_ = 1;
    copy->taskId = nextTaskId_;
    idMap_[copy->taskId] = 0;
  }
  if (taskId) *taskId = copy->taskId;
  if (onAssigned) onAssigned(copy->taskId);
  Post(kAdd, copy, 0);
  return 1;
}

int CDownloadWorker::RemoveByUrl(const std::wstring& url) {
  if (url.empty()) return 1;
  Post(kRemoveByUrl, std::make_shared<std::wstring>(url.substr(0, 4096)), 0);
  return 1;
}

int CDownloadWorker::Remove(int taskId) {
  Post(kRemove, nullptr, taskId);
  return 1;
}

int CDownloadWorker::SetSpeedLimit(int limit) {
  Post(kSpeedLimit, nullptr, limit);
  return 1;
}

int CDownloadWorker::SetSecondSetting(int value) {
  Post(kSecond, nullptr, value);
  return 1;
}

int CDownloadWorker::SetSpeedMode(int mode) {
  Post(kSpeedMode, nullptr, mode);
  return 1;
}

int CDownloadWorker::SetProxy(const ProxyInfo& proxy) {
  Post(kProxy, std::make_shared<ProxyInfo>(proxy), 0);
  return 1;
}

int CDownloadWorker::Started() { return started_; }

int CDownloadWorker::FindByUrl(const std::wstring& url, DownloadTaskEntry* out) {
  std::lock_guard<std::mutex> hold(entryLock_);
  for (auto& e : entries_) {
    if (e->url == url) {
      if (out) *out = *e;
      return 1;
    }
  }
  return 0;
}

int CDownloadWorker::FindByTaskId(int taskId, DownloadTaskEntry* out) {
  std::lock_guard<std::mutex> hold(entryLock_);
  DownloadTaskEntry* e = FindEntry(taskId);
  if (!e) return 0;
  if (out) *out = *e;
  return 1;
}

DownloadTaskEntry* CDownloadWorker::FindEntry(int taskId) {
  for (auto& e : entries_) {
    if (e->taskId == taskId) return e.get();
  }
  return nullptr;
}

void CDownloadWorker::RunOnWorker(const std::function<void(CDownloadDispatcher*)>& fn) {
  auto done = std::make_shared<std::promise<void>>();
  auto call = std::make_shared<std::function<void()>>([this, fn, done] {
    fn(dispatcher_.get());
    done->set_value();
  });
  auto future = done->get_future();
  Post(kRun, call, 0);
  future.wait();
}

uint32_t CDownloadWorker::PollInterval() {
  std::lock_guard<CSlimMutex> hold(queueLock_);
  return pollMs_;
}

void CDownloadWorker::ThreadMain() {
  bool leave = false;
  while (!leave) {
    bool timedOut = false;
    {
      std::unique_lock<CSlimMutex> hold(queueLock_);
      if (queue_.empty() && !stop_) {
        if (pollMs_ == kPollOff) {
          commandPosted_.wait(hold, [this] { return !queue_.empty() || stop_; });
        } else {
          timedOut = !commandPosted_.wait_for(hold, std::chrono::milliseconds(pollMs_),
                                              [this] { return !queue_.empty() || stop_; });
        }
      }
    }
    if (timedOut) Poll();
    for (;;) {
      Item item;
      {
        std::lock_guard<CSlimMutex> hold(queueLock_);
        if (queue_.empty()) break;
        item = queue_.front();
        queue_.pop_front();
      }
      Execute(item, &leave);
    }
    std::lock_guard<CSlimMutex> hold(queueLock_);
    if (stop_ && queue_.empty()) leave = true;
  }
  dispatcher_.reset();
  {
    std::lock_guard<std::mutex> hold(entryLock_);
    entries_.clear();
  }
  std::lock_guard<CSlimMutex> hold(queueLock_);
  exited_ = true;
  exitedEvent_.notify_all();
}

void CDownloadWorker::Poll() {
  if (!dispatcher_) return;
  if (dispatcher_->EngineInUse()) {
    std::lock_guard<CSlimMutex> hold(queueLock_);
    pollMs_ = kPollOff;
    return;
  }
  if (dispatcher_->SetSpeedLimit(lastSpeedLimit_)) return;
  // The server is gone: hand everything to a new downloader.
  started_ = 0;
  dispatcher_->Reload();
  if (dispatcher_->Initialized()) {
    started_ = 1;
  } else {
    std::lock_guard<CSlimMutex> hold(queueLock_);
    pollMs_ = kPollOff;
  }
}

bool CDownloadWorker::CreateDispatcher() {
  if (!dispatcher_) dispatcher_ = std::make_unique<CDownloadDispatcher>(clientId_, folder_, this, factory_);
  started_ = dispatcher_->Init() ? 1 : 0;
  return started_ != 0;
}

void CDownloadWorker::Execute(const Item& item, bool* leave) {
  switch (item.id) {
    case kInit:
      CreateDispatcher();
      return;
    case kShutdown:
      started_ = 0;
      dispatcher_.reset();
      *leave = true;
      return;
    case kAdd:
      AddTask(*static_cast<DownloadTaskRecord*>(item.arg.get()));
      return;
    case kRun:
      (*static_cast<std::function<void()>*>(item.arg.get()))();
      return;
    default:
      break;
  }
  if (!dispatcher_) return;
  switch (item.id) {
    case kRemove: {
      int dispatcherTaskId = 0;
      {
        std::lock_guard<std::mutex> hold(entryLock_);
        auto id = idMap_.find(item.value);
        if (id == idMap_.end()) return;
        dispatcherTaskId = id->second;
        if (DownloadTaskEntry* e = FindEntry(item.value)) e->removed = 1;
        idMap_.erase(id);
      }
      if (dispatcherTaskId) dispatcher_->Remove(dispatcherTaskId);
      return;
    }
    case kRemoveByUrl: {
      const std::wstring& url = *static_cast<std::wstring*>(item.arg.get());
      std::string ansi = WideToMultiByte(url, CP_ACP);
      if (ansi.size() > 4095) ansi.resize(4095);
      dispatcher_->RemoveByUrl(ansi);
      std::lock_guard<std::mutex> hold(entryLock_);
      for (auto& e : entries_) {
        if (e->url == url && !e->removed) {
          e->removed = 1;
          idMap_.erase(e->taskId);
        }
      }
      return;
    }
    case kSpeedLimit:
      lastSpeedLimit_ = item.value;
      dispatcher_->SetSpeedLimit(item.value);
      return;
    case kSecond:
      dispatcher_->SetSecondSetting(item.value);
      return;
    case kSpeedMode:
      dispatcher_->SetSpeedMode(item.value);
      return;
    case kProxy: {
      ProxyBlock block;
      FillProxyBlock(*static_cast<ProxyInfo*>(item.arg.get()), &block);
      dispatcher_->SetProxy(block);
      return;
    }
    default:
      return;
  }
}

void CDownloadWorker::AddTask(const DownloadTaskRecord& record) {
  bool ok = started_ || CreateDispatcher();
  if (ok && (record.url.empty() || record.localPath.empty())) ok = false;
  if (ok) {
    std::lock_guard<std::mutex> hold(entryLock_);
    // Removed before it ran: nothing to add.
    if (idMap_.find(record.taskId) == idMap_.end()) return;
    DownloadTaskEntry* reuse = nullptr;
    for (auto& e : entries_) {
      if (e->url != record.url) continue;
      // One running task per URL; a removed or finished one makes room.
      if (!e->removed && !e->done) ok = false;
      reuse = e.get();
      break;
    }
    if (ok) {
      if (!reuse) {
        entries_.push_back(std::make_unique<DownloadTaskEntry>());
        reuse = entries_.back().get();
      }
      *reuse = DownloadTaskEntry();
      reuse->userValue = record.outValue;
      reuse->taskId = record.taskId;
      reuse->url = record.url;
      reuse->localPath = record.localPath;
      reuse->fileSize = record.fileSize;
    }
  }
  int dispatcherTaskId = 0;
  if (ok) {
    DownloadRequest request;
    FillRequest(record, clientId_, &request);
    dispatcherTaskId = dispatcher_->Add(request);
    ok = dispatcherTaskId != 0;
  }
  {
    std::lock_guard<std::mutex> hold(entryLock_);
    if (ok) {
      auto id = idMap_.find(record.taskId);
      if (id != idMap_.end()) id->second = dispatcherTaskId;
    } else {
      idMap_.erase(record.taskId);
      DownloadTaskEntry* e = FindEntry(record.taskId);
      if (e) e->removed = 1;
    }
  }
  if (!ok) NotifyComplete(record.taskId, kWorkerStatusAddFailed);
}

void CDownloadWorker::SetDispatcherTaskId(int taskId, int dispatcherTaskId) {
  std::lock_guard<std::mutex> hold(entryLock_);
  auto id = idMap_.find(taskId);
  if (id != idMap_.end()) id->second = dispatcherTaskId;
}

void CDownloadWorker::OnDispatcherEvent(int eventId, int dispatcherTaskId, void* data) {
  if (!started_ && eventId != 89) return;
  int taskId = 0;
  std::wstring path;
  int status = 0, permille = 0, speed = 0, value = 0;
  uint64_t size = 0;
  DigestRecord digest = {};
  {
    std::lock_guard<std::mutex> hold(entryLock_);
    for (auto& id : idMap_) {
      if (id.second == dispatcherTaskId && dispatcherTaskId != 0) {
        taskId = id.first;
        break;
      }
    }
    if (taskId == 0) return;
    DownloadTaskEntry* e = FindEntry(taskId);
    if (!e || !data) return;
    switch (eventId) {
      case 75: {
        std::string name = ReadField(static_cast<const char*>(data), 260);
        std::wstring wide = MultiByteToWide(name, CP_ACP);
        // The name comes from the network: only a plain file name may change the path.
        if (!IsBareFileName(wide)) return;
        e->localPath = ReplaceFileName(e->localPath, wide);
        path = e->localPath;
        break;
      }
      case 89:
        e->done = 1;
        e->finalStatus = MapDownloaderStatus(*static_cast<int*>(data));
        status = e->finalStatus;
        break;
      case 91: {
        const ProgressRecord* p = static_cast<const ProgressRecord*>(data);
        e->speed = static_cast<int>(p->speed);
        e->permille = static_cast<int>(p->permille);
        speed = e->speed;
        permille = e->permille;
        break;
      }
      case 95:
        memcpy(&size, data, sizeof(size));
        e->fileSize = size;
        break;
      case 99:
        e->event99 = *static_cast<int*>(data);
        value = e->event99;
        break;
      case kDlEventDigest:
        memcpy(&digest, data, sizeof(digest));
        break;
      default:
        return;
    }
  }
  if (eventId == kDlEventDigest) {
    std::lock_guard<std::mutex> hold(notifyLock_);
    if (notify_) notify_->OnDigest(taskId, digest.size, digest.sha1);
    return;
  }
  NotifyEvent(eventId, taskId, path, status, permille, speed, size, value);
}

void CDownloadWorker::NotifyEvent(int eventId, int taskId, const std::wstring& path, int status, int permille,
                                  int speed, uint64_t size, int value) {
  std::lock_guard<std::mutex> hold(notifyLock_);
  if (!notify_) return;
  switch (eventId) {
    case 75: notify_->OnFilePath(taskId, path); break;
    case 89: notify_->OnComplete(taskId, status); break;
    case 91: notify_->OnProgress(taskId, permille, speed); break;
    case 95: notify_->OnFileSize(taskId, size); break;
    case 99: notify_->OnEvent99(taskId, value); break;
    default: break;
  }
}

}  // namespace Download
}  // namespace DiskTransfer
