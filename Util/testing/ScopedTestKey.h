#pragma once

#include <windows.h>

#include <atomic>
#include <string>

// A fresh, empty key under HKEY_CURRENT_USER\Software\LumoTest for one test, deleted with
// everything below it. Tests of code that writes under a root key (registration, stored
// settings) hand it this key instead of a machine-wide one. Test thread.
class ScopedTestKey {
 public:
  ScopedTestKey() {
    static std::atomic<unsigned> counter{0};
    path_ = L"Software\\LumoTest\\Key-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
  }
  ~ScopedTestKey() {
    if (key_) RegCloseKey(key_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }
  ScopedTestKey(const ScopedTestKey&) = delete;
  ScopedTestKey& operator=(const ScopedTestKey&) = delete;

  HKEY get() const { return key_; }

 private:
  std::wstring path_;
  HKEY key_ = nullptr;
};
