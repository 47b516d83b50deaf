#pragma once

// The transfer manager's face to the sync engine: the interface handed out by
// CreateDiskTransferMgr, the records that cross it and the two callback interfaces.
// The engine owns every callback object; LumoTransfer borrows it from the start of a
// transfer until that transfer's completion call, or until the engine stops or removes it.

#include <cstdint>
#include <string>

namespace DiskTransfer {
namespace Download {

// Proxy for the downloader. Type 5 with empty strings means "no proxy".
struct ProxyInfo {
  uint32_t type = 5;
  std::wstring host;
  uint32_t port = 0;
  std::wstring user;
  std::wstring password;
  std::wstring extra;
};

}  // namespace Download
}  // namespace DiskTransfer

// The engine's description of one upload, in the order the start slots take it.
struct UpLoadData {
  std::wstring serverAddress;
  uint32_t serverPort = 0;
  std::wstring uploadKeyHex;  // secret: never logged
  std::wstring sha1Hex;
  std::wstring dovKey;
  std::wstring localPath;
};

// One download as the engine describes it.
struct DownTask {
  std::wstring localPath;  // string 0: where the content lands
  std::wstring url;        // string 1: one running download per URL
  std::wstring cookie;     // string 2: "name=value", sent as the Cookie header (secret)
  std::wstring sha1Hex;    // string 3: 40 hexadecimal digits, may be empty
  std::wstring extra;      // string 4: passed through unchanged
  uint64_t fileSize = 0;
};

// Upload results. Called on LumoTransfer's threads while it holds its own lock: store
// values, set events or post work, never call back into the manager.
class CFileUploadCallback {
 public:
  virtual ~CFileUploadCallback() {}
  virtual void OnUploadComplete(int error, int serviceError, uint64_t total, uint64_t done) = 0;
  virtual void OnUploadProgress(uint64_t total, uint64_t done, uint32_t bytesPerSecond) = 0;

  int m_nUploadIndex = 0;  // written by LumoTransfer when the upload is registered
};

// Download results, same threading rules as CFileUploadCallback.
class CFileDownCallback {
 public:
  virtual ~CFileDownCallback() {}
  virtual void OnDownloadComplete(int result) = 0;
  virtual void OnDownloadProgress(uint64_t total, uint64_t done, uint32_t bytesPerSecond) = 0;
  virtual void OnDownloadFileSize(uint64_t size) = 0;
  virtual void OnDownloadFilePath(const std::wstring& path) = 0;
  // Before a successful completion: the length and SHA-1 of exactly the bytes the download's file
  // holds, taken as they arrived, so the caller need not read the file again to check it. Not
  // every downloader reports it; without it the caller reads the file.
  virtual void OnDownloadDigest(uint64_t /*size*/, const uint8_t* /*sha1*/) {}

  int m_nDownTaskId = 0;  // written by LumoTransfer when the download is registered
};

// Every slot returns 0 on success and a non-zero value on failure, except slots 11 and 12
// (1: forwarded, 0: no downloader yet). The engine calls them from its network thread.
class IDiskTransferMgr {
 public:
  virtual int QueueUpload(const std::wstring& path, int* outIndex, CFileUploadCallback* cb) = 0;
  virtual int RemoveUpload(int index, int* out) = 0;
  virtual int StartUpload(const std::wstring& serverAddress, uint32_t port, const std::wstring& uploadKeyHex,
                          const std::wstring& sha1Hex, const std::wstring& dovKey, const std::wstring& localPath,
                          int* outIndex, uint32_t sizeLow, uint32_t sizeHigh, CFileUploadCallback* cb) = 0;
  virtual int ResumeUpload(const std::wstring& serverAddress, uint32_t port, const std::wstring& uploadKeyHex,
                           const std::wstring& sha1Hex, const std::wstring& dovKey, const std::wstring& localPath,
                           int extra, int* outIndex, uint32_t sizeLow, uint32_t sizeHigh,
                           CFileUploadCallback* cb) = 0;
  virtual int StopUpload(int index, int* code) = 0;
  virtual int SetUploadSetting1(int value) = 0;
  virtual int SetUploadSetting2(int value) = 0;
  virtual int StartDownload(DownTask* task, int* outTaskId, CFileDownCallback* cb) = 0;
  virtual int ResumeDownload(DownTask* task, int* outTaskId, CFileDownCallback* cb) = 0;
  virtual int PauseDownload(int taskId) = 0;
  virtual int StopDownload(int taskId) = 0;
  virtual int SetDownloadSpeedLimit(int limit) = 0;
  virtual int SetDownloadSpeedMode(int mode) = 0;
  virtual int SetProxy(DiskTransfer::Download::ProxyInfo* proxy) = 0;
  // Slot 2 (or, with resume non-zero, slot 3) for a content held in memory rather than in a file:
  // the `size` bytes at `body` are copied before the call returns, so they cannot change under
  // the upload and the caller may free them at once. For small files, sent in one piece.
  virtual int StartUploadFromMemory(const std::wstring& serverAddress, uint32_t port, const std::wstring& uploadKeyHex,
                                    const std::wstring& sha1Hex, const std::wstring& dovKey, const void* body,
                                    uint32_t size, int resume, int* outIndex, CFileUploadCallback* cb) = 0;

 protected:
  ~IDiskTransferMgr() = default;  // destroyed only through DestroyDiskTransferMgr
};

extern "C" {
IDiskTransferMgr* CreateDiskTransferMgr();
int DestroyDiskTransferMgr();
}
