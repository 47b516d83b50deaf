#include "Util/SuiteRegistry.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "Util/RegistryValue.h"
#include "Util/SystemChecks.h"

const wchar_t kSuiteRegistryKey[] = L"SOFTWARE\\Morvane\\Halvix";

namespace {

HKEY g_machine_root = HKEY_LOCAL_MACHINE;
std::wstring g_machine_prefix;

std::mutex g_install_dir_lock;
bool g_install_dir_cached = false;
std::wstring g_install_dir;

std::wstring MachinePath(const std::wstring& subkey) {
  return g_machine_prefix.empty() ? subkey : g_machine_prefix + L"\\" + subkey;
}

}  // namespace

bool ReadHKLMValue(const std::wstring& subkey, const std::wstring& name, uint8_t* buffer, size_t buffer_bytes,
                   size_t* read_bytes, DWORD* type) {
  std::vector<uint8_t> data;
  if (buffer == nullptr || !ReadRegistryValue(g_machine_root, MachinePath(subkey), name, 0, &data, type)) {
    return false;
  }
  if (data.size() > buffer_bytes) return false;
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  if (read_bytes != nullptr) *read_bytes = data.size();
  return true;
}

bool ReadHKLMString(const std::wstring& subkey, const std::wstring& name, std::wstring* text, bool allow_expand) {
  return text != nullptr && ReadRegistryString(g_machine_root, MachinePath(subkey), name, 0, text, allow_expand);
}

bool GetProductVersionString(wchar_t* out, size_t capacity) {
  if (out == nullptr || capacity == 0) return false;
  out[0] = L'\0';
  std::wstring version;
  if (!ReadRegistryString(g_machine_root, MachinePath(kSuiteRegistryKey), L"Version", 0, &version)) return false;
  if (version.size() >= capacity) return false;
  std::memcpy(out, version.c_str(), (version.size() + 1) * sizeof(wchar_t));
  return true;
}

int BuildNumberOfVersion(const std::wstring& version) {
  const size_t first = version.find(L'.');
  if (first == std::wstring::npos) return 0;
  const size_t second = version.find(L'.', first + 1);
  if (second == std::wstring::npos) return 0;
  int number = 0;
  for (size_t i = second + 1; i < version.size() && version[i] >= L'0' && version[i] <= L'9'; ++i) {
    if (number > (0x7FFFFFFF - 9) / 10) return 0;  // not a build number anyone wrote
    number = number * 10 + int(version[i] - L'0');
  }
  return number;
}

int GetProductBuildNumber() {
  wchar_t version[MAX_PATH];
  if (!GetProductVersionString(version, MAX_PATH)) return 0;
  return BuildNumberOfVersion(version);
}

bool GetInstallDir(std::wstring* dir) {
  std::lock_guard<std::mutex> lock(g_install_dir_lock);
  if (!g_install_dir_cached) {
    std::wstring value;
    if (ReadRegistryString(g_machine_root, MachinePath(kSuiteRegistryKey), L"InstallDir", kSharedMachineView, &value) &&
        !value.empty()) {
      g_install_dir = value;
      g_install_dir_cached = true;
    }
  }
  if (dir != nullptr) *dir = g_install_dir_cached ? g_install_dir : std::wstring();
  return g_install_dir_cached;
}

void SetMachineRegistryForTesting(HKEY root, const std::wstring& prefix) {
  std::lock_guard<std::mutex> lock(g_install_dir_lock);
  g_machine_root = root != nullptr ? root : HKEY_LOCAL_MACHINE;
  g_machine_prefix = root != nullptr ? prefix : std::wstring();
  g_install_dir_cached = false;
  g_install_dir.clear();
}
