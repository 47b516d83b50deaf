#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "Util/Settings.h"

// Test helper: for its lifetime every settings getter reads two fresh, empty keys under
// HKEY_CURRENT_USER instead of the product and suite keys; the keys are deleted afterwards.
// Each object has its own keys, so test programs running side by side do not meet.
class ScopedTestSettings {
 public:
  ScopedTestSettings() {
    static std::atomic<unsigned> counter{0};
    base_ = L"Software\\LumoTest\\Settings-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter++);
    settings::RedirectForTesting(HKEY_CURRENT_USER, base_ + L"\\Product", base_ + L"\\Suite");
  }
  ~ScopedTestSettings() {
    settings::RedirectForTesting(nullptr, L"", L"");
    RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, base_.c_str());
  }
  ScopedTestSettings(const ScopedTestSettings&) = delete;
  ScopedTestSettings& operator=(const ScopedTestSettings&) = delete;

  bool SetDword(settings::Scope scope, const wchar_t* name, DWORD value) {
    return Set(scope, name, REG_DWORD, &value, sizeof value);
  }
  bool SetString(settings::Scope scope, const wchar_t* name, const std::wstring& value) {
    return Set(scope, name, REG_SZ, value.c_str(), (value.size() + 1) * sizeof(wchar_t));
  }
  bool SetBinary(settings::Scope scope, const wchar_t* name, const void* bytes, size_t size) {
    return Set(scope, name, REG_BINARY, bytes, size);
  }
  // Any type and bytes, for values that are malformed on purpose.
  bool Set(settings::Scope scope, const wchar_t* name, DWORD type, const void* bytes, size_t size) {
    const std::wstring path = base_ + (scope == settings::Scope::kProduct ? L"\\Product" : L"\\Suite");
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return false;
    const bool ok = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(bytes), static_cast<DWORD>(size)) ==
                    ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
  }

 private:
  std::wstring base_;
};
