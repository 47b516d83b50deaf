/*
 * Gives one test a private copy of what a report manager reads. The constructor points the shared
 * configuration file into a temporary folder, points the machine registry at a per-process key
 * under HKEY_CURRENT_USER, fills a fake machine probe and system facts, and stores report
 * switches. The destructor undoes both redirections and deletes the key. Configure hands the probe
 * and facts to a manager, and the helpers write machine registry values and switch records for
 * tests that need other settings.
 */
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/SuiteRegistry.h"
#include "Util/testing/ScopedTempDir.h"
#include "Util/testing/ScopedTestSettings.h"
#include "services/config/KTCommonConfig.h"
#include "services/config/KTConfigFile.h"
#include "services/identity/testing/FakeMachineProbe.h"
#include "services/report/ReportMgr.h"

// What a report manager reads, made private to one test: its own shared configuration file
// (with the program's three reports switched on), machine registry, settings and machine (one
// network card, Windows 6.1.7601 SP1 on x64, language 0x0804). Main thread only.
class ReportTestEnvironment {
 public:
  ReportTestEnvironment() {
    KTConfigFile::SetConfigFilePathForTesting(dir_.Child(L"KTConfig.dat").c_str());
    // The process id in the key name keeps test programs running side by side from sharing one
    // key.
    registry_ = L"Software\\LumoTest\\ReportMachine-" + std::to_wstring(GetCurrentProcessId());
    SetMachineRegistryForTesting(HKEY_CURRENT_USER, registry_);
    probe_.adapters = {FakeMachineProbe::Adapter("{CARD}", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E})};
    facts_.os_major = 6;
    facts_.os_minor = 1;
    facts_.os_build = 7601;
    facts_.service_pack_major = 1;
    facts_.processor_architecture = 9;
    facts_.language = 0x0804;
    // The default switches (5000 to 5159) leave the program's reports off: switch them on.
    StoreSwitches(240, std::vector<uint8_t>(30, 0xFF));
  }
  ~ReportTestEnvironment() {
    KTConfigFile::SetConfigFilePathForTesting(nullptr);
    SetMachineRegistryForTesting(nullptr, L"");
    RegDeleteTreeW(HKEY_CURRENT_USER, registry_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, registry_.c_str());
  }
  ReportTestEnvironment(const ReportTestEnvironment&) = delete;
  ReportTestEnvironment& operator=(const ReportTestEnvironment&) = delete;

  // Points a manager at this machine.
  void Configure(CReportMgr* manager) {
    manager->SetMachineProbeForTesting(&probe_);
    manager->SetSystemFactsForTesting(facts_);
  }

  // A failed key creation ends only this helper, since ASSERT returns from the current function;
  // the result of the value write is not checked.
  void SetMachineValue(const std::wstring& subkey, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, (registry_ + L"\\" + subkey).c_str(), 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
  }
  void SetMachineString(const std::wstring& subkey, const wchar_t* name, const std::wstring& value,
                        DWORD type = REG_SZ) {
    // The size counts the terminating null: "abc" gives (3 + 1) * 2 = 8 bytes.
    SetMachineValue(subkey, name, type, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  void ClearMachineRegistry() { RegDeleteTreeW(HKEY_CURRENT_USER, registry_.c_str()); }
  // The constructor's call stores a count of 240 with 30 bytes of 0xFF, and 30 * 8 = 240 bits, so
  // every counted bit is set.
  void StoreSwitches(uint32_t count, const std::vector<uint8_t>& bitmap) {
    KTConfigFile::CKTCommonConfig config;
    ASSERT_TRUE(config.Set(L"KTCfgRPTCNT", &count, sizeof count));
    ASSERT_TRUE(config.Set(L"KTCfgRPTSwitches", bitmap.data(), static_cast<DWORD>(bitmap.size())));
  }
  void ClearSwitches() {
    KTConfigFile::CKTCommonConfig config;
    ASSERT_TRUE(config.Set(L"KTCfgRPTCNT", nullptr, 0));
    ASSERT_TRUE(config.Set(L"KTCfgRPTSwitches", nullptr, 0));
  }

  ScopedTempDir& dir() { return dir_; }
  FakeMachineProbe& probe() { return probe_; }

 private:
  ScopedTestSettings settings_;
  // dir_ outlives the destructor body, which resets the configuration path first, so the path
  // never names a deleted folder.
  ScopedTempDir dir_;
  std::wstring registry_;
  FakeMachineProbe probe_;
  CReportMgr::SystemFacts facts_;
};
