#pragma once

#include <objbase.h>

// Enters COM on the constructing thread (CoInitializeEx with the given model) and leaves it on
// destruction when the entry counted (S_OK or S_FALSE). A thread already in the other apartment
// kind stays there (RPC_E_CHANGED_MODE) and is not left. Construct and destroy on one thread;
// header only, so the DLLs that do not link the base library can use it too.
class ScopedComApartment {
 public:
  explicit ScopedComApartment(DWORD model = COINIT_MULTITHREADED)
      : entered_(SUCCEEDED(CoInitializeEx(nullptr, model))) {}
  ~ScopedComApartment() {
    if (entered_) CoUninitialize();
  }
  ScopedComApartment(const ScopedComApartment&) = delete;
  ScopedComApartment& operator=(const ScopedComApartment&) = delete;

  bool entered() const { return entered_; }

 private:
  const bool entered_;
};
