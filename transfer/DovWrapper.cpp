#include "transfer/DovWrapper.h"

#include <objbase.h>
#include <oleauto.h>

#include "transfer/DovUploadSink.h"
#include "transfer/DownloadRecords.h"
#include "transfer/TransferHelpers.h"

namespace DiskTransfer {

namespace {

// A BSTR owned for the length of one engine call.
class ScopedBstr {
 public:
  explicit ScopedBstr(const std::wstring& text)
      : bstr_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~ScopedBstr() { SysFreeString(bstr_); }
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  BSTR get() const { return bstr_; }

 private:
  BSTR bstr_;
};

std::wstring TakeBstr(BSTR text) {
  std::wstring out = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  return out;
}

VARIANT OptionVariant() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = 0;
  return v;
}

}  // namespace

CDovWrapper::CDovWrapper(CTimerService* timers, TickClock clock, uint32_t speedIntervalMs)
    : timers_(timers), clock_(std::move(clock)), speedIntervalMs_(speedIntervalMs) {}

CDovWrapper::~CDovWrapper() { Shutdown(); }

bool CDovWrapper::Init() {
  IUnknown* unknown = nullptr;
  HRESULT hr = CoCreateInstance(kClsidDovUploadEngine, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IUnknown, reinterpret_cast<void**>(&unknown));
  if (FAILED(hr) || !unknown) {
    TransferTrace("CDovWrapper::Init CoCreateInstance failed, hr=0x%08lX", static_cast<unsigned long>(hr));
    return false;
  }
  bool ok = InitWithEngine(unknown);
  unknown->Release();
  return ok;
}

bool CDovWrapper::InitWithEngine(IUnknown* unknown) {
  if (!unknown || engine_) return false;
  IDovUploadEngine* engine = nullptr;
  if (FAILED(unknown->QueryInterface(kIidDovUploadEngine, reinterpret_cast<void**>(&engine))) || !engine) {
    return false;
  }
  CDovUploadSink* sink = new CDovUploadSink(this);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = sink;
  if (FAILED(engine->SetEventSink(v))) {
    sink->Detach();
    sink->Release();
    engine->Release();
    return false;
  }
  engine->SetSetting1(1024);
  engine->SetSetting2(0x20000);
  std::lock_guard<std::recursive_mutex> hold(lock_);
  engine_ = engine;
  sink_ = sink;
  runningLimit_ = 1;
  nextIndex_ = 1;
  return true;
}

WrapperIndex CDovWrapper::NextWrapperIndex() {
  WrapperIndex index{nextIndex_++};
  if (nextIndex_ <= 0) nextIndex_ = 1;
  return index;
}

bool CDovWrapper::StartPathUpload(Entry& entry) {
  ScopedBstr path(entry.path);
  LONG engineIndex = 0;
  HRESULT hr = engine_->UploadFile(path.get(), OptionVariant(), &engineIndex);
  if (FAILED(hr)) return false;
  entry.engineIndex = EngineIndex{engineIndex};
  return true;
}

bool CDovWrapper::Queue(const std::wstring& path, int* outIndex, CFileUploadCallback* cb) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!engine_) return false;
  Entry entry;
  entry.path = path;
  entry.callback = cb;
  if (static_cast<int>(running_.size()) < runningLimit_) {
    if (!StartPathUpload(entry)) return false;
    entry.index = NextWrapperIndex();
    indexMap_[entry.engineIndex] = entry.index;
    running_[entry.index] = entry;
  } else {
    entry.index = NextWrapperIndex();
    queue_[entry.index] = entry;
  }
  if (outIndex) *outIndex = entry.index.value;
  return true;
}

void CDovWrapper::StartNextQueued() {
  while (!queue_.empty() && static_cast<int>(running_.size()) < runningLimit_) {
    Entry entry = queue_.begin()->second;
    queue_.erase(queue_.begin());
    if (StartPathUpload(entry)) {
      indexMap_[entry.engineIndex] = entry.index;
      running_[entry.index] = entry;
      return;
    }
    // Refused by the engine: this upload ends here, and the next one gets its turn.
    if (entry.callback) entry.callback->OnUploadComplete(1, 0, 0, 0);
  }
}

