#pragma once

// The download worker's interface, its notify target and the records between the download
// facade, the worker and the dispatcher.

#include <cstdint>
#include <functional>
#include <string>

#include "transfer/IDiskTransferMgr.h"

namespace DiskTransfer {
namespace Download {

// The worker's notify target (the download facade). Called on the downloader's event threads,
// never under the worker's locks.
class CDownloadNotify {
 public:
  virtual ~CDownloadNotify() {}
  virtual void OnFileSize(int /*taskId*/, uint64_t /*size*/) {}
  virtual void OnFilePath(int /*taskId*/, const std::wstring& /*path*/) {}
  virtual void OnProgress(int /*taskId*/, int /*permille*/, int /*bytesPerSecond*/) {}
  virtual void OnComplete(int /*taskId*/, int /*workerStatus*/) {}
  virtual void OnEvent99(int /*taskId*/, int /*value*/) {}
  // The length and SHA-1 of the bytes the task's file holds, before its completion.
  virtual void OnDigest(int /*taskId*/, uint64_t /*size*/, const uint8_t* /*sha1*/) {}
};

// The add command's argument.
struct DownloadTaskRecord {
  std::wstring url;        // 0
  std::wstring localPath;  // 1
  std::wstring text2;      // 2: goes to the request's 4,100-byte text field
  std::wstring text3;      // 3: the request's 4,096-byte text field (the cookie)
  std::wstring text4;      // 4: empty
  std::wstring text5;      // 5: empty
  int reserved = 0;
  uint64_t fileSize = 0;
  uint8_t smallFile = 0;
  uint8_t pad = 0;
  int one = 1;
  uint8_t digest[20] = {};
  int two = 2;
  int outValue = 0;
  int taskId = 0;
};

// One task the worker has seen.
struct DownloadTaskEntry {
  int userValue = 0;
  int taskId = 0;
  uint64_t fileSize = 0;
  std::wstring url;
  std::wstring localPath;
  int done = 0;
  int finalStatus = 0;
  int permille = 0;
  int speed = 0;
  int event99 = 0;
  int removed = 0;
};

// The worker. Every state-changing operation only queues a command for the worker thread.
class CIDownload {
 public:
  virtual ~CIDownload() {}
  // Assigns the next task id, writes it to *taskId, calls onAssigned(id) and only then queues
  // the add, so a completion can never arrive before the caller has registered the id.
  virtual int Add(const DownloadTaskRecord& record, int* taskId, const std::function<void(int)>& onAssigned) = 0;
  virtual int RemoveByUrl(const std::wstring& url) = 0;
  virtual int Remove(int taskId) = 0;
  virtual int SetSpeedLimit(int limit) = 0;
  virtual int SetSecondSetting(int value) = 0;
  virtual int SetSpeedMode(int mode) = 0;
  virtual int SetProxy(const ProxyInfo& proxy) = 0;
  virtual int Started() = 0;
  virtual int FindByUrl(const std::wstring& url, DownloadTaskEntry* out) = 0;
  virtual int FindByTaskId(int taskId, DownloadTaskEntry* out) = 0;
};

}  // namespace Download
}  // namespace DiskTransfer
