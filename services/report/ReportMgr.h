#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/identity/MachineProbe.h"
#include "services/report/ReportClient.h"
#include "services/report/ReportRecords.h"

// The process's report manager: loads and binds the suite's report library (ReportClient.h),
// gathers the product and machine facts that head every report, and holds the report switches
// that the suite keeps in its shared configuration file ("KTCfgRPTCNT", "KTCfgRPTSwitches").
// The packets themselves go out through ReportSend.h.
//
// Life: Init and Shutdown on the GUI thread (start-up and exit); reports from any thread. Every
// packet, the one-time machine facts (EnsureReady, CollectMachineInfo) and Shutdown run under
// the send lock, so two reports never interleave in the library and the library is never
// unloaded under a report.
class CReportMgr {
 public:
  // The process's manager, built on first use and destroyed at exit.
  static CReportMgr& Instance();

  CReportMgr();
  ~CReportMgr();
  CReportMgr(const CReportMgr&) = delete;
  CReportMgr& operator=(const CReportMgr&) = delete;

  // Loads the library at `library_path`, an absolute path (empty: "vesk.dll" in the running
  // program's folder; a relative path is refused, so the library never comes from the search
  // path), binds its five exports and calls its Init. Whether or not that works, reads the
  // product version and supply id from the registry and the switches from the shared
  // configuration file. Always TRUE; without the library every report is skipped.
  BOOL Init(const std::wstring& library_path);
  // The same with exports that are already bound (tests: a library inside the test program).
  BOOL InitWithExports(const ReportLibraryExports& exports);

  // Whether report `id` may be sent: bit ((id - 5000) mod 65536) of the switch bitmap; ids below
  // 5000 are always off.
  BOOL IsSwitchOn(uint32_t id) const;
  // Gathers the machine facts at the first call (CollectMachineInfo); TRUE.
  BOOL EnsureReady();
  // Builds the common record once, when the library is started; TRUE when a record exists.
  BOOL CollectMachineInfo();
  // Calls the library's UnInit, unloads it and drops the common record. TRUE.
  BOOL Shutdown();

  // For the senders (ReportSend.h), which hold the send lock while they use these.
  CRITICAL_SECTION* send_lock() { return &send_lock_; }
  bool started() const { return started_; }
  const ReportLibraryExports& exports() const { return exports_; }
  const ReportMachineRecord* machine_record() const { return machine_record_.get(); }

  uint64_t product_version() const { return product_version_; }
  uint32_t supply_id() const { return supply_id_; }
  // The bitmap's size in bytes (1 to kMaxSwitchBytes) and its bytes.
  const std::vector<uint8_t>& switches() const { return switches_; }

  // A count in "KTCfgRPTCNT" above this many bytes' worth of bits is capped: the value comes
  // from a file that other programs write.
  static constexpr size_t kMaxSwitchBytes = 8192;
  // Without stored switches, every report from 5000 to 5159 is on.
  static constexpr size_t kDefaultSwitchBytes = 20;

  // The operating-system facts of the common record.
  struct SystemFacts {
    uint16_t os_major = 0, os_minor = 0, os_build = 0, service_pack_major = 0;
    uint16_t processor_architecture = 0;
    uint16_t language = 0;
  };
  static SystemFacts ReadSystemFacts();

  // Test seams: the machine identity's probe and the system facts used by CollectMachineInfo.
  void SetMachineProbeForTesting(IMachineProbe* probe) { probe_ = probe; }
  void SetSystemFactsForTesting(const SystemFacts& facts) {
    test_facts_ = facts;
    use_test_facts_ = true;
  }

 private:
  void ReadProductFacts();
  void ReadSwitches();
  void Unload();

  uint64_t product_version_ = 0;
  uint64_t account_ = 0;
  uint32_t supply_id_ = 0;
  std::unique_ptr<ReportMachineRecord> machine_record_;
  bool started_ = false;
  CRITICAL_SECTION send_lock_;
  std::vector<uint8_t> switches_;
  bool ready_ = false;

  HMODULE library_ = nullptr;
  ReportLibraryExports exports_;
  IMachineProbe* probe_;
  SystemFacts test_facts_;
  bool use_test_facts_ = false;
};
