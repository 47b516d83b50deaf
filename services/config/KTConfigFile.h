#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "framework/TComUnknown.h"
#include "services/config/ConfigFileLock.h"

// The suite's shared configuration file "KTConfig.dat" in the suite's all-users data folder:
// settings that several of the suite's programs share, one enciphered stream per value in a
// tree of storages (CompoundDoc.h). Nothing is cached: each Get or Set opens the file under
// the cross-process lock (ConfigFileLock.h), does its work and closes it again, so values that
// other programs write are seen at once.
//
// Every stream is enciphered with the RC4-style buffer cipher under the key of the setting
// "ConfigFileKey" (the suite's built-in key by default). The cipher only keeps the values from
// being read at a glance: never store a secret in this file.
//
// An object is used by one thread at a time (the program's objects live on the GUI thread).
namespace KTConfigFile {

// One entry of the vulnerability-repair list (the suite's other product's records).
struct VulRepairEntry {
  uint32_t ExitCode;
  uint32_t Version;
  SYSTEMTIME Time;
  uint32_t bCancleMask;
  wchar_t Name[64];  // the entry's storage name, cut to fit and always terminated
};
static_assert(sizeof(VulRepairEntry) == 156, "the suite's vulnerability-repair entry is 156 bytes");

constexpr DWORD kMaxVulRepairEntries = 512;

// Storage paths of the operations with a fixed place.
extern const wchar_t kCommonCfgStoragePath[];       // "Fennick\Fennick\ComCfg"
extern const wchar_t kVirusConfigStoragePath[];     // "Fennick\Fennick\Virus"
extern const wchar_t kRtpConfigStoragePath[];       // "Fennick\VeskRtp\Hips"
extern const wchar_t kPurgeTraceStoragePath[];      // "Fennick\Fennick\PurgeTrace\Config"
extern const wchar_t kLastPurgeTimeStoragePath[];   // "Fennick\Fennick\PurgeTrace\LastPurgeTime"
extern const wchar_t kNetFluxStoragePath[];         // "Fennick\Fennick\NetFlux"
extern const wchar_t kVulRepairStoragePath[];       // "Fennick\VulRepair\"

// The object's interface; its slots follow the framework's base (AddRef, Release, Init, Uninit),
// which makes it object id 8 of the core object table. Results are HRESULTs: E_FAIL before Init
// and for missing arguments, TYPE_E_BUFFERTOOSMALL (with the stream's size in the out count)
// when a value is larger than the buffer, else the structured-storage calls' results.
//
// Get*(name, buffer, buffer_size, bytes_read): reads and deciphers one value.
// Set*(name, data, size, bytes_written): enciphers and writes one value (no data or size 0
// writes an empty value).
class IKTConfigFile : public TCOMIUnknown {
 public:
  // Uses `path` (at most 259 characters) as the file from now on. E_FAIL without a path; for
  // an existing file the answer of StgIsStorageFile (S_FALSE: not a compound file), else S_OK.
  virtual HRESULT SetFile(const wchar_t* path) = 0;
  virtual HRESULT GetVirusConfigContext(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read) = 0;
  virtual HRESULT SetVirusConfigContext(const wchar_t* name, const void* data, DWORD size, DWORD* bytes_written) = 0;
  virtual HRESULT GetConfigContext(const wchar_t* name, const wchar_t* storage_path, void* buffer, DWORD buffer_size,
                                   DWORD* bytes_read) = 0;
  virtual HRESULT SetConfigContext(const wchar_t* name, const wchar_t* storage_path, const void* data, DWORD size,
                                   DWORD* bytes_written) = 0;
  virtual HRESULT GetCommonCfgContext(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read) = 0;
  virtual HRESULT SetCommonCfgContext(const wchar_t* name, const void* data, DWORD size, DWORD* bytes_written) = 0;
  virtual HRESULT GetRtpConfigContext(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read) = 0;
  virtual HRESULT SetRtpConfigContext(const wchar_t* name, const void* data, DWORD size, DWORD* bytes_written) = 0;
  virtual HRESULT GetPurgeTraceConfig(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read) = 0;
  virtual HRESULT SetPurgeTraceConfig(const wchar_t* name, const void* data, DWORD size, DWORD* bytes_written) = 0;
  virtual HRESULT GetLastPurgeTime(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read) = 0;
  virtual HRESULT SetLastPurgeTime(const wchar_t* name, const void* data, DWORD size, DWORD* bytes_written) = 0;
  virtual HRESULT GetNetFluxConfig(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read) = 0;
  virtual HRESULT SetNetFluxConfig(const wchar_t* name, const void* data, DWORD size, DWORD* bytes_written) = 0;
  // Hands out a new array of kMaxVulRepairEntries zeroed entries (also when the walk fails; free
  // it with FreeVulRepairList) and fills the first `count` from the file's "Fennick\VulRepair\"
  // storage. S_FALSE when the list ended before the cap, S_OK at the cap, else the first error.
  virtual HRESULT GetVulRepairList(VulRepairEntry** entries, DWORD* count) = 0;

