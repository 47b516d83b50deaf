#pragma once

// The dispatcher's seam to one started downloader (the out-of-process server or the in-process
// engine). Called on the worker thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "transfer/DownloadRecords.h"
#include "transfer/VantleInterfaces.h"

namespace DiskTransfer {
namespace Download {

class IDownloaderBackend {
 public:
  virtual ~IDownloaderBackend() {}  // releases the downloader
  virtual bool InProcess() const = 0;
  // In process *handle receives the task's handle; the server assigns it later (event 100).
  virtual bool AddTask(const DownloadRequest& request, uint32_t* handle) = 0;
  // Lets an added task run (in process; the server starts tasks on its own).
  virtual bool StartTask(const std::string& url) = 0;
  virtual bool RemoveTask(const std::string& url) = 0;
  virtual bool SetProxy(const ProxyBlock& block) = 0;
  virtual bool SetSpeedLimit(int limit) = 0;
  virtual bool SetSecondSetting(int value) = 0;
  virtual bool SetSpeedMode(int mode) = 0;
};

// How the dispatcher finds, installs and starts a downloader. Tests replace every member.
struct DownloaderFactory {
  // Installs the server when the registered one is missing or foreign (and ours exists).
  std::function<void()> installServer;
  // True when the registered server may be used.
  std::function<bool()> serverAcceptable;
  // Creates, connects and registers the server; null on failure.
  std::function<std::unique_ptr<IDownloaderBackend>(Ferrow::DlCallBack* events, uint32_t clientId)> createServer;
  // Loads and starts the in-process engine at enginePath; null on failure.
  std::function<std::unique_ptr<IDownloaderBackend>(Ferrow::DlCallBack* events, const std::wstring& enginePath)>
      createEngine;
};

// The product's factory: registry check, " -install", COM server, Vantle.dll.
DownloaderFactory SystemDownloaderFactory();

// The in-process engine: CoLoadLibrary, class factory, start-up and settings blocks.
std::unique_ptr<IDownloaderBackend> LoadVantleEngine(Ferrow::DlCallBack* events, const std::wstring& enginePath);

}  // namespace Download
}  // namespace DiskTransfer
