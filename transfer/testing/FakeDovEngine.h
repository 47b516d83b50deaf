#pragma once

// A scriptable upload engine for the wrapper's tests: records calls, raises events on demand.

#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "transfer/DovEngineInterfaces.h"

namespace DiskTransfer {
namespace testing {

class FakeDovEvent final : public IDovUploadEvent {
 public:
  FakeDovEvent(LONG type, LONG index, LONG error, ULONGLONG total, ULONGLONG done)
      : type_(type), index_(index), error_(error), total_(total), done_(done) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIidDovUploadEvent)) {
      *out = static_cast<IDovUploadEvent*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT STDMETHODCALLTYPE GetType(LONG* v) override { *v = type_; return S_OK; }
  HRESULT STDMETHODCALLTYPE GetIndex(LONG* v) override { *v = index_; return S_OK; }
  HRESULT STDMETHODCALLTYPE GetError(LONG* v) override { *v = error_; return S_OK; }
  HRESULT STDMETHODCALLTYPE GetTotalSize(ULONGLONG* v) override { *v = total_; return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCompleteSize(ULONGLONG* v) override { *v = done_; return S_OK; }
  HRESULT STDMETHODCALLTYPE GetResult1(BSTR* v) override { *v = SysAllocString(L"r1"); return S_OK; }
  HRESULT STDMETHODCALLTYPE GetResult2(BSTR* v) override { *v = SysAllocString(L"r2"); return S_OK; }

 private:
  ~FakeDovEvent() = default;
  ULONG refs_ = 1;
  LONG type_, index_, error_;
  ULONGLONG total_, done_;
};

class FakeDovEngine final : public IDovUploadEngine {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, kIidDovUploadEngine)) {
      *out = static_cast<IDovUploadEngine*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }  // lives on the test's stack
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UploadFile(BSTR path, VARIANT, LONG* index) override {
    calls.push_back(L"UploadFile " + std::wstring(path));
    if (refuseNext) {
      refuseNext = false;
      return E_FAIL;
    }
    *index = ++lastIndex;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StartUpload(BSTR address, ULONG port, BSTR key, BSTR sha1, BSTR dov, BSTR local, VARIANT,
                                        LONG* index) override {
    calls.push_back(L"StartUpload " + std::wstring(address) + L" " + std::to_wstring(port) + L" " + key + L" " +
                    sha1 + L" " + dov + L" " + local);
    if (refuseNext) {
      refuseNext = false;
      return E_FAIL;
    }
    *index = ++lastIndex;
    if (onStart) onStart(*index);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ResumeUpload(BSTR address, ULONG port, BSTR key, BSTR sha1, BSTR dov, BSTR local,
                                         LONG extra, VARIANT, LONG* index) override {
    calls.push_back(L"ResumeUpload " + std::wstring(address) + L" " + std::to_wstring(port) + L" " + key + L" " +
                    sha1 + L" " + dov + L" " + local + L" " + std::to_wstring(extra));
    *index = ++lastIndex;
    if (onStart) onStart(*index);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StopUpload(LONG index, LONG code) override {
    calls.push_back(L"StopUpload " + std::to_wstring(index) + L" " + std::to_wstring(code));
    if (onStop) onStop(index);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CancelUpload(LONG index, LONG* result) override {
    calls.push_back(L"CancelUpload " + std::to_wstring(index));
    *result = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSetting1(LONG v) override {
    calls.push_back(L"SetSetting1 " + std::to_wstring(v));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSetting2(LONG v) override {
    calls.push_back(L"SetSetting2 " + std::to_wstring(v));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetEventSink(VARIANT v) override {
    if (sink) sink->Release();
    sink = v.vt == VT_DISPATCH ? v.pdispVal : nullptr;
    if (sink) sink->AddRef();
    calls.push_back(sink ? L"SetEventSink" : L"SetEventSink empty");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CleanUpload(LONG index) override {
    // Called from event threads too, while a start may be recording on the caller's thread.
    std::lock_guard<std::mutex> hold(calls_lock);
    calls.push_back(L"CleanUpload " + std::to_wstring(index));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE StartUploadBytes(BSTR address, ULONG port, BSTR key, BSTR sha1, BSTR dov, const BYTE* body,
                                             ULONG size, LONG resume, LONG* index) override {
    calls.push_back(L"StartUploadBytes " + std::wstring(address) + L" " + std::to_wstring(port) + L" " + key + L" " +
                    sha1 + L" " + dov + L" " + std::to_wstring(size) + L" " + std::to_wstring(resume));
    bodies.push_back(std::string(reinterpret_cast<const char*>(body), size));
    *index = ++lastIndex;
    if (onStart) onStart(*index);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetProxy(const BYTE* block, ULONG size) override {
    calls.push_back(L"SetProxy " + std::to_wstring(size) + L" " + std::to_wstring(block ? block[0] : 0));
    return S_OK;
  }

  // Delivers an event to the sink the way the engine does.
  void Raise(LONG type, LONG index, LONG error, ULONGLONG total, ULONGLONG done) {
    FakeDovEvent* event = new FakeDovEvent(type, index, error, total, done);
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_UNKNOWN;
    arg.punkVal = event;
    DISPPARAMS params = {&arg, nullptr, 1, 0};
    if (sink) sink->Invoke(kDispidDovEvent, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    event->Release();
  }

  size_t Count(const std::wstring& prefix) const {
    size_t n = 0;
    for (auto& c : calls) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

  // Run inside a successful start or resume (with the new index) and inside a stop, the way a
  // real engine may raise or wait for events there.
  std::function<void(LONG index)> onStart;
  std::function<void(LONG index)> onStop;

  ULONG refs = 1;
  IDispatch* sink = nullptr;
  std::mutex calls_lock;
  LONG lastIndex = 100;
  bool refuseNext = false;
  std::vector<std::wstring> calls;
  std::vector<std::string> bodies;  // what each StartUploadBytes was given
};

}  // namespace testing
}  // namespace DiskTransfer
