/*
 * Loads the report library from an absolute path, binds its five exports and starts it, then reads
 * the product version, the supply id and the bitmap that switches each report on or off. Init or
 * InitWithExports must come first: CollectMachineInfo needs started_ and the library's GetGuid,
 * and it builds the machine record once under send_lock_, which EnsureReady and Shutdown also
 * take. Shutdown stops and unloads the library, after which Init may load it again.
 */
#include "services/report/ReportMgr.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstring>

#include "Util/CoreLog.h"
#include "Util/ProgramFolder.h"
#include "Util/SuiteRegistry.h"
#include "Util/CriticalSectionLock.h"
#include "services/config/KTCommonConfig.h"
#include "services/identity/MachineId.h"

namespace {

const wchar_t kLibraryFileName[] = L"vesk.dll";
const wchar_t kBuiltInVersion[] = L"5.0.1416.204";
const wchar_t kInternetExplorerKey[] = L"SOFTWARE\\Microsoft\\Internet Explorer";
// The suite's version text is read into 520 bytes; a longer value cannot be read.
const size_t kMaxVersionChars = 520 / sizeof(wchar_t) - 1;

template <typename Fn>
Fn Bind(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

CReportMgr& CReportMgr::Instance() {
  // Never destroyed: a thread that reports late in the process's exit still finds its send lock.
  static CReportMgr* instance = new CReportMgr();
  return *instance;
}

CReportMgr::CReportMgr() : probe_(&SystemMachineProbe()) { InitializeCriticalSection(&send_lock_); }

CReportMgr::~CReportMgr() {
  // A library still loaded at exit is left to the process's end: unloading it from a static
  // destructor could run its code after its own state is gone.
  DeleteCriticalSection(&send_lock_);
}

BOOL CReportMgr::Init(const std::wstring& library_path) {
  if (started_) return TRUE;
  // When the program folder is not found the path is the bare file name, which is relative and
  // refused below; every path still ends in InitWithExports, which reads facts and switches and
  // answers TRUE.
  const std::wstring path = library_path.empty() ? RunningProgramFolder() + kLibraryFileName : library_path;
  ReportLibraryExports exports;
  if (path.empty() || PathIsRelativeW(path.c_str())) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"report library path %s is not absolute; no reports",
               path.c_str());
  } else if ((library_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) != nullptr) {
    exports.init = Bind<ReportInitFn>(library_, "Init");
    exports.create_client = Bind<CreateReportClientFn>(library_, "CreateIReportClient");
    exports.release_client = Bind<ReleaseReportClientFn>(library_, "ReleaseIReportClient");
    exports.get_guid = Bind<GetReportGuidFn>(library_, "GetGuid");
    exports.uninit = Bind<ReportUnInitFn>(library_, "UnInit");
    // A library missing any export is unloaded and the set cleared, so a partly bound library is
    // never started.
    if (!exports.complete()) {
      FreeLibrary(library_);
      library_ = nullptr;
      exports = ReportLibraryExports();
    }
  }
  return InitWithExports(exports);
}

BOOL CReportMgr::InitWithExports(const ReportLibraryExports& exports) {
  if (started_) return TRUE;
  // Incomplete exports leave started_ false, so no machine record is built, but facts and switches
  // are still read.
  if (exports.complete()) {
    exports_ = exports;
    exports_.init(1);
    started_ = true;
  }
  ReadProductFacts();
  ReadSwitches();
  return TRUE;
}

void CReportMgr::ReadProductFacts() {
  std::wstring version;
  if (!ReadHKLMString(kSuiteRegistryKey, L"Version", &version, true) || version.size() > kMaxVersionChars)
    version = kBuiltInVersion;
  product_version_ = ParseReportVersion(version);
  uint32_t supply_id = 0;
  size_t read = 0;
  // The supply id is kept only when exactly four bytes were read; otherwise it is 0.
  supply_id_ = ReadHKLMValue(kSuiteRegistryKey, L"SupplyID", reinterpret_cast<uint8_t*>(&supply_id),
                             sizeof supply_id, &read) && read == sizeof supply_id
                   ? supply_id
                   : 0;
}

void CReportMgr::ReadSwitches() {
  switches_.clear();
  KTConfigFile::CKTCommonConfig config;
  if (config.file() != nullptr) {
    uint32_t count = 0;
    DWORD read = 0;
    if (SUCCEEDED(config.file()->GetCommonCfgContext(L"KTCfgRPTCNT", &count, sizeof count, &read))) {
      // Eight report ids to a byte, rounded up: 20 ids take 3 bytes. Widening to 64 bits keeps
      // count + 7 from overflowing, and kMaxSwitchBytes caps the size.
      const size_t bytes = std::min<uint64_t>((static_cast<uint64_t>(count) + 7) / 8, kMaxSwitchBytes);
      std::vector<uint8_t> bitmap(bytes, 0xFF);
      // Bytes beyond a shorter stored bitmap stay on.
      if (bytes != 0 && SUCCEEDED(config.file()->GetCommonCfgContext(L"KTCfgRPTSwitches", bitmap.data(),
                                                                     static_cast<DWORD>(bitmap.size()), &read)))
        switches_ = std::move(bitmap);
    }
  }
  // No config file, a failed read or a count of 0 all leave the default bitmap with every report
  // on.
  if (switches_.empty()) switches_.assign(kDefaultSwitchBytes, 0xFF);
}

