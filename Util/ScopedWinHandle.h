#pragma once

#include <windows.h>

// Owners of a kernel handle and of a mapped view: each closes what it holds when it goes out of
// scope, so every early return of a file helper releases what it opened.

class ScopedKernelHandle {
 public:
  ScopedKernelHandle() = default;
  explicit ScopedKernelHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedKernelHandle() { Close(); }
  ScopedKernelHandle(const ScopedKernelHandle&) = delete;
  ScopedKernelHandle& operator=(const ScopedKernelHandle&) = delete;

  // CreateFileW reports failure as INVALID_HANDLE_VALUE, most other calls as null.
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  void Reset(HANDLE handle) {
    Close();
    handle_ = handle;
  }
  // False only when closing a held handle failed (a file's last writes may be lost then).
  bool Close() {
    const bool closed = !valid() || CloseHandle(handle_) != 0;
    handle_ = nullptr;
    return closed;
  }

 private:
  HANDLE handle_ = nullptr;
};

class ScopedMappedView {
 public:
  ScopedMappedView() = default;
  explicit ScopedMappedView(const void* view) : view_(view) {}
  ~ScopedMappedView() { Unmap(); }
  ScopedMappedView(const ScopedMappedView&) = delete;
  ScopedMappedView& operator=(const ScopedMappedView&) = delete;

  const void* get() const { return view_; }
  void Unmap() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
    view_ = nullptr;
  }

 private:
  const void* view_ = nullptr;
};

// Closes a FindFirstFileW handle.
class ScopedFindHandle {
 public:
  ScopedFindHandle() = default;
  explicit ScopedFindHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedFindHandle() { Close(); }
  ScopedFindHandle(const ScopedFindHandle&) = delete;
  ScopedFindHandle& operator=(const ScopedFindHandle&) = delete;

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  void Reset(HANDLE handle) {
    Close();
    handle_ = handle;
  }
  void Close() {
    if (valid()) FindClose(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Closes a registry key.
class ScopedRegKey {
 public:
  ScopedRegKey() = default;
  ~ScopedRegKey() { Close(); }
  ScopedRegKey(const ScopedRegKey&) = delete;
  ScopedRegKey& operator=(const ScopedRegKey&) = delete;

  HKEY* receive() {
    Close();
    return &key_;
  }
  HKEY get() const { return key_; }
  void Close() {
    if (key_ != nullptr) RegCloseKey(key_);
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};
