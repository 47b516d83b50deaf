#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// What machine identity asks of the hardware and the system, behind one seam so that the
// selection rules can be tested with a scripted machine. SystemMachineProbe() makes the real
// calls (under Wine most of them find nothing useful). Any thread; the system probe keeps no
// state.

// One row of the system's adapter table (GetAdaptersInfo).
struct AdapterRow {
  std::string name;         // the adapter's GUID text, "{...}"
  std::string description;  // in the ANSI code page
  std::array<uint8_t, 8> address = {};
  uint32_t address_length = 0;  // bytes of `address` in use (at most 8)
  uint32_t type = 0;            // 6 = Ethernet
  size_t ip_address_count = 1;  // the table always lists at least one (possibly empty) address
};

// A NetBIOS adapter (LANA) that answered the status query: the first six bytes of its status.
struct LanaAnswer {
  uint8_t lana = 0;
  std::array<uint8_t, 6> mac = {};
};

class IMachineProbe {
 public:
  virtual ~IMachineProbe() = default;

  // The adapter table, in the system's order. False when it cannot be read.
  virtual bool ReadAdapterTable(std::vector<AdapterRow>* rows) = 0;
  // The preference rank (0 best .. 3) of an adapter: ClassifyAdapter (AdapterRank.h).
  virtual int RankAdapter(const std::string& adapter_name) = 0;
  // The workstation transports' addresses (NetWkstaTransportEnum, level 0). False when the
  // enumeration fails.
  virtual bool ReadTransportAddresses(std::vector<std::wstring>* addresses) = 0;
  // The LANAs that answered NCBRESET and NCBASTAT "*", in the order NCBENUM lists them.
  virtual std::vector<LanaAnswer> QueryNetBiosAdapters() = 0;
  // The standard output of "<system folder>\ipconfig.exe /all" (raw bytes, ANSI code page).
  // False when it cannot be run; a run that does not end in time is ended and fails.
  virtual bool RunIpconfigAll(std::string* output) = 0;

  // Disk queries: the system is of the NT family; open a device path (INVALID_HANDLE_VALUE on
  // failure), send it one control code, close it.
  virtual bool IsWindowsNT() = 0;
  virtual HANDLE OpenDevice(const std::wstring& path, DWORD access, DWORD share) = 0;
  virtual bool DeviceControl(HANDLE device, DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
                             DWORD* returned) = 0;
  virtual void CloseDevice(HANDLE device) = 0;

  // A new random GUID (CoCreateGuid, COM initialised around it). False when none can be made.
  virtual bool NewGuid(GUID* guid) = 0;
  // The all-users (CSIDL_COMMON_APPDATA) or the user's (CSIDL_APPDATA) application-data
  // folder, without a trailing backslash; empty when unknown.
  virtual std::wstring AppDataFolder(bool all_users) = 0;
};

// The real machine. A process-wide object, never destroyed.
IMachineProbe& SystemMachineProbe();
