#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "Util/testing/TestProgram.h"
#include "transfer/IDiskTransferMgr.h"
#include "transfer/testing/EngineInstall.h"

// LumoTransfer as the program loads it, for end-to-end tests of the tasks: LumoTransfer.dll and
// both engines from the test program's folder (the build puts them there), that folder named as
// the suite's InstallDir with the upload engine registered, and the manager from
// CreateDiskTransferMgr. Every call passes through to it and is recorded, so a test can see what
// the tasks asked for. The destructor gives the manager back with DestroyDiskTransferMgr; stop
// the engine's threads first.
//
// Threads: made and destroyed by the test's thread; the tasks call it on LUMO_NET_THREAD.
class LumoTransferForTest : public IDiskTransferMgr {
 public:
  struct StartedDownload {
    DownTask task;
    uint64_t bytesAlreadyThere = 0;  // what lay at the task's local path when it started
  };

  LumoTransferForTest() {
    if (!install_.ok()) {
      error_ = "engine install: " + install_.error();
      return;
    }
    // Loaded once for the process: a manager given back leaves no thread of the library behind
    // that unloading would have to wait for.
    static HMODULE library = LoadLibraryW((TestProgramFolder() + L"\\LumoTransfer.dll").c_str());
    if (!library) {
      error_ = "LumoTransfer.dll does not load";
      return;
    }
    auto create = reinterpret_cast<IDiskTransferMgr* (*)()>(
        reinterpret_cast<void*>(GetProcAddress(library, "CreateDiskTransferMgr")));
    destroy_ = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(library, "DestroyDiskTransferMgr")));
    if (!create || !destroy_) {
      error_ = "LumoTransfer.dll lacks its exports";
      return;
    }
    manager_ = create();
    if (!manager_) error_ = "CreateDiskTransferMgr gave nothing";
  }
  ~LumoTransferForTest() {
    if (manager_) destroy_();
  }
  LumoTransferForTest(const LumoTransferForTest&) = delete;
  LumoTransferForTest& operator=(const LumoTransferForTest&) = delete;

  bool ok() const { return manager_ != nullptr; }
  const std::string& error() const { return error_; }

  std::vector<UpLoadData> Uploads() {
    std::lock_guard<std::mutex> hold(lock_);
    return uploads_;
  }
  std::vector<StartedDownload> Downloads() {
    std::lock_guard<std::mutex> hold(lock_);
    return downloads_;
  }

  int QueueUpload(const std::wstring& path, int* index, CFileUploadCallback* cb) override {
    return manager_->QueueUpload(path, index, cb);
  }
  int RemoveUpload(int index, int* out) override { return manager_->RemoveUpload(index, out); }
  int StartUpload(const std::wstring& address, uint32_t port, const std::wstring& key, const std::wstring& sha1,
                  const std::wstring& dov, const std::wstring& path, int* index, uint32_t low, uint32_t high,
                  CFileUploadCallback* cb) override {
    Record({address, port, key, sha1, dov, path});
    return manager_->StartUpload(address, port, key, sha1, dov, path, index, low, high, cb);
  }
  int ResumeUpload(const std::wstring& address, uint32_t port, const std::wstring& key, const std::wstring& sha1,
                   const std::wstring& dov, const std::wstring& path, int extra, int* index, uint32_t low,
                   uint32_t high, CFileUploadCallback* cb) override {
    Record({address, port, key, sha1, dov, path});
    return manager_->ResumeUpload(address, port, key, sha1, dov, path, extra, index, low, high, cb);
  }
  // Recorded with an empty local path: the content was in memory.
  int StartUploadFromMemory(const std::wstring& address, uint32_t port, const std::wstring& key,
                            const std::wstring& sha1, const std::wstring& dov, const void* body, uint32_t size,
                            int resume, int* index, CFileUploadCallback* cb) override {
    Record({address, port, key, sha1, dov, std::wstring()});
    return manager_->StartUploadFromMemory(address, port, key, sha1, dov, body, size, resume, index, cb);
  }
  int StopUpload(int index, int* code) override { return manager_->StopUpload(index, code); }
  int SetUploadSetting1(int value) override { return manager_->SetUploadSetting1(value); }
  int SetUploadSetting2(int value) override { return manager_->SetUploadSetting2(value); }
  int StartDownload(DownTask* task, int* id, CFileDownCallback* cb) override {
    Record(*task);
    return manager_->StartDownload(task, id, cb);
  }
  int ResumeDownload(DownTask* task, int* id, CFileDownCallback* cb) override {
    Record(*task);
    return manager_->ResumeDownload(task, id, cb);
  }
  int PauseDownload(int id) override { return manager_->PauseDownload(id); }
  int StopDownload(int id) override { return manager_->StopDownload(id); }
  int SetDownloadSpeedLimit(int limit) override { return manager_->SetDownloadSpeedLimit(limit); }
  int SetDownloadSpeedMode(int mode) override { return manager_->SetDownloadSpeedMode(mode); }
  int SetProxy(DiskTransfer::Download::ProxyInfo* proxy) override { return manager_->SetProxy(proxy); }

 private:
  void Record(const UpLoadData& upload) {
    std::lock_guard<std::mutex> hold(lock_);
    uploads_.push_back(upload);
  }
  void Record(const DownTask& task) {
    WIN32_FILE_ATTRIBUTE_DATA there = {};
    uint64_t bytes = 0;
    if (GetFileAttributesExW(task.localPath.c_str(), GetFileExInfoStandard, &there)) {
      bytes = static_cast<uint64_t>(there.nFileSizeHigh) << 32 | there.nFileSizeLow;
    }
    std::lock_guard<std::mutex> hold(lock_);
    downloads_.push_back({task, bytes});
  }

  DiskTransfer::testing::ScopedEngineInstall install_;
  IDiskTransferMgr* manager_ = nullptr;
  int (*destroy_)() = nullptr;
  std::string error_;
  std::mutex lock_;
  std::vector<UpLoadData> uploads_;
  std::vector<StartedDownload> downloads_;
};
