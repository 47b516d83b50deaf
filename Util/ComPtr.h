#pragma once

#include <windows.h>
#include <unknwn.h>

#include <utility>

namespace utils {

// Holds one reference to a COM interface and releases it when it goes. Copies add a reference.
// Receive() hands out the slot for an out argument (dropping what was held). Used on the thread
// that owns the object, as COM's rules say.
template <class T>
class TComPtr {
 public:
  TComPtr() = default;
  // Takes a new reference of `p`.
  explicit TComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  TComPtr(const TComPtr& other) : TComPtr(other.p_) {}
  TComPtr(TComPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  TComPtr& operator=(TComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~TComPtr() { Reset(); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  void Reset() {
    if (p_) {
      T* p = p_;
      p_ = nullptr;
      p->Release();
    }
  }
  T** Receive() {
    Reset();
    return &p_;
  }
  // Adopts a reference the caller already owns.
  void Attach(T* p) {
    Reset();
    p_ = p;
  }
  // Gives up the reference without releasing it.
  T* Detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace utils
