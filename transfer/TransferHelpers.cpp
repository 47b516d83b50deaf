#include "transfer/TransferHelpers.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Util/CodePage.h"
#include "Util/RegistryValue.h"
#include "Util/SystemChecks.h"

namespace DiskTransfer {

std::string PathToAnsi(const std::wstring& path) {
  const std::string ansi = WideToMultiByte(path, CP_ACP);
  if (MultiByteToWide(ansi, CP_ACP) == path) return ansi;
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return ansi;
  const std::wstring folder = path.substr(0, slash);
  std::wstring shortFolder(MAX_PATH, L'\0');
  const DWORD n = GetShortPathNameW(folder.c_str(), &shortFolder[0], MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return ansi;
  shortFolder.resize(n);
  const std::wstring candidate = shortFolder + path.substr(slash);
  const std::string shortAnsi = WideToMultiByte(candidate, CP_ACP);
  return MultiByteToWide(shortAnsi, CP_ACP) == candidate ? shortAnsi : ansi;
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
}  // namespace

std::wstring ReadInstallDir() {
  std::lock_guard<std::mutex> hold(g_installDirLock);
  if (g_installDirRead) return g_installDir;
  // The value is read into 512 bytes: a longer one is no folder of the suite's.
  std::wstring dir;
  if (!ReadRegistryString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Morvane\\Halvix", L"InstallDir",
                          IsWow64() ? KEY_WOW64_32KEY : 0, &dir, true) ||
      dir.size() > 256) {
    return std::wstring();
  }
  g_installDir = dir;
  g_installDirRead = true;
  return g_installDir;
}

void ResetInstallDirCache() {
  std::lock_guard<std::mutex> hold(g_installDirLock);
  g_installDirRead = false;
  g_installDir.clear();
}

}  // namespace DiskTransfer
