// Our upload engine: an in-process COM server (class {BDEACC50-...}) that uploads files to the
// content server on a pool of threads over kept-alive connections, and reports through the
// IDispatch sink it is given.

#include <windows.h>
#include <olectl.h>
#include <oleauto.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Util/CodePage.h"
#include "transfer/DovEngineInterfaces.h"
#include "transfer/ComUnknown.h"
#include "transfer/TransferHelpers.h"
#include "transfer/engines/common/ComClassFactory.h"
#include "transfer/engines/common/ConnectionPool.h"
#include "transfer/engines/common/ProxyBlockRecord.h"
#include "transfer/engines/common/WorkerPool.h"
#include "transfer/engines/upload/DovUploadJob.h"

namespace DiskTransfer {
namespace {

// Set once in DllMain when the process loads the DLL; DllRegisterServer reads it to find this
// DLL's own file path.
HMODULE g_module = nullptr;

// Uses SysStringLen rather than the terminator, so a null BSTR becomes an empty string and
// embedded nulls are kept.
std::wstring FromBstr(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// The event object handed to the sink.
class CDovEvent final : public TComUnknown<IDovUploadEvent> {
 public:
  // Fire releases the event as soon as the sink's Invoke returns, so a sink that keeps the event
  // must AddRef it.
  CDovEvent(LONG type, LONG index, LONG error, ULONGLONG total, ULONGLONG done)
      : TComUnknown(1), type_(type), index_(index), error_(error), total_(total), done_(done) {}
  HRESULT STDMETHODCALLTYPE GetType(LONG* v) override { return Put(v, type_); }
  HRESULT STDMETHODCALLTYPE GetIndex(LONG* v) override { return Put(v, index_); }
  HRESULT STDMETHODCALLTYPE GetError(LONG* v) override { return Put(v, error_); }
  HRESULT STDMETHODCALLTYPE GetTotalSize(ULONGLONG* v) override { return Put(v, total_); }
  HRESULT STDMETHODCALLTYPE GetCompleteSize(ULONGLONG* v) override { return Put(v, done_); }
  // Both results are always a new empty BSTR, which the caller owns and frees as COM requires.
  HRESULT STDMETHODCALLTYPE GetResult1(BSTR* v) override { return PutText(v); }
  HRESULT STDMETHODCALLTYPE GetResult2(BSTR* v) override { return PutText(v); }

 private:
  ~CDovEvent() override = default;
  bool Answers(REFIID iid) const override { return IsEqualIID(iid, kIidDovUploadEvent); }
  template <class T>
  static HRESULT Put(T* out, T value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }
  static HRESULT PutText(BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocString(L"");
    return S_OK;
  }
  LONG type_, index_, error_;
  ULONGLONG total_, done_;
};

// Shared by jobs_ and the posted lambda. StopUpload sets stop under lock_, and RunDovUpload reads
// it between chunks without the lock.
struct UploadJob {
  LONG index = 0;
  DovUploadRequest request;
  std::atomic<bool> stop{false};
};

class CDovEngine final : public TComUnknown<IDovUploadEngine> {
 public:
  // Paired with ModuleRelease in the destructor, so DllCanUnloadNow sees the module in use for as
  // long as any engine lives.
  CDovEngine() : TComUnknown(1) { ModuleAddRef(); }

  // No type information and no name lookup: the object is reached only through its vtable, never
  // by late binding.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // Uploads need a server; a path alone names none.
  HRESULT STDMETHODCALLTYPE UploadFile(BSTR, VARIANT, LONG*) override { return E_NOTIMPL; }

  // The dovKey and the VARIANT are ignored, and the file at localPath is uploaded from offset
  // zero.
  HRESULT STDMETHODCALLTYPE StartUpload(BSTR address, ULONG port, BSTR key, BSTR sha1, BSTR dovKey, BSTR localPath,
                                        VARIANT, LONG* index) override {
    return Begin(address, port, key, sha1, dovKey, localPath, nullptr, false, index);
  }
  // The LONG is ignored; resume makes the job first GET the server's held offset and continue from
  // there.
  HRESULT STDMETHODCALLTYPE ResumeUpload(BSTR address, ULONG port, BSTR key, BSTR sha1, BSTR dovKey,
                                         BSTR localPath, LONG, VARIANT, LONG* index) override {
    return Begin(address, port, key, sha1, dovKey, localPath, nullptr, true, index);
  }

  // Only raises the flag: the job sees it at its next chunk and ends with kDovErrorStopped and an
  // end event. An unknown or finished index is S_OK and does nothing.
  HRESULT STDMETHODCALLTYPE StopUpload(LONG index, LONG) override {
    std::lock_guard<std::mutex> hold(lock_);
    auto job = jobs_.find(index);
    if (job != jobs_.end()) job->second->stop = true;
    return S_OK;
  }
  // The same as StopUpload; the result is always 0.
  HRESULT STDMETHODCALLTYPE CancelUpload(LONG index, LONG* result) override {
    if (result) *result = 0;
    return StopUpload(index, 0);
  }
  // Chunk size in KiB, from 1 to 4096. Begin copies it into each later job, so 4096 gives 4 MiB
  // chunks; jobs already begun keep theirs.
  HRESULT STDMETHODCALLTYPE SetSetting1(LONG value) override {
    if (value <= 0 || value > 4096) return E_INVALIDARG;
    chunkKiB_ = static_cast<uint32_t>(value);
    return S_OK;
  }
  // In bytes, from 4096 to 16 MiB, and copied into each later job's request.readBlockBytes.
  HRESULT STDMETHODCALLTYPE SetSetting2(LONG value) override {
    if (value < 4096 || value > 16 * 1024 * 1024) return E_INVALIDARG;
    readBlock_ = static_cast<uint32_t>(value);
    return S_OK;
  }
  // VT_EMPTY clears the sink. The new sink is referenced before the swap, and the old one is
  // released after the lock is dropped, so a Fire that already holds its own reference keeps a
  // live sink.
  HRESULT STDMETHODCALLTYPE SetEventSink(VARIANT sink) override {
    IDispatch* next = nullptr;
    if (sink.vt == VT_DISPATCH && sink.pdispVal) {
      next = sink.pdispVal;
    } else if (sink.vt != VT_EMPTY) {
      return E_INVALIDARG;
    }
    if (next) next->AddRef();
    IDispatch* old;
    {
      std::lock_guard<std::mutex> hold(lock_);
      old = sink_;
      sink_ = next;
    }
    if (old) old->Release();
    return S_OK;
  }
  // A finished upload keeps nothing to clean.
  HRESULT STDMETHODCALLTYPE CleanUpload(LONG) override { return S_OK; }
  // A null body with size 0 is accepted: it gives an empty vector, which still counts as content
  // in Begin.
  HRESULT STDMETHODCALLTYPE StartUploadBytes(BSTR address, ULONG port, BSTR key, BSTR sha1, BSTR dovKey,
                                             const BYTE* body, ULONG size, LONG resume, LONG* index) override {
    if (!body && size > 0) return E_POINTER;
    // The job's own copy: the caller's bytes may go as soon as this returns.
    auto bytes = std::make_shared<const std::vector<char>>(reinterpret_cast<const char*>(body),
                                                           reinterpret_cast<const char*>(body) + size);
    return Begin(address, port, key, sha1, dovKey, nullptr, std::move(bytes), resume != 0, index);
  }
  // Content connections from now on go through this proxy (a kept one made before is replaced).
  HRESULT STDMETHODCALLTYPE SetProxy(const BYTE* block, ULONG size) override {
    // Only a block of exactly the ProxyBlock size is taken. It is copied into a local so an
    // unaligned caller buffer is never read as the struct.
    if (!block || size != sizeof(Download::ProxyBlock)) return E_INVALIDARG;
    Download::ProxyBlock proxy;
    memcpy(&proxy, block, sizeof(proxy));
    connections_.SetProxy(ProxyRecordOf(proxy));
    return S_OK;
  }

 private:
  bool Answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, kIidDovUploadEngine);
  }
  // lock_ is dropped before Stop: a running job's Run takes lock_ to erase itself, so holding
  // lock_ here while Stop waits for running jobs would never return.
  ~CDovEngine() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (auto& j : jobs_) j.second->stop = true;
    }
    // Released from inside an end event, the calling thread is let go and ends after it.
    workers_.Stop();
    {
      std::lock_guard<std::mutex> hold(lock_);
      jobs_.clear();
    }
    // Released last, once no pool job is left to Fire through it.
    if (sink_) sink_->Release();
    ModuleRelease();
  }

  // body: the content itself, or null for the file at localPath.
  HRESULT Begin(BSTR address, ULONG port, BSTR key, BSTR sha1, BSTR, BSTR localPath,
                std::shared_ptr<const std::vector<char>> body, bool resume, LONG* index) {
    // Rejects port 0 or above 65535, an empty host, an upload key that is not hex or is longer
    // than 512 characters, and a sha1 that is not 40 hex digits. It also needs a path or a body.
    if (!index) return E_POINTER;
    auto job = std::make_shared<UploadJob>();
    job->request.host = WideToMultiByte(FromBstr(address), CP_ACP);
    job->request.uploadKeyHex = WideToMultiByte(FromBstr(key), CP_ACP);
    job->request.sha1Hex = WideToMultiByte(FromBstr(sha1), CP_ACP);
    job->request.localPath = FromBstr(localPath);
    job->request.body = std::move(body);
    job->request.resume = resume;
    if (port == 0 || port > 65535 || job->request.host.empty() || !IsHexText(job->request.uploadKeyHex) ||
        job->request.uploadKeyHex.size() > 512 || !IsHexText(job->request.sha1Hex) ||
        job->request.sha1Hex.size() != 40 || (job->request.localPath.empty() && !job->request.body)) {
      return E_INVALIDARG;
    }
    for (char c : job->request.host) {
      if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return E_INVALIDARG;
    }
    job->request.port = static_cast<uint16_t>(port);
    // Held through Post: a job that starts at once blocks in Run's erase until its entry is in
    // jobs_ and *index is written.
    std::lock_guard<std::mutex> hold(lock_);
    job->request.chunkBytes = chunkKiB_ * 1024;
    job->request.readBlockBytes = readBlock_;
    // Indices are handed out from 1 upward, so 0 never names a job.
    if (++nextIndex_ <= 0) nextIndex_ = 1;
    job->index = nextIndex_;
    jobs_[job->index] = job;
    *index = job->index;
    // The engine's destructor stops the pool and waits for its jobs, so they hold no reference.
    if (!workers_.Post([this, job](WorkerScratch& scratch) { Run(job, scratch); })) {
      // Post refuses once the pool has stopped; the entry just added is removed so no job is left
      // that never runs.
      jobs_.erase(job->index);
      return E_UNEXPECTED;
    }
    return S_OK;
  }

  // Runs on a pool thread. The sink is referenced under lock_ so SetEventSink cannot free it
  // mid-call. Invoke runs outside the lock so the sink can call StopUpload or SetEventSink from
  // inside the event.
  void Fire(LONG type, LONG index, LONG error, ULONGLONG total, ULONGLONG done) {
    IDispatch* sink;
    {
      std::lock_guard<std::mutex> hold(lock_);
      sink = sink_;
      if (sink) sink->AddRef();
    }
    if (!sink) return;
    CDovEvent* event = new CDovEvent(type, index, error, total, done);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_UNKNOWN;
    arg.punkVal = event;
    // One positional argument, the event as VT_UNKNOWN, and no named arguments; the sink's result
    // is ignored.
    DISPPARAMS params = {&arg, nullptr, 1, 0};
    sink->Invoke(kDispidDovEvent, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    event->Release();
    sink->Release();
  }

  // scratch.bytes is this pool thread's buffer, kept from one upload to the next. connections_
  // lends a kept-alive connection and takes it back, so uploads in a row reuse connections.
  void Run(const std::shared_ptr<UploadJob>& job, WorkerScratch& scratch) {
    DovUploadResult result = RunDovUpload(
        job->request, job->stop,
        [&](uint64_t total, uint64_t done) { Fire(kDovEventUploadProgress, job->index, 0, total, done); },
        &connections_, &scratch.bytes);
    {
      // Over: a stop from now on finds nothing to stop.
      std::lock_guard<std::mutex> hold(lock_);
      jobs_.erase(job->index);
    }
    // Sent after the erase, so the engine may be released from inside this event without the job
    // still being listed.
    Fire(kDovEventUploadEnd, job->index, result.error, result.total, result.done);
  }

  std::mutex lock_;
  IDispatch* sink_ = nullptr;
  std::map<LONG, std::shared_ptr<UploadJob>> jobs_;  // running or waiting for a thread
  LONG nextIndex_ = 0;
  // Defaults: 1 MiB chunks and 128 KiB read blocks.
  uint32_t chunkKiB_ = 1024;
  uint32_t readBlock_ = 128 * 1024;
  CConnectionPool connections_;
  CWorkerPool workers_{true};  // last: stopped first, before anything its jobs use goes
};

