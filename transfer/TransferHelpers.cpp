#include "transfer/TransferHelpers.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace DiskTransfer {

std::string WideToAnsi(const std::wstring& text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring AnsiToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

void CopyToField(char* field, size_t size, const std::string& text) {
  if (size == 0) return;
  memset(field, 0, size);
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(field, text.data(), n);
}

std::string ReadField(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  return std::string(field, n);
}

void TransferTrace(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  int n = _vsnprintf(line, sizeof(line) - 2, format, args);
  va_end(args);
  if (n < 0 || n > static_cast<int>(sizeof(line)) - 2) n = static_cast<int>(sizeof(line)) - 2;
  line[n] = '\n';
  line[n + 1] = '\0';
  OutputDebugStringA(line);
}

namespace {
std::mutex g_installDirLock;
bool g_installDirRead = false;
std::wstring g_installDir;

bool IsWow64() {
  typedef BOOL(WINAPI * IsWow64ProcessFn)(HANDLE, PBOOL);
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  if (!kernel) return false;
  auto fn = reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
  BOOL wow = FALSE;
  return fn && fn(GetCurrentProcess(), &wow) && wow;
}
}  // namespace

std::wstring ReadInstallDir() {
  std::lock_guard<std::mutex> hold(g_installDirLock);
  if (g_installDirRead) return g_installDir;
  REGSAM access = KEY_QUERY_VALUE | (IsWow64() ? KEY_WOW64_32KEY : 0);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Morvane\\Halvix", 0, access, &key) != ERROR_SUCCESS) {
    return std::wstring();
  }
  wchar_t buffer[256 + 1] = {};
  DWORD type = 0, bytes = 512;
  LONG rc = RegQueryValueExW(key, L"InstallDir", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::wstring();
  buffer[bytes / sizeof(wchar_t) < 256 ? bytes / sizeof(wchar_t) : 256] = L'\0';
  g_installDir = buffer;
  g_installDirRead = true;
  return g_installDir;
}

void ResetInstallDirCache() {
  std::lock_guard<std::mutex> hold(g_installDirLock);
  g_installDirRead = false;
  g_installDir.clear();
}

}  // namespace DiskTransfer
