#include "Util/SystemChecks.h"

#include <windows.h>

#include "Util/SystemLibrary.h"

bool IsWow64() {
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32");
  if (kernel32 == nullptr) return false;
  const auto is_wow64_process =
      reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(GetProcAddress(kernel32, "IsWow64Process")));
  BOOL wow64 = FALSE;
  if (is_wow64_process == nullptr || !is_wow64_process(GetCurrentProcess(), &wow64)) return false;
  return wow64 != FALSE;
}

namespace {

bool KernelExportsGetLocaleInfoEx() {
  const CSystemLibrary kernel32(L"kernel32.dll");
  return kernel32.Bind<FARPROC>("GetLocaleInfoEx") != nullptr;
}

}  // namespace

bool HasGetLocaleInfoEx() {
  static const bool has = KernelExportsGetLocaleInfoEx();
  return has;
}
