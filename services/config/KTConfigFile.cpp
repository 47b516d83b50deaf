/*
 * Implements the configuration-file object. Each Get or Set pairs a storage path with a value
 * name, takes the cross-process lock, and reads or writes one stream through the compound-file
 * helpers. A read is deciphered in place after it lands; a write enciphers a copy first, with the
 * key taken from settings at construction. Init must come first, because it creates the lock and
 * fixes the file path (the test override or the common application-data folder). GetValue and
 * SetValue answer E_FAIL until Init succeeds. GetVulRepairList walks the entries below one storage
 * itself, reading four fixed-size fields of each.
 */
#include "services/config/KTConfigFile.h"

#include <cstring>
#include <new>
#include <vector>

#include "Util/CoreLog.h"
#include "Util/Rc4Cipher.h"
#include "Util/ScopedWinHandle.h"
#include "Util/Settings.h"
#include "Util/StringFormat.h"
#include "Util/SuiteFolders.h"
#include "services/config/CompoundDoc.h"

using Microsoft::WRL::ComPtr;

namespace KTConfigFile {

const wchar_t kCommonCfgStoragePath[] = L"Fennick\\Fennick\\ComCfg";
const wchar_t kVirusConfigStoragePath[] = L"Fennick\\Fennick\\Virus";
const wchar_t kRtpConfigStoragePath[] = L"Fennick\\VeskRtp\\Hips";
const wchar_t kPurgeTraceStoragePath[] = L"Fennick\\Fennick\\PurgeTrace\\Config";
const wchar_t kLastPurgeTimeStoragePath[] = L"Fennick\\Fennick\\PurgeTrace\\LastPurgeTime";
const wchar_t kNetFluxStoragePath[] = L"Fennick\\Fennick\\NetFlux";
// The trailing backslash is dropped when the path is split, so this names the same storages as
// without it.
const wchar_t kVulRepairStoragePath[] = L"Fennick\\VulRepair\\";

// Its name for the cipher's log line, and whether a read without bytes skips the decipher step
// (the virus values do).
struct ConfigOperation {
  const wchar_t* log_name;
  // True only for the virus read: a read with no buffer or of zero bytes then returns before the
  // cipher call.
  bool decipher_only_bytes_read;
};

namespace {

const wchar_t kConfigFileName[] = L"KTConfig.dat";

const ConfigOperation kVirusOperation = {L"CKTConfigFile::GetVirusConfigContext", true};
const ConfigOperation kVirusSetOperation = {L"CKTConfigFile::SetVirusConfigContext", false};
const ConfigOperation kConfigOperation = {L"CKTConfigFile::GetConfigContext", false};
const ConfigOperation kConfigSetOperation = {L"CKTConfigFile::SetConfigContext", false};
const ConfigOperation kCommonOperation = {L"CKTConfigFile::GetCommonCfgContext", false};
const ConfigOperation kCommonSetOperation = {L"CKTConfigFile::SetCommonCfgContext", false};
const ConfigOperation kRtpOperation = {L"CKTConfigFile::GetRtpConfigContext", false};
const ConfigOperation kRtpSetOperation = {L"CKTConfigFile::SetRtpConfigContext", false};

// Read only by Init, so the override must be set before Init to take effect.
bool g_test_path_set = false;
wchar_t g_test_path[MAX_PATH] = {};

// Copies at most MAX_PATH - 1 characters and terminates: a longer path is cut, as the suite does.
void CopyPath(wchar_t (&to)[MAX_PATH], const wchar_t* from) { utils::CopyWideTruncated(to, from, MAX_PATH); }

// Reads one fixed-size field of a vulnerability-repair entry and deciphers it in place.
HRESULT ReadEntryField(IStorage* entry, const wchar_t* stream, const std::string& key, void* field, DWORD size) {
  DWORD read = 0;
  const HRESULT hr = ReadStorageStream(entry, stream, field, size, &read);
  // A zero-byte read is not deciphered. The field's full size is the cipher's room and the bytes
  // read are its length.
  if (SUCCEEDED(hr) && read != 0) {
    DecryptBuffer(key.data(), static_cast<int>(key.size()), field, field, static_cast<int>(size),
                  static_cast<int>(read));
  }
  return hr;
}

}  // namespace

// Matches the new[] in GetVulRepairList.
void FreeVulRepairList(VulRepairEntry* entries) { delete[] entries; }

void SetConfigFilePathForTesting(const wchar_t* path) {
  g_test_path_set = path != nullptr;
  // A null path clears only the flag; the old text stays but is no longer used.
  if (path != nullptr) CopyPath(g_test_path, path);
}

HRESULT CKTConfigFile::CreateInstance(IKTConfigFile** out) {
  if (out == nullptr) return E_FAIL;
  *out = new (std::nothrow) CKTConfigFile();
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateConfigFileObject(TCOMIUnknown** out) {
  if (out == nullptr) return E_FAIL;
  IKTConfigFile* object = nullptr;
  const HRESULT hr = CKTConfigFile::CreateInstance(&object);
  *out = object;
  return hr;
}

CKTConfigFile::CKTConfigFile() : key_(settings::ConfigFileKey()) {}

ULONG CKTConfigFile::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG CKTConfigFile::Release() {
  const LONG remaining = InterlockedDecrement(&refs_);
  // The count from the decrement is returned, because the object may already be deleted.
  if (remaining == 0) delete this;
  return static_cast<ULONG>(remaining);
}

HRESULT CKTConfigFile::Init(void*) {
  // Create fails only for errors other than path or access; for those it gives S_OK with no mutex,
  // and the object works unlocked.
  if (FAILED(lock_.Create(settings::ConfigFileMutexName()))) return E_FAIL;
  if (g_test_path_set) {
    CopyPath(file_path_, g_test_path);
  } else {
    // Without the suite's folder there is no file of ours: a bare file name would land in
    // whatever the current folder is.
    std::wstring folder;
    if (!GetCommonAppDataDir(&folder)) return E_FAIL;
    CopyPath(file_path_, (folder + kConfigFileName).c_str());
  }
  // Set only after both the lock and the path are in place.
  initialized_ = true;
  return S_OK;
}

HRESULT CKTConfigFile::SetFile(const wchar_t* path) {
  if (path == nullptr) return E_FAIL;
  CopyPath(file_path_, path);
  // The open asks for no access and serves only to test whether the file exists. Any failure,
  // including a missing file, gives S_OK, since the first write creates the file. An existing file
  // gives S_OK when it is a compound file and S_FALSE otherwise.
  ScopedKernelHandle file(CreateFileW(file_path_, 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return S_OK;
  file.Close();
  return IsCompoundFile(file_path_);
}

HRESULT CKTConfigFile::GetValue(const ConfigOperation& operation, const wchar_t* storage_path, const wchar_t* name,
                                void* buffer, DWORD buffer_size, DWORD* bytes_read) {
  // Zeroed before anything else, so every failure, including an uninitialised object, leaves 0; a
  // too-small read then overwrites it with the stream's size.
  if (bytes_read != nullptr) *bytes_read = 0;
  // The lock is taken even before the initialised check; a lock with no mutex holds nothing.
  CConfigFileLock::Scoped lock(lock_);
  if (!initialized_) return E_FAIL;
  const HRESULT hr = ReadCompoundStream(file_path_, storage_path, name, buffer, buffer_size, bytes_read);
  if (FAILED(hr)) return hr;
  // Only the virus read stops here; other reads of an empty value still reach the cipher below,
  // whose error is only logged.
  if (operation.decipher_only_bytes_read && (buffer == nullptr || *bytes_read == 0)) return hr;
  // An empty value has nothing to decipher; the cipher says so and the read still stands.
  if (DecryptBuffer(key_.data(), static_cast<int>(key_.size()), buffer, buffer, static_cast<int>(buffer_size),
                    static_cast<int>(*bytes_read)) != kRc4Ok) {
    LogPrintfW(__FILE__, core_log::kLogModuleNetwork, L"%s:  DecryptBuffer ERROR\r\n", operation.log_name);
  }
  return hr;
}

HRESULT CKTConfigFile::SetValue(const ConfigOperation& operation, const wchar_t* storage_path, const wchar_t* name,
                                const void* data, DWORD size, DWORD* bytes_written) {
  // The caller's bytes stay untouched: the cipher works on a copy.
  std::vector<uint8_t> copy;
  // Null data or a size of 0 leaves the copy empty, and it is written as an empty value.
  if (data != nullptr && size != 0) {
    try {
      copy.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    } catch (const std::bad_alloc&) {
      // An allocation failure ends the call before the lock is taken.
      return E_FAIL;
    }
  }
  // The copy is made before the lock, so the allocation stays outside the locked span.
  CConfigFileLock::Scoped lock(lock_);
  if (!initialized_) return E_FAIL;
  // The copy is ciphered in place with its own size as both room and length; on failure the call
  // ends, so no unciphered bytes are written.
  if (!copy.empty() && EncryptBuffer(key_.data(), static_cast<int>(key_.size()), copy.data(), copy.data(),
                                     static_cast<int>(copy.size()), static_cast<int>(copy.size())) != kRc4Ok) {
    LogPrintfW(__FILE__, core_log::kLogModuleNetwork, L"%s:  EncryptBuffer ERROR\r\n", operation.log_name);
    return E_FAIL;
  }
  return WriteCompoundStream(file_path_, storage_path, name, copy.empty() ? nullptr : copy.data(),
                             static_cast<DWORD>(copy.size()), bytes_written);
}

HRESULT CKTConfigFile::GetVirusConfigContext(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read) {
  return GetValue(kVirusOperation, kVirusConfigStoragePath, name, buffer, buffer_size, bytes_read);
}
HRESULT CKTConfigFile::SetVirusConfigContext(const wchar_t* name, const void* data, DWORD size, DWORD* bytes_written) {
  return SetValue(kVirusSetOperation, kVirusConfigStoragePath, name, data, size, bytes_written);
}
HRESULT CKTConfigFile::GetConfigContext(const wchar_t* name, const wchar_t* storage_path, void* buffer,
                                        DWORD buffer_size, DWORD* bytes_read) {
  // The public signature puts the name before the storage path; GetValue takes them the other way
  // round.
  return GetValue(kConfigOperation, storage_path, name, buffer, buffer_size, bytes_read);
}
HRESULT CKTConfigFile::SetConfigContext(const wchar_t* name, const wchar_t* storage_path, const void* data,
                                        DWORD size, DWORD* bytes_written) {
  return SetValue(kConfigSetOperation, storage_path, name, data, size, bytes_written);
}
HRESULT CKTConfigFile::GetCommonCfgContext(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read) {
  return GetValue(kCommonOperation, kCommonCfgStoragePath, name, buffer, buffer_size, bytes_read);
}
HRESULT CKTConfigFile::SetCommonCfgContext(const wchar_t* name, const void* data, DWORD size, DWORD* bytes_written) {
  return SetValue(kCommonSetOperation, kCommonCfgStoragePath, name, data, size, bytes_written);
}
HRESULT CKTConfigFile::GetRtpConfigContext(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read) {
  return GetValue(kRtpOperation, kRtpConfigStoragePath, name, buffer, buffer_size, bytes_read);
}
HRESULT CKTConfigFile::SetRtpConfigContext(const wchar_t* name, const void* data, DWORD size, DWORD* bytes_written) {
  return SetValue(kRtpSetOperation, kRtpConfigStoragePath, name, data, size, bytes_written);
}
HRESULT CKTConfigFile::GetPurgeTraceConfig(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read) {
  // The purge-trace, last-purge-time and net-flux pairs go through GetConfigContext and
  // SetConfigContext, so their failures are logged under those names.
  return GetConfigContext(name, kPurgeTraceStoragePath, buffer, buffer_size, bytes_read);
}
HRESULT CKTConfigFile::SetPurgeTraceConfig(const wchar_t* name, const void* data, DWORD size, DWORD* bytes_written) {
  return SetConfigContext(name, kPurgeTraceStoragePath, data, size, bytes_written);
}
HRESULT CKTConfigFile::GetLastPurgeTime(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read) {
  return GetConfigContext(name, kLastPurgeTimeStoragePath, buffer, buffer_size, bytes_read);
}
HRESULT CKTConfigFile::SetLastPurgeTime(const wchar_t* name, const void* data, DWORD size, DWORD* bytes_written) {
  return SetConfigContext(name, kLastPurgeTimeStoragePath, data, size, bytes_written);
}
HRESULT CKTConfigFile::GetNetFluxConfig(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read) {
  return GetConfigContext(name, kNetFluxStoragePath, buffer, buffer_size, bytes_read);
}
HRESULT CKTConfigFile::SetNetFluxConfig(const wchar_t* name, const void* data, DWORD size, DWORD* bytes_written) {
  return SetConfigContext(name, kNetFluxStoragePath, data, size, bytes_written);
}

HRESULT CKTConfigFile::GetVulRepairList(VulRepairEntry** entries, DWORD* count) {
  if (entries == nullptr || count == nullptr) return E_FAIL;
  *count = 0;
  *entries = new (std::nothrow) VulRepairEntry[kMaxVulRepairEntries]();
  if (*entries == nullptr) return E_OUTOFMEMORY;
  VulRepairEntry* const list = *entries;

  // Unlike GetValue, this method does not check that Init succeeded.
  CConfigFileLock::Scoped lock(lock_);
  ComPtr<IStorage> root;
  // The file is opened read-only, so the walk never creates the file or its storages.
  HRESULT hr = OpenCompoundFile(file_path_, false, &root);
  if (FAILED(hr)) return hr;
  CStorageChain chain;
  hr = chain.Open(root.Get(), kVulRepairStoragePath, false);
  if (FAILED(hr)) return hr;
  ComPtr<IEnumSTATSTG> elements;
  hr = chain.innermost()->EnumElements(0, nullptr, 0, &elements);
  if (FAILED(hr)) return hr;

  // At kMaxVulRepairEntries the walk stops and any further elements are left unread; hr then holds
  // the last field read's success.
  while (*count < kMaxVulRepairEntries) {
    STATSTG element = {};
    hr = elements->Next(1, &element, nullptr);
    // The end of the list leaves S_FALSE in hr, so an empty storage returns S_FALSE with a count
    // of 0.
    if (hr != S_OK) break;  // S_FALSE: the end of the list
    std::wstring name = element.pwcsName != nullptr ? element.pwcsName : L"";
    // The name is copied before its memory is freed.
    CoTaskMemFree(element.pwcsName);
    // Streams directly under the storage are skipped and take no slot.
    if (element.type != STGTY_STORAGE) continue;

    VulRepairEntry& entry = list[*count];
    // A name longer than the field is cut and still terminated.
    utils::CopyWideTruncated(entry.Name, name.c_str(), ARRAYSIZE(entry.Name));
    ComPtr<IStorage> storage;
    hr = chain.innermost()->OpenStorage(name.c_str(), nullptr, kCompoundDocReadElementMode, nullptr, 0, &storage);
    if (FAILED(hr)) {
      ++*count;  // the entry keeps its name; the walk ends with the error
      break;
    }
    // The fields are read in this order, and the first failure stops the chain with its result in
    // hr. A missing stream fails; a stream larger than its field gives TYPE_E_BUFFERTOOSMALL.
    if (FAILED(hr = ReadEntryField(storage.Get(), L"ExitCode", key_, &entry.ExitCode, sizeof entry.ExitCode)) ||
        FAILED(hr = ReadEntryField(storage.Get(), L"bCancleMask", key_, &entry.bCancleMask, sizeof entry.bCancleMask)) ||
        FAILED(hr = ReadEntryField(storage.Get(), L"Version", key_, &entry.Version, sizeof entry.Version)) ||
        FAILED(hr = ReadEntryField(storage.Get(), L"Time", key_, &entry.Time, sizeof entry.Time))) {
      // The slot is reset and not counted, so the caller sees only complete entries.
      entry = VulRepairEntry();  // a half-read entry is not handed out
      break;
    }
    ++*count;
  }
  // The result is S_FALSE at the end of the list, S_OK when the walk stopped at the limit, or the
  // first error met.
  return hr;
}

}  // namespace KTConfigFile
