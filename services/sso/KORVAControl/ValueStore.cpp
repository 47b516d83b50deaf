/*
 * Implements the value stores and picks the one the control uses. CControlValueStore sends each
 * name either to the shared configuration file or to one file per name in the user's folder.
 * ControlValueStore hands out that router, built once, unless a test has set an override. Each
 * store locks its own mutex; the router adds no lock.
 */
#include "services/sso/KORVAControl/ValueStore.h"

#include <shlobj.h>

#include <atomic>

#include "services/config/KTCommonConfig.h"
#include "services/sso/KORVAControl/MachineLogins.h"

namespace korva {
namespace {

std::atomic<IValueStore*> g_override{nullptr};

}  // namespace

bool CMemoryValueStore::Read(const std::wstring& name, std::vector<uint8_t>* bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto it = values_.find(name);
  if (it == values_.end()) return false;
  *bytes = it->second;
  return true;
}

bool CMemoryValueStore::Write(const std::wstring& name, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  values_[name] = bytes;
  return true;
}

CCommonConfigValueStore::CCommonConfigValueStore() : config_(new KTConfigFile::CKTCommonConfig()) {}

CCommonConfigValueStore::~CCommonConfigValueStore() = default;

bool CCommonConfigValueStore::Read(const std::wstring& name, std::vector<uint8_t>* bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  DWORD size = 0;
  // The first call only asks for the size; a missing value and a size of 0 both count as missing.
  if (!config_->Get(name.c_str(), nullptr, 0, &size) || size == 0) return false;
  std::vector<uint8_t> value(size);
  DWORD read = 0;
  // A short read fails, and the caller's bytes change only on success.
  if (!config_->Get(name.c_str(), value.data(), size, &read) || read != size) return false;
  bytes->swap(value);
  return true;
}

bool CCommonConfigValueStore::Write(const std::wstring& name, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  return config_->Set(name.c_str(), bytes.data(), static_cast<DWORD>(bytes.size())) != FALSE;
}

namespace {

bool IsPlainName(const std::wstring& name) {
  // Up to 64 letters, digits or '_', so a name carries no separator, dot or drive and the path
  // stays inside the folder.
  if (name.empty() || name.size() > 64) return false;
  for (wchar_t c : name) {
    const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

std::wstring CUserFolderValueStore::UserFolder() {
  wchar_t local[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local)) || !local[0]) {
    return std::wstring();
  }
  return std::wstring(local) + L"\\Lumo\\LoginControl";
}

bool CUserFolderValueStore::Read(const std::wstring& name, std::vector<uint8_t>* bytes) {
  if (folder_.empty() || !IsPlainName(name)) return false;
  std::lock_guard<std::mutex> hold(lock_);
  HANDLE file = CreateFileW((folder_ + L"\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  // Empty files and files above 16 MiB (16,777,216 bytes) are refused, so a value written empty
  // later reads as missing.
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= 16 * 1024 * 1024;
  std::vector<uint8_t> value(ok ? static_cast<size_t>(size.QuadPart) : 0);
  DWORD read = 0;
  ok = ok && ReadFile(file, value.data(), static_cast<DWORD>(value.size()), &read, nullptr) && read == value.size();
  CloseHandle(file);
  if (ok) bytes->swap(value);
  return ok;
}

bool CUserFolderValueStore::Write(const std::wstring& name, const std::vector<uint8_t>& bytes) {
  if (folder_.empty() || !IsPlainName(name)) return false;
  std::lock_guard<std::mutex> hold(lock_);
  if (SHCreateDirectoryExW(nullptr, folder_.c_str(), nullptr) != ERROR_SUCCESS && GetLastError() != ERROR_ALREADY_EXISTS &&
      GetFileAttributesW(folder_.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return false;
  }
  const std::wstring path = folder_ + L"\\" + name;
  // The bytes go to "<name>.new" and replace the value only through the rename, so a reader sees
  // the old value or the new one whole; any failure removes the temporary file and keeps the old
  // value.
  const std::wstring temporary = path + L".new";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = bytes.empty() ||
            (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size());
  // Flushed before the rename so the renamed file holds its bytes on disk; a failed flush fails
  // the write.
  ok = FlushFileBuffers(file) && ok;
  CloseHandle(file);
  ok = ok && MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(temporary.c_str());
  return ok;
}

IValueStore* CControlValueStore::StoreOf(const std::wstring& name) const {
  // Only the quick-login record is shared; every other name goes to the user's folder.
  return name == kQuickLoginValueName ? shared_ : user_;
}

bool CControlValueStore::Read(const std::wstring& name, std::vector<uint8_t>* bytes) {
  return StoreOf(name)->Read(name, bytes);
}

bool CControlValueStore::Write(const std::wstring& name, const std::vector<uint8_t>& bytes) {
  return StoreOf(name)->Write(name, bytes);
}

IValueStore* ControlValueStore() {
  if (IValueStore* store = g_override.load()) return store;
  // Built once on the first call, as function-local statics are; the two stores are declared first
  // so they outlive the router that points at them.
  static CCommonConfigValueStore shared_file;
  static CUserFolderValueStore user_folder(CUserFolderValueStore::UserFolder());
  static CControlValueStore control(&user_folder, &shared_file);
  return &control;
}

// Returns the previous override so a test can restore it; null goes back to the real stores.
IValueStore* SetControlValueStoreForTesting(IValueStore* store) { return g_override.exchange(store); }

}  // namespace korva
