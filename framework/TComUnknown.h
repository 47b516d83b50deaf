#pragma once

#include <windows.h>

#include <new>
#include <utility>

// The base interface of the in-process framework objects (the core object table's objects, the
// message bus and its parts, the plug-in components): reference counting plus a two-step life,
// Init after creation and Uninit before the last release. Not COM: there is no QueryInterface;
// whoever asks the core for an id knows which interface that id has.
class TCOMIUnknown {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT Init(void* param) = 0;
  virtual HRESULT Uninit() = 0;

 protected:
  ~TCOMIUnknown() = default;
};

// Supplies AddRef/Release (interlocked: any thread may release) for an implementation T of a
// TCOMIUnknown-derived interface; the last release deletes the object.
template <class T>
class TTComObject final : public T {
 public:
  template <class... Args>
  explicit TTComObject(Args&&... args) : T(std::forward<Args>(args)...) {}

  // A new object with one reference, or null when out of memory.
  template <class... Args>
  static TTComObject* New(Args&&... args) {
    auto* object = new (std::nothrow) TTComObject(std::forward<Args>(args)...);
    if (object) object->AddRef();
    return object;
  }

  ULONG AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG Release() override {
    const LONG remaining = InterlockedDecrement(&refs_);
    if (remaining == 0) delete this;
    return static_cast<ULONG>(remaining);
  }

 private:
  volatile LONG refs_ = 0;
};