BOOL CReportMgr::IsSwitchOn(uint32_t id) const {
  // Ids below 5000 name no report. Their index would wrap to the top of the bitmap, which a
  // bitmap of the full 8192 bytes reaches.
  if (switches_.empty() || id < 5000) return FALSE;
  // Report 5233 gives index 233: byte 29, bit 1.
  const uint16_t index = static_cast<uint16_t>(id - 5000);
  const size_t byte = index >> 3;
  if (byte >= switches_.size()) return FALSE;
  return (switches_[byte] & (1u << (index & 7))) != 0;
}

BOOL CReportMgr::EnsureReady() {
  // ready_ is set even when CollectMachineInfo answers FALSE because nothing is started, so later
  // calls do not retry it here.
  CCriticalSectionLock lock(&send_lock_);
  if (!ready_) {
    CollectMachineInfo();
    ready_ = true;
  }
  return TRUE;
}

CReportMgr::SystemFacts CReportMgr::ReadSystemFacts() {
  SystemFacts facts;
  OSVERSIONINFOEXW extended = {};
  extended.dwOSVersionInfoSize = sizeof extended;
  OSVERSIONINFOW basic = {};
  basic.dwOSVersionInfoSize = sizeof basic;
  // The extended structure also gives the service pack; if it is refused the basic one is tried,
  // and if both fail the version fields stay 0.
  if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&extended))) {
    facts.os_major = static_cast<uint16_t>(extended.dwMajorVersion);
    facts.os_minor = static_cast<uint16_t>(extended.dwMinorVersion);
    facts.os_build = static_cast<uint16_t>(extended.dwBuildNumber);
    facts.service_pack_major = extended.wServicePackMajor;
  } else if (GetVersionExW(&basic)) {
    facts.os_major = static_cast<uint16_t>(basic.dwMajorVersion);
    facts.os_minor = static_cast<uint16_t>(basic.dwMinorVersion);
    facts.os_build = static_cast<uint16_t>(basic.dwBuildNumber);
  }
  SYSTEM_INFO system = {};
  using GetNativeSystemInfoFn = void(WINAPI*)(SYSTEM_INFO*);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  // Looked up at run time so a kernel32 without it falls back to GetSystemInfo; where present it
  // gives the machine's own architecture, not the one a 32-bit process is shown.
  const auto native = kernel32 ? Bind<GetNativeSystemInfoFn>(kernel32, "GetNativeSystemInfo") : nullptr;
  if (native) {
    native(&system);
  } else {
    GetSystemInfo(&system);
  }
  facts.processor_architecture = system.wProcessorArchitecture;
  facts.language = GetSystemDefaultLangID();
  return facts;
}

BOOL CReportMgr::CollectMachineInfo() {
  // Critical sections are re-entrant, so the call from EnsureReady, which already holds this lock,
  // does not deadlock.
  CCriticalSectionLock lock(&send_lock_);
  if (!started_ || machine_record_) return machine_record_ != nullptr;
  auto record = std::make_unique<ReportMachineRecord>();
  uint8_t guid[16] = {};
  if (!exports_.get_guid(guid)) memset(guid, 0, sizeof guid);
  record->guid_text = LowerHexText(guid, sizeof guid);
  record->supply_id = supply_id_;
  record->product_version = product_version_;
  record->account = account_;
  const SystemFacts facts = use_test_facts_ ? test_facts_ : ReadSystemFacts();
  record->os_major = facts.os_major;
  record->os_minor = facts.os_minor;
  record->os_build = facts.os_build;
  record->service_pack_major = facts.service_pack_major;
  record->processor_architecture = facts.processor_architecture;
  record->language = facts.language;
  std::wstring browser;
  record->browser_version = ReadHKLMString(kInternetExplorerKey, L"Version", &browser) ? ParseReportVersion(browser) : 0;
  char machine_id[33];
  if (GetMacMachineIDText(machine_id, *probe_)) record->machine_id_text = machine_id;
  // Formed and not stored: on a machine without a MAC address this makes the kept sequence id.
  char sequence_id[33];
  GetSeqIDTextA(sequence_id, *probe_);
  machine_record_ = std::move(record);
  return TRUE;
}

void CReportMgr::Unload() {
  if (library_ != nullptr) FreeLibrary(library_);
  library_ = nullptr;
  exports_ = ReportLibraryExports();
}

BOOL CReportMgr::Shutdown() {
  CCriticalSectionLock lock(&send_lock_);
  if (started_) {
    // UnInit is the library's own code, so it runs before FreeLibrary; clearing started_ lets a
    // later Init load the library again.
    exports_.uninit(1000);
    Unload();
    started_ = false;
  }
  machine_record_.reset();
  return TRUE;
}
