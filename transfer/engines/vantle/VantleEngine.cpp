// Our in-process download engine (Vantle.dll): tasks run on a pool of threads over kept-alive
// connections, events go through the callback object of the start-up block.

#include <windows.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transfer/ComUnknown.h"
#include "Util/CodePage.h"
#include "transfer/DownloadRecords.h"
#include "transfer/TransferCodes.h"
#include "transfer/TransferHelpers.h"
#include "transfer/VantleInterfaces.h"
#include "transfer/engines/common/ComClassFactory.h"
#include "transfer/engines/common/ConnectionPool.h"
#include "transfer/engines/common/ProxyBlockRecord.h"
#include "transfer/engines/common/WorkerPool.h"
#include "Util/BlockingHttpClient.h"
#include "transfer/engines/vantle/VantleDownloadJob.h"

namespace DiskTransfer {
namespace {

using Download::DownloadRequest;

// One added task, shared between jobs_ and the worker closure that runs it, so a task erased from
// jobs_ by RemoveTask or StopAll stays alive until its Run returns.
struct DownloadJob {
  uint32_t handle = 0;
  VantleDownloadRequest request;
  // Set by RemoveTask or StopAll on the caller's thread and read by the running download and by
  // Event on a worker thread, hence atomic rather than guarded by lock_.
  std::atomic<bool> stop{false};
  // Guarded by lock_; once set, StartTask skips this job, so a second start for the same URL
  // cannot post it twice.
  bool started = false;
};

// Fills an unused interface slot with a method that does nothing but return E_NOTIMPL.
#define LUMO_RESERVED_IMPL(n) \
  HRESULT STDMETHODCALLTYPE Reserved##n() override { return E_NOTIMPL; }

class CVantleEngine final : public TComUnknown<IVantleEngine> {
 public:
  // The module reference taken here is given back in the destructor.
  CVantleEngine() : TComUnknown(1) { ModuleAddRef(); }


  HRESULT STDMETHODCALLTYPE Startup(const uint8_t* block, uint32_t size) override {
    // The block must be exactly StartupBlock's size; it is copied into a local so the caller's
    // buffer needs no particular alignment.
    if (!block || size != sizeof(Download::StartupBlock)) return E_INVALIDARG;
    Download::StartupBlock startup;
    memcpy(&startup, block, sizeof(startup));
    Ferrow::DlCallBack* callback = Download::StartupBlockCallback(startup);
    // A block without a callback is refused and leaves any earlier callback in place.
    if (!callback) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    callback_ = callback;
    return S_OK;
  }

  // StopAll runs first and waits for running tasks, so no event reaches the callback after it is
  // cleared; AddTask then fails with E_UNEXPECTED until Startup is called again.
  HRESULT STDMETHODCALLTYPE Shutdown() override {
    StopAll();
    std::lock_guard<std::mutex> hold(lock_);
    callback_ = nullptr;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE AddTask(const uint8_t* bytes, uint32_t size, uint32_t* handle) override {
    // Copies the fixed-size request and turns its character fields into the job's strings; the URL
    // must parse and the local path must not be empty.
    if (!bytes || !handle || size != sizeof(DownloadRequest)) return E_INVALIDARG;
    auto request = std::make_unique<DownloadRequest>();
    memcpy(request.get(), bytes, sizeof(DownloadRequest));
    auto job = std::make_shared<DownloadJob>();
    job->request.url = ReadField(request->url, sizeof(request->url));
    job->request.cookie = ReadField(request->text3, sizeof(request->text3));
    job->request.localPath = MultiByteToWide(ReadField(request->localPath, sizeof(request->localPath)), CP_ACP);
    // The size arrives as two 32-bit halves, e.g. sizeHigh 1 and sizeLow 5 give 4294967301.
    job->request.expectedSize = static_cast<uint64_t>(request->sizeHigh) << 32 | request->sizeLow;
    memcpy(job->request.digest, request->digest, sizeof(job->request.digest));
    // The time-out is copied now, so a later SetSettings affects only tasks added after it.
    job->request.timeoutMs = timeoutMs_;
    Http::Url url;
    if (!Http::ParseUrl(job->request.url, &url) || job->request.localPath.empty()) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    // Without Startup there is no callback to send events to.
    if (!callback_) return E_UNEXPECTED;
    // A URL stays taken until RemoveTask, StopAll or the end of its Run erases its entry.
    for (auto& j : jobs_) {
      if (j.second->request.url == job->request.url) return E_INVALIDARG;  // one task per URL
    }
    // Handles skip 0 when they wrap, e.g. after 4294967295 the increment gives 0, which becomes 1.
    if (++nextHandle_ == 0) nextHandle_ = 1;
    job->handle = nextHandle_;
    jobs_[job->handle] = job;
    *handle = job->handle;
    return S_OK;
  }

  // Posts the first unstarted task with this URL; the shared_ptr copied into the closure keeps the
  // job alive even if it is removed before a thread takes it. No matching unstarted task gives
  // E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE StartTask(const char* url) override {
    if (!url) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& j : jobs_) {
      std::shared_ptr<DownloadJob> job = j.second;
      if (job->request.url != url || job->started) continue;
      job->started = true;
      if (!workers_.Post([this, job](WorkerScratch& scratch) { Run(job, scratch); })) return E_UNEXPECTED;
      return S_OK;
    }
    return E_INVALIDARG;
  }