CClassFactory<CDovEngine> g_factory;

const wchar_t kClsidKey[] = L"CLSID\\{BDEACC50-F56D-4D60-860F-CF6ED1766D65}";

}  // namespace
}  // namespace DiskTransfer

using namespace DiskTransfer;

// Thread attach and detach calls are turned off, so pool threads starting and ending never enter
// DllMain.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualCLSID(clsid, kClsidDovUploadEngine)) return CLASS_E_CLASSNOTAVAILABLE;
  // The single static factory answers for the one class this DLL serves.
  return g_factory.QueryInterface(iid, out);
}

// S_FALSE keeps the DLL loaded while ModuleInUse reports engines still alive.
extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return ModuleInUse() ? S_FALSE : S_OK; }

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  wchar_t path[MAX_PATH] = {};
  // n excludes the terminator, and n equal to MAX_PATH means the path was cut short, so both cases
  // fail.
  DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return SELFREG_E_CLASS;
  HKEY key = nullptr;
  std::wstring server = std::wstring(kClsidKey) + L"\\InprocServer32";
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, kClsidKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return SELFREG_E_CLASS;
  }
  const wchar_t name[] = L"WNDOVActiveX upload engine";
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof(name));
  RegCloseKey(key);
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, server.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return SELFREG_E_CLASS;
  }
  // (n + 1) wide characters, so the stored path includes its terminator.
  LONG rc = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), (n + 1) * sizeof(wchar_t));
  // "Both" lets COM create the engine directly in the caller's apartment, single- or
  // multithreaded.
  const wchar_t model[] = L"Both";
  if (rc == ERROR_SUCCESS) {
    rc = RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model), sizeof(model));
  }
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  // Removes the CLSID key together with its InprocServer32 subkey. A key that is already gone
  // counts as success, so unregistering twice succeeds.
  LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, kClsidKey);
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}
