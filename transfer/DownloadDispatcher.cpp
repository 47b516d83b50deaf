/*
 * Sits between the download worker and one downloader backend chosen through the factory: a server
 * when one is acceptable and created, else the engine at the folder's Vantle.dll. Each accepted
 * request is copied into tasks_ under a fresh positive dispatcher id and handed over with the
 * worker's task id, while handles_ maps downloader handles back to those ids. Events are
 * translated through handles_ and forwarded to the owner. Settings are kept with a flag each, so
 * Reload can replay them with every live task on a new downloader.
 */
#include "transfer/DownloadDispatcher.h"

#include <objbase.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "transfer/TransferCodes.h"
#include "transfer/TransferHelpers.h"

namespace DiskTransfer {
namespace Download {

// Only backslashes are stripped: a folder "\C:\Games\\" gives "C:\Games\Vantle.dll", and a folder
// made only of backslashes gives the bare name.
std::wstring EnginePathForFolder(const std::wstring& folder) {
  size_t begin = 0, end = folder.size();
  while (begin < end && folder[begin] == L'\\') ++begin;
  while (end > begin && folder[end - 1] == L'\\') --end;
  if (begin == end) return L"Vantle.dll";
  return folder.substr(begin, end - begin) + L"\\Vantle.dll";
}

CDownloadDispatcher::CDownloadDispatcher(uint32_t clientId, const std::wstring& folder, IDispatcherOwner* owner,
                                         DownloaderFactory factory)
    : clientId_(clientId), enginePath_(EnginePathForFolder(folder)), owner_(owner), factory_(std::move(factory)) {}

CDownloadDispatcher::~CDownloadDispatcher() {
  // URLs are collected under lock_, and RemoveTask runs after it is released, so the downloader is
  // never called while lock_ is held; OnDownloadEvent also takes lock_.
  std::map<int, std::string> urls;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& t : tasks_) urls[t.first] = ReadField(t.second.request->url, sizeof(t.second.request->url));
  }
  if (downloader_) {
    for (auto& u : urls) downloader_->RemoveTask(u.second);
  }
  // The downloader is released before members are destroyed, so it is gone before com_, the first
  // member, leaves the apartment.
  ReleaseDownloader();
}

bool CDownloadDispatcher::StartEngine() {
  if (!factory_.createEngine) return false;
  srand(static_cast<unsigned>(time(nullptr)));
  downloader_ = factory_.createEngine(this, enginePath_);
  if (!downloader_) return false;
  engineInUse_ = true;
  initialized_ = true;
  return true;
}

// Repeat calls after a success do nothing. A missing or refused server falls through to the
// engine, so false means neither one started.
bool CDownloadDispatcher::Init() {
  if (initialized_) return true;
  if (factory_.installServer) factory_.installServer();
  if (factory_.serverAcceptable && factory_.serverAcceptable() && factory_.createServer) {
    downloader_ = factory_.createServer(this, clientId_);
    if (downloader_) {
      engineInUse_ = false;
      initialized_ = true;
      return true;
    }
  }
  return StartEngine();
}

void CDownloadDispatcher::ReleaseDownloader() {
  downloader_.reset();
  initialized_ = false;
  engineInUse_ = false;
}

bool CDownloadDispatcher::HandOver(int dispatcherTaskId, int workerTaskId, const DownloadRequest& request) {
  DownloadRequest copy = request;
  copy.taskId = static_cast<uint32_t>(workerTaskId);
  std::string url = ReadField(copy.url, sizeof(copy.url));
  // The worker learns the dispatcher id first, so events raised during the add find their task.
  if (owner_) owner_->SetDispatcherTaskId(workerTaskId, dispatcherTaskId);
  uint32_t handle = 0;
  if (!downloader_ || !downloader_->AddTask(copy, &handle)) return false;
  // An in-process downloader returns the handle at once, so it is bound here, written into the
  // stored request, and the task must be started explicitly. A server reports the handle later
  // through kDlEventHandle.
  if (downloader_->InProcess()) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      handles_[handle] = dispatcherTaskId;
      auto t = tasks_.find(dispatcherTaskId);
      if (t != tasks_.end()) t->second.request->taskId = handle;
    }
    // When the start fails, the downloader's copy and the handle binding are undone; the caller
    // erases the tasks_ entry.
    if (!downloader_->StartTask(url)) {
      downloader_->RemoveTask(url);
      std::lock_guard<std::mutex> hold(lock_);
      handles_.erase(handle);
      return false;
    }
  }
  return true;
}