  // Raising stop before erasing makes a running download end at its next check and silences its
  // remaining events; this does not wait for the worker.
  HRESULT STDMETHODCALLTYPE RemoveTask(const char* url) override {
    if (!url) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    for (auto j = jobs_.begin(); j != jobs_.end(); ++j) {
      if (j->second->request.url != url) continue;
      j->second->stop = true;
      jobs_.erase(j);
      return S_OK;
    }
    return S_FALSE;  // already finished or never added
  }

  HRESULT STDMETHODCALLTYPE SetIntSetting(int, int) override { return S_OK; }
  // Content connections from now on go through this proxy (a kept one made before is replaced).
  HRESULT STDMETHODCALLTYPE SetProxy(const uint8_t* block, uint32_t size) override {
    if (!block || size != sizeof(Download::ProxyBlock)) return E_INVALIDARG;
    Download::ProxyBlock proxy;
    memcpy(&proxy, block, sizeof(proxy));
    connections_.SetProxy(ProxyRecordOf(proxy));
    return S_OK;
  }
  // A limit of 0 or below means no byte rate is set; see ApplyRate.
  HRESULT STDMETHODCALLTYPE SetSpeedLimit(int limitKiB) override {
    std::lock_guard<std::mutex> hold(lock_);
    limitKiB_ = limitKiB;
    ApplyRate();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSettings(const uint8_t* block, uint32_t size) override {
    if (!block || size != sizeof(Download::SettingsBlock)) return E_INVALIDARG;
    Download::SettingsBlock settings;
    memcpy(&settings, block, sizeof(settings));
    // Below 1000 the default 30000 ms is kept, otherwise six times the value, e.g. 10000 gives
    // 60000; only tasks added afterwards use it.
    std::lock_guard<std::mutex> hold(lock_);
    // The block's time-out is for the first answer; a slow loopback disk needs more for a body.
    timeoutMs_ = settings.timeoutMs < 1000 ? 30000 : settings.timeoutMs * 6;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSpeedMode(uint8_t mode) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Mode 1 drops the byte rate; any other mode brings back SetSpeedLimit's value.
    automatic_ = mode == 1;
    ApplyRate();
    return S_OK;
  }

  LUMO_RESERVED_IMPL(4) LUMO_RESERVED_IMPL(6) LUMO_RESERVED_IMPL(7) LUMO_RESERVED_IMPL(8)
  LUMO_RESERVED_IMPL(10) LUMO_RESERVED_IMPL(11) LUMO_RESERVED_IMPL(12) LUMO_RESERVED_IMPL(13)
  LUMO_RESERVED_IMPL(14) LUMO_RESERVED_IMPL(15) LUMO_RESERVED_IMPL(17) LUMO_RESERVED_IMPL(18)
  LUMO_RESERVED_IMPL(19) LUMO_RESERVED_IMPL(21) LUMO_RESERVED_IMPL(22) LUMO_RESERVED_IMPL(23)
  LUMO_RESERVED_IMPL(24) LUMO_RESERVED_IMPL(25) LUMO_RESERVED_IMPL(26) LUMO_RESERVED_IMPL(27)
  LUMO_RESERVED_IMPL(28) LUMO_RESERVED_IMPL(29) LUMO_RESERVED_IMPL(30) LUMO_RESERVED_IMPL(31)
  LUMO_RESERVED_IMPL(32) LUMO_RESERVED_IMPL(33) LUMO_RESERVED_IMPL(34) LUMO_RESERVED_IMPL(35)
  LUMO_RESERVED_IMPL(36) LUMO_RESERVED_IMPL(37) LUMO_RESERVED_IMPL(38) LUMO_RESERVED_IMPL(39)
  LUMO_RESERVED_IMPL(40) LUMO_RESERVED_IMPL(41) LUMO_RESERVED_IMPL(42) LUMO_RESERVED_IMPL(43)
  LUMO_RESERVED_IMPL(44)

 private:
  bool Answers(REFIID iid) const override { return IsEqualIID(iid, kIidVantleEngine); }
  // Runs on the final release: tasks are stopped and waited for, then the pool's threads are
  // stopped before the other members go.
  ~CVantleEngine() override {
    StopAll();
    // Released from inside an event, the calling thread is let go and ends after it.
    workers_.Stop();
    ModuleRelease();
  }

  void ApplyRate() {  // lock held
    // e.g. 200 KiB gives 204800 bytes per second; automatic mode or a limit of 0 or below passes
    // 0.
    pacer_.SetRate(!automatic_ && limitKiB_ > 0 ? static_cast<uint64_t>(limitKiB_) * 1024 : 0);
  }

  // Stops every task and waits until none runs any more (but the caller's own).
  void StopAll() {
    {
      // The lock is let go before WaitIdle, because a running worker takes lock_ in Event and Run
      // and would otherwise block forever.
      std::lock_guard<std::mutex> hold(lock_);
      for (auto& j : jobs_) j.second->stop = true;
      jobs_.clear();  // a removed task was stopped when it was removed
    }
    workers_.WaitIdle();
  }

  // callback_ is copied under the lock but called outside it, so the callback may call back into
  // the engine without deadlocking; a stopped job sends nothing.
  void Event(const DownloadJob& job, int id, void* data) {
    Ferrow::DlCallBack* callback;
    {
      std::lock_guard<std::mutex> hold(lock_);
      callback = callback_;
    }
    if (callback && !job.stop) callback->OnDownloadEvent(id, job.handle, data);
  }

  void Run(const std::shared_ptr<DownloadJob>& job, WorkerScratch& scratch) {
    if (job->stop) return;  // removed before a thread was free
    VantleDownloadEvents events;
    // The adapters capture by reference; they are only called inside RunVantleDownload, while job
    // and this frame are still alive.
    events.size = [&](uint64_t size) {
      uint64_t value = size;
      Event(*job, kDlEventFileSize, &value);
    };
    events.progress = [&](uint32_t permille, uint32_t speed) {
      Download::ProgressRecord record = {};
      record.speed = speed;
      record.permille = permille;
      Event(*job, kDlEventProgress, &record);
    };
    events.digest = [&](uint64_t size, const uint8_t sha1[20]) {
      DigestRecord record;
      record.size = size;
      memcpy(record.sha1, sha1, sizeof(record.sha1));
      Event(*job, kDlEventDigest, &record);
    };
    // Blocks this worker thread until the download ends or job->stop is seen.
    int status = RunVantleDownload(job->request, job->stop, &pacer_, events, &connections_, &scratch);
    if (status < 0) return;  // removed: the caller wants nothing more
    if (status == kDlStatusOk) {
      std::wstring path = job->request.localPath;
      // Only the last path component is reported, e.g. C:\t\a.bin gives a.bin, and only when
      // IsBareFileName accepts it.
      size_t slash = path.find_last_of(L"\\/");
      std::string name = WideToMultiByte(slash == std::wstring::npos ? path : path.substr(slash + 1), CP_ACP);
      if (IsBareFileName(name)) {
        char field[260];
        CopyToField(field, sizeof(field), name);
        Event(*job, kDlEventFileName, field);
      }
    }
    {
      // Finished: the URL may be added again.
      std::lock_guard<std::mutex> hold(lock_);
      auto j = jobs_.find(job->handle);
      // The pointer comparison makes sure the entry erased is this job's own.
      if (j != jobs_.end() && j->second == job) jobs_.erase(j);
    }
    // Status goes out after the entry is erased, so a caller reacting to it can add the same URL
    // again.
    Event(*job, kDlEventStatus, &status);
  }

  // Guards callback_, jobs_, nextHandle_, timeoutMs_, limitKiB_, automatic_ and each job's started
  // flag.
  std::mutex lock_;
  Ferrow::DlCallBack* callback_ = nullptr;
  std::map<uint32_t, std::shared_ptr<DownloadJob>> jobs_;
  uint32_t nextHandle_ = 0;
  uint32_t timeoutMs_ = 30000;
  int limitKiB_ = 0;
  bool automatic_ = false;
  CSpeedPacer pacer_;
  CConnectionPool connections_;
  CWorkerPool workers_{false};  // last: stopped first, before anything its jobs use goes
};

// The factory that DllGetClassObject hands out.
CClassFactory<CVantleEngine> g_factory;

}  // namespace
}  // namespace DiskTransfer

using namespace DiskTransfer;

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualCLSID(clsid, kClsidVantleEngine)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return ModuleInUse() ? S_FALSE : S_OK; }

// Called by the loader before it frees the library; nothing is shared between engines.
extern "C" void WINAPI ReleaseCommLib() {}