bool CDovWrapper::Remove(int index, int* out) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!engine_) return false;
  WrapperIndex key{index};
  auto queued = queue_.find(key);
  if (queued != queue_.end()) {
    queue_.erase(queued);
    if (out) *out = 0;
    return true;
  }
  auto running = running_.find(key);
  if (running == running_.end()) return false;
  LONG result = 0;
  HRESULT hr = engine_->CancelUpload(running->second.engineIndex.value, &result);
  if (out) *out = static_cast<int>(result);
  indexMap_.erase(running->second.engineIndex);
  running_.erase(running);
  StartNextQueued();
  return SUCCEEDED(hr);
}

bool CDovWrapper::Start(const UpLoadData& data, int* outIndex, uint64_t size, CFileUploadCallback* cb) {
  return StartDirect(false, data, 0, nullptr, outIndex, size, cb);
}

bool CDovWrapper::Resume(const UpLoadData& data, int extra, int* outIndex, uint64_t size, CFileUploadCallback* cb) {
  return StartDirect(true, data, extra, nullptr, outIndex, size, cb);
}

bool CDovWrapper::StartFromMemory(const UpLoadData& data, const void* body, uint32_t size, bool resume, int* outIndex,
                                  CFileUploadCallback* cb) {
  if (!body && size > 0) return false;
  static const BYTE kNothing = 0;
  return StartDirect(resume, data, 0, body ? body : &kNothing, outIndex, size, cb);
}

bool CDovWrapper::StartDirect(bool resume, const UpLoadData& data, int extra, const void* body, int* outIndex,
                              uint64_t size, CFileUploadCallback* cb) {
  // The engine is called outside the lock: its start may wait for an upload thread that is
  // delivering an event, and that event's handler needs the lock. An end event that comes
  // before the signal below exists is kept for it (AddSignalLocked).
  IDovUploadEngine* engine;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!engine_) return false;
    engine = engine_;
    engine->AddRef();
    ++startsInFlight_;
  }
  ScopedBstr address(data.serverAddress), key(data.uploadKeyHex), sha1(data.sha1Hex), dov(data.dovKey),
      local(data.localPath);
  LONG engineIndex = 0;
  HRESULT hr;
  if (body) {
    hr = engine->StartUploadBytes(address.get(), data.serverPort, key.get(), sha1.get(), dov.get(),
                                  static_cast<const BYTE*>(body), static_cast<ULONG>(size), resume ? 1 : 0,
                                  &engineIndex);
  } else if (resume) {
    hr = engine->ResumeUpload(address.get(), data.serverPort, key.get(), sha1.get(), dov.get(), local.get(), extra,
                              OptionVariant(), &engineIndex);
  } else {
    hr = engine->StartUpload(address.get(), data.serverPort, key.get(), sha1.get(), dov.get(), local.get(),
                             OptionVariant(), &engineIndex);
  }
  engine->Release();
  std::lock_guard<std::recursive_mutex> hold(lock_);
  --startsInFlight_;
  if (FAILED(hr)) {
    TransferTrace("CDovWrapper::%s failed, hr=0x%08lX", resume ? "ResumeUpload" : "StartUpload",
                  static_cast<unsigned long>(hr));
  } else {
    if (outIndex) *outIndex = engineIndex;
    if (cb) cb->m_nUploadIndex = engineIndex;
    AddSignalLocked(EngineIndex{engineIndex}, std::make_shared<CDovUploadFileSig>(cb, size, clock_));
  }
  // Events that no start claimed are kept no longer than the starts that could claim them.
  if (startsInFlight_ == 0) {
    earlyEnds_.clear();
    earlyProgress_.clear();
  }
  return SUCCEEDED(hr);
}

