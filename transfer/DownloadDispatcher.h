#pragma once

// The download worker's one link to the downloader: chooses, installs and starts it (the
// out-of-process server when an acceptable one is registered, else the in-process engine),
// keeps a copy of every task it handed over, translates downloader handles into its own task
// ids and reloads everything after a lost server.
// Created, called and destroyed on the worker thread, which it keeps in the multithreaded COM
// apartment meanwhile; OnDownloadEvent runs on the downloader's threads and takes only the
// dispatcher lock, briefly.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Util/ScopedComApartment.h"
#include "transfer/DownloaderBackend.h"

namespace DiskTransfer {
namespace Download {

// What the dispatcher needs of its worker.
class IDispatcherOwner {
 public:
  virtual ~IDispatcherOwner() {}
  virtual void OnDispatcherEvent(int eventId, int dispatcherTaskId, void* data) = 0;
  // Records which dispatcher task carries the worker's task, before the downloader can report on it.
  virtual void SetDispatcherTaskId(int taskId, int dispatcherTaskId) = 0;
};

class CDownloadDispatcher : public Ferrow::DlCallBack {
 public:
  CDownloadDispatcher(uint32_t clientId, const std::wstring& folder, IDispatcherOwner* owner,
                      DownloaderFactory factory);
  ~CDownloadDispatcher() override;

  // Installs and starts a downloader (at most once until released). True when one runs.
  bool Init();
  bool Initialized() const { return initialized_; }
  bool EngineInUse() const { return engineInUse_; }
  const std::wstring& EnginePath() const { return enginePath_; }

  // Returns the new dispatcher task id, 0 when refused (same URL already handed over,
  // no downloader, or the downloader refused it).
  int Add(const DownloadRequest& request);
  bool Remove(int dispatcherTaskId);
  bool RemoveByUrl(const std::string& url);
  bool SetProxy(const ProxyBlock& block);
  bool SetSpeedLimit(int limit);
  bool SetSecondSetting(int value);
  bool SetSpeedMode(int mode);

  // After a lost server: a new downloader (the engine from the third loss on), the remembered
  // settings, every task handed over again; refused tasks complete as failed.
  void Reload();
  int ReconnectCount() const { return reconnectCount_; }
  size_t TaskCount();

  // Ferrow::DlCallBack: the downloader's events.
  HRESULT OnDownloadEvent(int eventId, uint32_t handle, void* data) override;

 private:
  bool StartEngine();
  void ReleaseDownloader();
  bool HandOver(int dispatcherTaskId, int workerTaskId, const DownloadRequest& request);

  // The worker thread is in the multithreaded apartment for the dispatcher's whole life (the
  // server road needs COM); first member, so it is left last, after the downloader is released.
  ScopedComApartment com_;
  uint32_t clientId_;
  std::wstring enginePath_;
  std::unique_ptr<IDownloaderBackend> downloader_;
  bool initialized_ = false;
  bool engineInUse_ = false;
  int nextTaskId_ = 1;
  IDispatcherOwner* owner_;
  int reconnectCount_ = 0;
  DownloaderFactory factory_;

  bool speedLimitSet_ = false;
  int speedLimit_ = 0;
  bool secondSet_ = false;
  int secondSetting_ = 0;
  bool speedModeSet_ = false;
  int speedMode_ = 0;
  bool proxySet_ = false;
  std::unique_ptr<ProxyBlock> proxy_;

  std::mutex lock_;  // guards the two maps
  struct Task {
    std::unique_ptr<DownloadRequest> request;  // offset 0 holds the downloader's handle once known
    int workerTaskId = 0;
  };
  std::map<int, Task> tasks_;
  std::map<uint32_t, int> handles_;
};

// The engine's path: the folder without leading and trailing backslashes, one backslash, then
// "Vantle.dll"; an empty folder gives the bare file name.
std::wstring EnginePathForFolder(const std::wstring& folder);

}  // namespace Download
}  // namespace DiskTransfer
