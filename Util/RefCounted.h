#pragma once

#include <windows.h>

#include <utility>

// Interlocked reference count shared by objects that cross threads inside posted tasks.
class CZRRefCountedThreadSafeBase {
 public:
  bool HasOneRef() const { return InterlockedCompareExchange(&ref_count_, 1, 1) == 1; }

 protected:
  CZRRefCountedThreadSafeBase() : ref_count_(0) {}
  ~CZRRefCountedThreadSafeBase() = default;

  void AddRef() const { InterlockedIncrement(&ref_count_); }
  // True when this release dropped the last reference.
  bool Release() const { return InterlockedDecrement(&ref_count_) == 0; }

 private:
  mutable volatile LONG ref_count_;
};

// Deletes the object on whichever thread released it last.
template <class T>
struct CZRDefaultRefCountedThreadSafeTraits {
  static void Destruct(const T* obj) { delete obj; }
};

// Traits decide how the last release destroys the object (sync tasks: on SYNC_MGR_THREAD).
template <class T, class Traits = CZRDefaultRefCountedThreadSafeTraits<T>>
class CZRRefCountedThreadSafe : public CZRRefCountedThreadSafeBase {
 public:
  void AddRef() const { CZRRefCountedThreadSafeBase::AddRef(); }
  void Release() const {
    if (CZRRefCountedThreadSafeBase::Release()) Traits::Destruct(static_cast<const T*>(this));
  }

 protected:
  CZRRefCountedThreadSafe() = default;
  ~CZRRefCountedThreadSafe() = default;

 private:
  friend struct CZRDefaultRefCountedThreadSafeTraits<T>;
};

// Holds one reference of T for its lifetime.
template <class T>
class scoped_refptr {
 public:
  scoped_refptr() : ptr_(nullptr) {}
  scoped_refptr(T* p) : ptr_(p) {  // NOLINT: implicit like a raw pointer
    if (ptr_) ptr_->AddRef();
  }
  scoped_refptr(const scoped_refptr& r) : scoped_refptr(r.ptr_) {}
  scoped_refptr(scoped_refptr&& r) noexcept : ptr_(r.ptr_) { r.ptr_ = nullptr; }
  // From a pointer to a derived class, as a raw pointer converts.
  template <class U>
  scoped_refptr(const scoped_refptr<U>& r) : scoped_refptr(r.get()) {}  // NOLINT
  ~scoped_refptr() {
    if (ptr_) ptr_->Release();
  }

  scoped_refptr& operator=(T* p) {
    if (p) p->AddRef();
    T* old = ptr_;
    ptr_ = p;
    if (old) old->Release();
    return *this;
  }
  scoped_refptr& operator=(const scoped_refptr& r) { return *this = r.ptr_; }
  scoped_refptr& operator=(scoped_refptr&& r) noexcept {
    std::swap(ptr_, r.ptr_);
    return *this;
  }

  T* get() const { return ptr_; }
  operator T*() const { return ptr_; }  // NOLINT
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }

 private:
  T* ptr_;
};