int CDownloadDispatcher::Add(const DownloadRequest& request) {
  if (!downloader_) return 0;
  std::string url = ReadField(request.url, sizeof(request.url));
  int id;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& t : tasks_) {
      if (ReadField(t.second.request->url, sizeof(t.second.request->url)) == url) return 0;
    }
    // Ids stay positive because 0 means refused here and no task in OnDownloadEvent. The entry is
    // stored before HandOver, so events raised during AddTask find it.
    id = nextTaskId_++;
    if (nextTaskId_ <= 0) nextTaskId_ = 1;
    Task& task = tasks_[id];
    task.request = std::make_unique<DownloadRequest>(request);
    task.workerTaskId = static_cast<int>(request.taskId);
  }
  // On refusal the entry and any handle bound to it are dropped, so the same URL can be added
  // again.
  if (!HandOver(id, static_cast<int>(request.taskId), request)) {
    std::lock_guard<std::mutex> hold(lock_);
    tasks_.erase(id);
    for (auto h = handles_.begin(); h != handles_.end();) {
      h = h->second == id ? handles_.erase(h) : std::next(h);
    }
    return 0;
  }
  return id;
}

bool CDownloadDispatcher::Remove(int dispatcherTaskId) {
  std::string url;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto t = tasks_.find(dispatcherTaskId);
    if (t == tasks_.end()) return false;
    url = ReadField(t->second.request->url, sizeof(t->second.request->url));
    tasks_.erase(t);
    for (auto h = handles_.begin(); h != handles_.end();) {
      h = h->second == dispatcherTaskId ? handles_.erase(h) : std::next(h);
    }
  }
  // The bookkeeping is already gone, even when the downloader is missing or refuses the removal.
  return downloader_ && downloader_->RemoveTask(url);
}

bool CDownloadDispatcher::RemoveByUrl(const std::string& url) {
  int id = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& t : tasks_) {
      if (ReadField(t.second.request->url, sizeof(t.second.request->url)) == url) id = t.first;
    }
  }
  if (id) return Remove(id);
  return downloader_ && downloader_->RemoveTask(url);
}

// Each setter stores its value and flag even without a downloader, so Reload replays it. The
// return value is only the current downloader's answer, and false when none runs.
bool CDownloadDispatcher::SetProxy(const ProxyBlock& block) {
  proxy_ = std::make_unique<ProxyBlock>(block);
  proxySet_ = true;
  return downloader_ && downloader_->SetProxy(block);
}

bool CDownloadDispatcher::SetSpeedLimit(int limit) {
  speedLimit_ = limit;
  speedLimitSet_ = true;
  return downloader_ && downloader_->SetSpeedLimit(limit);
}

bool CDownloadDispatcher::SetSecondSetting(int value) {
  secondSetting_ = value;
  secondSet_ = true;
  return downloader_ && downloader_->SetSecondSetting(value);
}

bool CDownloadDispatcher::SetSpeedMode(int mode) {
  speedMode_ = mode;
  speedModeSet_ = true;
  return downloader_ && downloader_->SetSpeedMode(mode);
}

size_t CDownloadDispatcher::TaskCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return tasks_.size();
}

