/*
 * Stands in for the transfer engine in tests: each start or resume is recorded under `lock_`,
 * given a 1-based index or id, and finished on a new thread that calls the task's callback.
 * `uploadOutcome` and `downloadOutcome` choose how each transfer ends. `refuseStart` and
 * `neverComplete` change what a start does. `Join`, also run by the destructor, waits for the
 * transfer threads, so callbacks must outlive this object or an earlier `Join`.
 */
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transfer/IDiskTransferMgr.h"

// A transfer manager whose uploads and downloads end the way the test says, on a thread of their
// own (as LumoTransfer's callbacks arrive). Records every call. Waits for its threads on
// destruction.
class ScriptedTransfer : public IDiskTransferMgr {
 public:
  // One recorded upload; `Uploads()` returns copies of these.
  struct Upload {
    UpLoadData data;
    // Built from the high and low halves: high 1, low 5 gives 4294967301.
    uint64_t size = 0;
    bool resumed = false;
    bool fromMemory = false;
    // The body is copied into this string, so the caller's buffer need not outlive the call.
    std::string body;  // the content handed over in memory
  };
  // Runs on the transfer's thread before the completion; returns the completion's code
  // (6 succeeds). Without it every upload succeeds.
  std::function<int(const Upload&, CFileUploadCallback*)> uploadOutcome;
  // Returns the download's result (2 succeeds); may write the file first.
  std::function<int(const DownTask&, CFileDownCallback*)> downloadOutcome;
  // When set, a start fails at once.
  bool refuseStart = false;
  // When set, the transfer never calls back (a lost engine).
  bool neverComplete = false;

  ~ScriptedTransfer() { Join(); }

  // Takes the threads out under the lock but joins them after releasing it, so a transfer thread
  // that calls back into this manager can still take the lock. Threads started during the join are
  // not waited for in this pass.
  void Join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> hold(lock_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

  std::vector<Upload> Uploads() {
    std::lock_guard<std::mutex> hold(lock_);
    return uploads_;
  }
  std::vector<DownTask> Downloads() {
    std::lock_guard<std::mutex> hold(lock_);
    return downloads_;
  }
  // Counts StopUpload and StopDownload calls together.
  int stops() const { return stops_; }

  // Queue calls are not recorded and start no thread.
  int QueueUpload(const std::wstring&, int*, CFileUploadCallback*) override { return 1; }
  int RemoveUpload(int, int*) override { return 0; }
  int StartUpload(const std::wstring& address, uint32_t port, const std::wstring& key, const std::wstring& sha1,
                  const std::wstring& dov, const std::wstring& path, int* index, uint32_t low, uint32_t high,
                  CFileUploadCallback* cb) override {
    return BeginUpload({{address, port, key, sha1, dov, path}, (uint64_t(high) << 32) | low, false, false, {}}, index, cb);
  }
  int ResumeUpload(const std::wstring& address, uint32_t port, const std::wstring& key, const std::wstring& sha1,
                   const std::wstring& dov, const std::wstring& path, int, int* index, uint32_t low, uint32_t high,
                   CFileUploadCallback* cb) override {
    return BeginUpload({{address, port, key, sha1, dov, path}, (uint64_t(high) << 32) | low, true, false, {}}, index, cb);
  }
  int StartUploadFromMemory(const std::wstring& address, uint32_t port, const std::wstring& key,
                            const std::wstring& sha1, const std::wstring& dov, const void* body, uint32_t size,
                            int resume, int* index, CFileUploadCallback* cb) override {
    Upload upload{{address, port, key, sha1, dov, std::wstring()}, size, resume != 0, true,
                  std::string(static_cast<const char*>(body), size)};
    return BeginUpload(upload, index, cb);
  }
  int StopUpload(int, int*) override {
    stops_++;
    return 0;
  }
  int SetUploadSetting1(int) override { return 0; }
  int SetUploadSetting2(int) override { return 0; }
  int StartDownload(DownTask* task, int* id, CFileDownCallback* cb) override { return BeginDownload(*task, id, cb); }
  int ResumeDownload(DownTask* task, int* id, CFileDownCallback* cb) override { return BeginDownload(*task, id, cb); }
  int PauseDownload(int) override { return 0; }
  int StopDownload(int) override {
    stops_++;
    return 0;
  }
  int SetDownloadSpeedLimit(int) override { return 0; }
  int SetDownloadSpeedMode(int) override { return 0; }
  int SetProxy(DiskTransfer::Download::ProxyInfo*) override { return 0; }

 private:
  int BeginUpload(const Upload& upload, int* index, CFileUploadCallback* cb) {
    // A refused start returns 1 before recording, so it never appears in `Uploads()`.
    if (refuseStart) return 1;
    std::lock_guard<std::mutex> hold(lock_);
    uploads_.push_back(upload);
    *index = static_cast<int>(uploads_.size());
    // Recorded but given no thread, so no callback ever comes and `Join` has nothing to wait for.
    if (neverComplete) return 0;
    // The outcome is copied when the upload starts; setting `uploadOutcome` later does not change
    // transfers already running.
    auto outcome = uploadOutcome;
    threads_.emplace_back([upload, cb, outcome] {
      // Reports half the size as progress before the outcome runs: a 10-byte upload reports 5.
      cb->OnUploadProgress(upload.size, upload.size / 2, 100);
      const int code = outcome ? outcome(upload, cb) : 6;
      cb->OnUploadComplete(code, 0, upload.size, upload.size);
    });
    return 0;
  }
  int BeginDownload(const DownTask& task, int* id, CFileDownCallback* cb) {
    if (refuseStart) return 1;
    std::lock_guard<std::mutex> hold(lock_);
    downloads_.push_back(task);
    *id = static_cast<int>(downloads_.size());
    if (neverComplete) return 0;
    auto outcome = downloadOutcome;
    // Without an outcome, the download completes with 2, which the field's comment calls success.
    threads_.emplace_back([task, cb, outcome] {
      const int result = outcome ? outcome(task, cb) : 2;
      cb->OnDownloadComplete(result);
    });
    return 0;
  }

  std::mutex lock_;
  std::vector<std::thread> threads_;
  std::vector<Upload> uploads_;
  std::vector<DownTask> downloads_;
  // Not guarded by `lock_`.
  int stops_ = 0;
};