 protected:
  ~IKTConfigFile() = default;
};

// Frees an array handed out by GetVulRepairList (null is fine).
void FreeVulRepairList(VulRepairEntry* entries);

// How one public operation reads or writes (KTConfigFile.cpp).
struct ConfigOperation;

class CKTConfigFile final : public IKTConfigFile {
 public:
  // A new object with one reference, not initialised (call Init). E_OUTOFMEMORY when it cannot
  // be allocated.
  static HRESULT CreateInstance(IKTConfigFile** out);

  ULONG AddRef() override;
  // The last release closes the lock and frees the object.
  ULONG Release() override;
  // Creates the cross-process lock and points the object at the suite's file. E_FAIL when the
  // lock fails for another reason than its name or rights, or when the suite's data folder
  // cannot be had. The argument is not used.
  HRESULT Init(void* reserved) override;
  HRESULT Uninit() override { return S_OK; }
  HRESULT SetFile(const wchar_t* path) override;

  HRESULT GetVirusConfigContext(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read) override;
  HRESULT SetVirusConfigContext(const wchar_t* name, const void* data, DWORD size, DWORD* bytes_written) override;
  HRESULT GetConfigContext(const wchar_t* name, const wchar_t* storage_path, void* buffer, DWORD buffer_size,
                           DWORD* bytes_read) override;
  HRESULT SetConfigContext(const wchar_t* name, const wchar_t* storage_path, const void* data, DWORD size,
                           DWORD* bytes_written) override;
  HRESULT GetCommonCfgContext(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read) override;
  HRESULT SetCommonCfgContext(const wchar_t* name, const void* data, DWORD size, DWORD* bytes_written) override;
  HRESULT GetRtpConfigContext(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read) override;
  HRESULT SetRtpConfigContext(const wchar_t* name, const void* data, DWORD size, DWORD* bytes_written) override;
  HRESULT GetPurgeTraceConfig(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read) override;
  HRESULT SetPurgeTraceConfig(const wchar_t* name, const void* data, DWORD size, DWORD* bytes_written) override;
  HRESULT GetLastPurgeTime(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read) override;
  HRESULT SetLastPurgeTime(const wchar_t* name, const void* data, DWORD size, DWORD* bytes_written) override;
  HRESULT GetNetFluxConfig(const wchar_t* name, void* buffer, DWORD buffer_size, DWORD* bytes_read) override;
  HRESULT SetNetFluxConfig(const wchar_t* name, const void* data, DWORD size, DWORD* bytes_written) override;
  HRESULT GetVulRepairList(VulRepairEntry** entries, DWORD* count) override;

  // The bounded wait for the cross-process lock (tests shorten it).
  void set_lock_timeout_ms(DWORD timeout_ms) { lock_.set_wait_timeout_ms(timeout_ms); }
  bool has_lock() const { return lock_.has_mutex(); }
  const wchar_t* file_path() const { return file_path_; }

 private:
  CKTConfigFile();
  ~CKTConfigFile() = default;

  HRESULT GetValue(const ConfigOperation& operation, const wchar_t* storage_path, const wchar_t* name, void* buffer,
                   DWORD buffer_size, DWORD* bytes_read);
  HRESULT SetValue(const ConfigOperation& operation, const wchar_t* storage_path, const wchar_t* name, const void* data,
                   DWORD size, DWORD* bytes_written);

  std::string key_;  // read from the settings once, at creation
  CConfigFileLock lock_;
  volatile LONG refs_ = 1;
  wchar_t file_path_[MAX_PATH] = {};
  bool initialized_ = false;
};

// The creator of object id 8 for the core object table (SetZRConfigFileCreator): a new
// CKTConfigFile with one reference, not initialised.
HRESULT CreateConfigFileObject(TCOMIUnknown** out);

// Test seam: Init points new objects at `path` instead of the suite's file; null restores the
// suite's file. Tests' main thread only, while no object is being initialised.
void SetConfigFilePathForTesting(const wchar_t* path);

}  // namespace KTConfigFile