void CDownloadDispatcher::Reload() {
  ReleaseDownloader();
  // Counts 0 and 1 go through Init and may pick a server again. Count 2 calls StartEngine from
  // then on, and the count stays 2.
  if (reconnectCount_ < 2) {
    ++reconnectCount_;
    Init();
  } else {
    StartEngine();
  }
  if (!downloader_) return;
  if (speedLimitSet_) downloader_->SetSpeedLimit(speedLimit_);
  if (secondSet_) downloader_->SetSecondSetting(secondSetting_);
  if (proxySet_ && proxy_) downloader_->SetProxy(*proxy_);
  if (speedModeSet_) downloader_->SetSpeedMode(speedMode_);
  TransferTrace("ReloadDownloadtask_begin");
  std::map<int, std::pair<int, DownloadRequest>> copies;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Old handles belonged to the released downloader. Tasks are copied under lock_ and handed
    // over after it is released.
    handles_.clear();
    for (auto& t : tasks_) copies[t.first] = {t.second.workerTaskId, *t.second.request};
  }
  for (auto& c : copies) {
    if (!HandOver(c.first, c.second.first, c.second.second)) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        tasks_.erase(c.first);
      }
      int failed = -1;  // an unlisted status: the worker completes the task as failed (status 1)
      if (owner_) owner_->OnDispatcherEvent(kDlEventStatus, c.first, &failed);
    }
  }
  TransferTrace("ReloadDownloadtask_end");
}

HRESULT CDownloadDispatcher::OnDownloadEvent(int eventId, uint32_t handle, void* data) {
  if (!owner_) return E_FAIL;
  int dispatcherTaskId = 0;
  std::string name;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // A handle event carries the URL in data and binds the handle to the task with that URL. Every
    // other event must name an already bound handle, or it is ignored.
    if (eventId == kDlEventHandle) {
      if (!data) return S_OK;
      std::string url = ReadField(static_cast<const char*>(data), 4100);
      for (auto& t : tasks_) {
        if (ReadField(t.second.request->url, sizeof(t.second.request->url)) == url) {
          t.second.request->taskId = handle;
          handles_[handle] = t.first;
          dispatcherTaskId = t.first;
          break;
        }
      }
    } else {
      auto h = handles_.find(handle);
      if (h == handles_.end()) return S_OK;
      dispatcherTaskId = h->second;
      if (eventId == kDlEventFileName) {
        if (!data) return S_OK;
        name = ReadField(static_cast<const char*>(data), 260);
        // A bare name replaces only the file part of the stored local path.
        if (!IsBareFileName(name)) {
          TransferTrace("download event 75 with a name that is not a bare file name, ignored");
          return S_OK;
        }
        auto t = tasks_.find(dispatcherTaskId);
        if (t != tasks_.end()) {
          std::string path = ReplaceFileName(ReadField(t->second.request->localPath, sizeof(t->second.request->localPath)), name);
          CopyToField(t->second.request->localPath, sizeof(t->second.request->localPath), path);
        }
      }
      if (eventId == kDlEventStatus) {
        // The downloader is done with this task: it is no longer handed over on a reload, and
        // its URL may be added again.
        tasks_.erase(dispatcherTaskId);
        handles_.erase(h);
      }
    }
  }
  if (dispatcherTaskId == 0) return S_OK;
  // A record pointer means something only inside this process.
  if (eventId == kDlEventDigest && !engineInUse_) return S_OK;
  int value = 0;
  switch (eventId) {
    case 64: case 73: case 74: case 83: case 84: case 86: case 87: case kDlEventValue99:
      // For these events the engine packs an integer into the pointer itself. It is unpacked into
      // a local, so the owner receives a pointer to the value.
      if (engineInUse_) {
        value = static_cast<int>(reinterpret_cast<intptr_t>(data));
        data = &value;
      }
      break;
    default:
      break;
  }
  owner_->OnDispatcherEvent(eventId, dispatcherTaskId, data);
  return S_OK;
}

}  // namespace Download
}  // namespace DiskTransfer
