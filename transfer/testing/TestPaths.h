#pragma once

#include <windows.h>

#include <string>

namespace DiskTransfer {
namespace testing {

// The folder of the running test program, where the build puts LumoTransfer and the engines.
inline std::wstring TestBinaryFolder() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring full(path, n);
  size_t slash = full.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : full.substr(0, slash);
}

}  // namespace testing
}  // namespace DiskTransfer