void CDovWrapper::AddSignalLocked(EngineIndex index, const std::shared_ptr<CDovUploadFileSig>& sig) {
  auto progress = earlyProgress_.find(index);
  if (progress != earlyProgress_.end()) {
    sig->OnProgress(progress->second.total, progress->second.completed);
    earlyProgress_.erase(progress);
  }
  auto early = earlyEnds_.find(index);
  if (early != earlyEnds_.end()) {
    // The upload ended while its start was returning: it completes now, on the starting thread.
    const EarlyEnd end = early->second;
    earlyEnds_.erase(early);
    CompleteLocked(sig, end.error, end.total, end.completed);
    return;
  }
  auto old = signals_.find(index);
  if (old != signals_.end()) old->second->Stop();
  signals_[index] = sig;
  if (timers_) sig->StartSpeedTimer(timers_, speedIntervalMs_);
}

void CDovWrapper::CompleteLocked(const std::shared_ptr<CDovUploadFileSig>& sig, LONG error, uint64_t total,
                                 uint64_t completed) {
  sig->Stop();
  uint64_t done = total;
  if (completed > done) done = completed;
  if (sig->Completed() > done) done = sig->Completed();
  if (sig->Callback()) sig->Callback()->OnUploadComplete(MapUploadError(error), error, total, done);
}

IDovUploadEngine* CDovWrapper::AcquireEngine() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (engine_) engine_->AddRef();
  return engine_;
}

void CDovWrapper::CleanUpload(LONG engineIndex) {
  IDovUploadEngine* engine = AcquireEngine();
  if (!engine) return;
  engine->CleanUpload(engineIndex);
  engine->Release();
}

bool CDovWrapper::Stop(int index, int code) {
  // The signal goes first: an end event that the stop provokes finds nobody to tell, so a
  // stopped upload never reports completion.
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto sig = signals_.find(EngineIndex{index});
    if (sig != signals_.end()) {
      sig->second->Stop();
      signals_.erase(sig);
    }
  }
  IDovUploadEngine* engine = AcquireEngine();
  if (!engine) return false;
  // Not under the lock: the engine may be delivering this upload's last event right now.
  HRESULT hr = engine->StopUpload(index, code);
  engine->Release();
  TransferTrace("StopUpload  index: %d,nCode: %d,hr: %ld", index, code, static_cast<long>(hr));
  return SUCCEEDED(hr);
}

bool CDovWrapper::SetSetting1(int value) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return engine_ && SUCCEEDED(engine_->SetSetting1(value));
}

bool CDovWrapper::SetSetting2(int value) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return engine_ && SUCCEEDED(engine_->SetSetting2(value));
}

bool CDovWrapper::SetProxy(const Download::ProxyInfo& proxy) {
  Download::ProxyBlock block;
  Download::FillProxyBlock(proxy, &block);
  IDovUploadEngine* engine = AcquireEngine();
  if (!engine) return false;
  const HRESULT hr = engine->SetProxy(reinterpret_cast<const BYTE*>(&block), sizeof(block));
  engine->Release();
  return SUCCEEDED(hr);
}

void CDovWrapper::Shutdown() {
  CDovUploadSink* sink;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    sink = sink_;
    sink_ = nullptr;
  }
  // Outside the lock: an event being delivered holds the sink and waits for our lock.
  if (sink) sink->Detach();
  IDovUploadEngine* engine;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (auto& s : signals_) s.second->Stop();
    signals_.clear();
    running_.clear();
    queue_.clear();
    indexMap_.clear();
    earlyEnds_.clear();
    engine = engine_;
    engine_ = nullptr;
  }
  if (engine) {
    VARIANT empty;
    VariantInit(&empty);
    engine->SetEventSink(empty);
    engine->Release();
  }
  if (sink) sink->Release();
}

