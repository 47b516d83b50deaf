/*
 * Test support for the transfer suites. ScopedEngineInstall points the suite's InstallDir registry
 * value at the test program's folder and registers the engine library found there, and on
 * destruction puts back the earlier value. ScopedTempFolder makes a uniquely named temporary
 * directory and empties and removes it afterwards. The file helpers read or write a whole file in
 * bounded pieces, and PatternBytes gives repeatable content whose SHA-1 the tests can compare.
 */
#include "transfer/testing/EngineInstall.h"

#include <windows.h>

#include <cstdint>

#include "transfer/TransferHelpers.h"
#include "Util/testing/TestProgram.h"

namespace DiskTransfer {
namespace testing {

namespace {
const wchar_t kSuiteKey[] = L"SOFTWARE\\Morvane\\Halvix";
}

// Each failure sets error_ and returns with ok_ still false; it needs write access under
// HKEY_LOCAL_MACHINE.
ScopedEngineInstall::ScopedEngineInstall() {
  std::wstring folder = TestProgramFolder();
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSuiteKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    error_ = "cannot open the suite's key";
    return;
  }
  wchar_t old[512] = {};
  // One wchar_t is held back so the zeroed buffer keeps a terminator even if the stored value
  // fills the rest.
  DWORD bytes = sizeof(old) - sizeof(wchar_t), type = 0;
  if (RegQueryValueExW(key, L"InstallDir", nullptr, &type, reinterpret_cast<BYTE*>(old), &bytes) == ERROR_SUCCESS &&
      type == REG_SZ) {
    hadValue_ = true;
    oldValue_ = old;
  }
  // The byte count includes the terminator, e.g. a 10-character folder gives 22 bytes.
  LONG rc = RegSetValueExW(key, L"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                           static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  ResetInstallDirCache();
  if (rc != ERROR_SUCCESS) {
    error_ = "cannot write InstallDir";
    return;
  }
  // The library is loaded only to call its registration entry and is freed right after.
  HMODULE engine = LoadLibraryW((folder + L"\\WNDOVActiveX.dll").c_str());
  if (!engine) {
    error_ = "WNDOVActiveX.dll does not load";
    return;
  }
  typedef HRESULT(STDAPICALLTYPE * RegisterFn)();
  auto reg = reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(engine, "DllRegisterServer")));
  HRESULT hr = reg ? reg() : E_FAIL;
  FreeLibrary(engine);
  if (FAILED(hr)) {
    error_ = "DllRegisterServer failed";
    return;
  }
  ok_ = true;
}

// Puts back the earlier value, or deletes the written one if there was none before.
ScopedEngineInstall::~ScopedEngineInstall() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSuiteKey, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
    if (hadValue_) {
      RegSetValueExW(key, L"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(oldValue_.c_str()),
                     static_cast<DWORD>((oldValue_.size() + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key, L"InstallDir");
    }
    RegCloseKey(key);
  }
  ResetInstallDirCache();
}

ScopedTempFolder::ScopedTempFolder() {
  wchar_t base[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, base);
  // Shared by all instances; with the process id it keeps names apart, and the loop takes the next
  // number whenever creation fails.
  static volatile LONG counter = 0;
  for (;;) {
    path_ = std::wstring(base) + L"lumo-transfer-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(InterlockedIncrement(&counter));
    if (CreateDirectoryW(path_.c_str(), nullptr)) break;
  }
}

// Only files directly in the folder are deleted; a subfolder left inside keeps RemoveDirectoryW
// from succeeding.
ScopedTempFolder::~ScopedTempFolder() {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((path_ + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name != L"." && name != L"..") DeleteFileW((path_ + L"\\" + name).c_str());
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(path_.c_str());
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  size_t at = 0;
  bool ok = true;
  while (ok && at < bytes.size()) {
    // Pieces of at most 16 MiB keep each count within a DWORD, e.g. 40 MiB goes out as 16, 16 and
    // 8.
    DWORD chunk = bytes.size() - at > (1u << 24) ? (1u << 24) : static_cast<DWORD>(bytes.size() - at);
    DWORD written = 0;
    ok = WriteFile(f, bytes.data() + at, chunk, &written, nullptr) && written == chunk;
    at += chunk;
  }
  CloseHandle(f);
  return ok;
}

bool ReadFileBytes(const std::wstring& path, std::string* bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  GetFileSizeEx(f, &size);
  bytes->assign(static_cast<size_t>(size.QuadPart), '\0');
  size_t at = 0;
  bool ok = true;
  while (ok && at < bytes->size()) {
    DWORD chunk = bytes->size() - at > (1u << 24) ? (1u << 24) : static_cast<DWORD>(bytes->size() - at);
    DWORD got = 0;
    // A short read fails the whole call.
    ok = ReadFile(f, &(*bytes)[at], chunk, &got, nullptr) && got == chunk;
    at += chunk;
  }
  CloseHandle(f);
  return ok;
}

std::string PatternBytes(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  // A xorshift sequence: the same size and seed always give the same bytes, and seed 0 still
  // starts from 1.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // Each byte is the low byte of the state after one step.
    out[i] = static_cast<char>(x);
  }
  return out;
}

}  // namespace testing
}  // namespace DiskTransfer
