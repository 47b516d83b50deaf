#pragma once

#include <windows.h>

#include <string>

#include "Util/RegistryValue.h"
#include "Util/SuiteRegistry.h"
#include "Util/testing/TestProgram.h"

// What a test needs to sign on with our own login control against the development server: the
// control registered as the sign-on component's installer would register it, and the suite's
// values that point our control and network-manager library at the server. Test thread.
namespace sso_testing {

// A value of the suite's machine key while it lives (the old value comes back afterwards): our
// control and network-manager library are libraries of their own, which read their settings
// from the machine's registry.
class ScopedSuiteValue {
 public:
  ScopedSuiteValue(const wchar_t* name, const std::wstring& value) : name_(name) {
    had_ = ReadRegistryString(HKEY_LOCAL_MACHINE, kSuiteRegistryKey, name, kSharedMachineView, &old_);
    ok_ = WriteRegistryString(HKEY_LOCAL_MACHINE, kSuiteRegistryKey, name, value, kSharedMachineView);
  }
  ~ScopedSuiteValue() {
    if (had_) {
      WriteRegistryString(HKEY_LOCAL_MACHINE, kSuiteRegistryKey, name_, old_, kSharedMachineView);
    } else {
      HKEY key = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSuiteRegistryKey, 0, KEY_SET_VALUE | kSharedMachineView, &key) ==
          ERROR_SUCCESS) {
        RegDeleteValueW(key, name_);
        RegCloseKey(key);
      }
    }
  }
  ScopedSuiteValue(const ScopedSuiteValue&) = delete;
  ScopedSuiteValue& operator=(const ScopedSuiteValue&) = delete;
  bool ok() const { return ok_; }

 private:
  const wchar_t* name_;
  bool had_ = false;
  bool ok_ = false;
  std::wstring old_;
};

// Registers our control (the KORVAControl.dll beside the test program) while it lives.
class ScopedControlRegistration {
 public:
  ScopedControlRegistration() {
    module_ = LoadLibraryW((TestProgramFolder() + L"\\KORVAControl.dll").c_str());
    if (!module_) return;
    ok_ = Call("DllRegisterServer") == S_OK;
  }
  ~ScopedControlRegistration() {
    if (!module_) return;
    Call("DllUnregisterServer");
    FreeLibrary(module_);
  }
  ScopedControlRegistration(const ScopedControlRegistration&) = delete;
  ScopedControlRegistration& operator=(const ScopedControlRegistration&) = delete;
  bool ok() const { return ok_; }

 private:
  HRESULT Call(const char* name) {
    using Fn = HRESULT(STDAPICALLTYPE*)();
    const auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    return fn ? fn() : E_FAIL;
  }
  HMODULE module_ = nullptr;
  bool ok_ = false;
};

}  // namespace sso_testing