void CDovWrapper::OnEngineEvent(IDovUploadEvent* event) {
  LONG type = 0, index = 0, error = 0;
  ULONGLONG total = 0, completed = 0;
  event->GetType(&type);
  event->GetIndex(&index);
  event->GetError(&error);
  event->GetTotalSize(&total);
  event->GetCompleteSize(&completed);
  EngineIndex engineIndex{index};

  switch (type) {
    case kDovEventPathUploadEnd: {
      BSTR r1 = nullptr, r2 = nullptr;
      event->GetResult1(&r1);
      event->GetResult2(&r2);
      std::wstring result1 = TakeBstr(r1), result2 = TakeBstr(r2);
      CleanUpload(index);
      std::lock_guard<std::recursive_mutex> hold(lock_);
      auto mapped = indexMap_.find(engineIndex);
      if (mapped == indexMap_.end()) return;
      auto entry = running_.find(mapped->second);
      if (entry != running_.end()) {
        entry->second.error = error;
        entry->second.result1 = result1;
        entry->second.result2 = result2;
        entry->second.total = total;
        entry->second.done = completed;
        if (entry->second.callback) {
          entry->second.callback->OnUploadComplete(MapUploadError(error), error, total, completed);
        }
        running_.erase(entry);
      }
      indexMap_.erase(mapped);
      StartNextQueued();
      return;
    }
    case kDovEventPathUploadProgress: {
      std::lock_guard<std::recursive_mutex> hold(lock_);
      auto mapped = indexMap_.find(engineIndex);
      if (mapped == indexMap_.end()) return;
      auto entry = running_.find(mapped->second);
      if (entry == running_.end()) return;
      entry->second.error = error;
      entry->second.total = total;
      entry->second.done = completed;
      if (entry->second.callback) entry->second.callback->OnUploadProgress(total, completed, 0);
      return;
    }
    case kDovEventUploadEnd: {
      CleanUpload(index);
      TransferTrace("EVENTTYPE_UPLOADFILE_END, nError=%ld, nTotalSize=%I64u, nCompleteSize=%I64u",
                    static_cast<long>(error), static_cast<unsigned long long>(total),
                    static_cast<unsigned long long>(completed));
      std::lock_guard<std::recursive_mutex> hold(lock_);
      auto found = signals_.find(engineIndex);
      if (found == signals_.end()) {
        if (startsInFlight_ > 0) {
          // Perhaps the upload a start is still returning: its signal takes this end.
          earlyEnds_[engineIndex] = EarlyEnd{error, total, completed};
          return;
        }
        TransferTrace("EVENTTYPE_UPLOADFILE_END for unknown index %ld", static_cast<long>(index));
        return;
      }
      std::shared_ptr<CDovUploadFileSig> sig = found->second;
      signals_.erase(found);
      CompleteLocked(sig, error, total, completed);
      return;
    }
    case kDovEventUploadProgress: {
      TransferTrace("EVENTTYPE_UPLOADFILE_PROGRESS, nError=%ld, nTotalSize=%I64u, nCompleteSize=%I64u",
                    static_cast<long>(error), static_cast<unsigned long long>(total),
                    static_cast<unsigned long long>(completed));
      std::lock_guard<std::recursive_mutex> hold(lock_);
      auto found = signals_.find(engineIndex);
      if (found == signals_.end()) {
        if (startsInFlight_ > 0) {
          // Perhaps the upload a start is still returning: its signal takes the latest figure.
          earlyProgress_[engineIndex] = EarlyProgress{total, completed};
          return;
        }
        TransferTrace("EVENTTYPE_UPLOADFILE_PROGRESS for unknown index %ld", static_cast<long>(index));
        return;
      }
      found->second->OnProgress(total, completed);
      return;
    }
    default:
      return;
  }
}

size_t CDovWrapper::RunningCount() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return running_.size();
}
size_t CDovWrapper::QueuedCount() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return queue_.size();
}
size_t CDovWrapper::SignalCount() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return signals_.size();
}

}  // namespace DiskTransfer
