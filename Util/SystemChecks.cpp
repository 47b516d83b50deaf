#include "Util/SystemChecks.h"

#include <windows.h>

#include <string>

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
  wchar_t folder[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  HMODULE kernel32 = LoadLibraryW((std::wstring(folder, n) + L"\\kernel32.dll").c_str());
  if (kernel32 == nullptr) return false;
  const bool found = GetProcAddress(kernel32, "GetLocaleInfoEx") != nullptr;
  FreeLibrary(kernel32);
  return found;
}

}  // namespace

bool HasGetLocaleInfoEx() {
  static const bool has = KernelExportsGetLocaleInfoEx();
  return has;
}
