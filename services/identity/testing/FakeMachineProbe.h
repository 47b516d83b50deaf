/*
 * Stands in for the machine in tests: public fields script each answer, and the device calls
 * record what they were asked. A handle from OpenDevice is the address of an entry in devices,
 * which DeviceControl casts back, so a device must stay in the map while its handle is in use.
 */
#pragma once

#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "services/identity/MachineProbe.h"

// Test double of the machine: every answer is scripted, every device request recorded. One
// thread.
class FakeMachineProbe : public IMachineProbe {
 public:
  // A device the fake knows: the answer to each control code (missing: the call fails), and
  // the requests it received.
  struct Device {
    std::map<DWORD, std::vector<uint8_t>> answers;
    struct Request {
      DWORD code;
      std::vector<uint8_t> input;
    };
    std::vector<Request> requests;
    DWORD opened_access = 0;
    DWORD opened_share = 0;
  };

  bool adapter_table_readable = true;
  std::vector<AdapterRow> adapters;
  std::map<std::string, int> ranks;  // missing: 3
  bool transports_readable = true;
  std::vector<std::wstring> transports;
  std::vector<LanaAnswer> lanas;
  bool ipconfig_runs = false;
  std::string ipconfig_output;
  bool windows_nt = true;
  std::map<std::wstring, Device> devices;
  std::vector<std::wstring> opened_paths;
  bool guid_available = true;
  // Each NewGuid call hands out this same value and counts the call in guids_made.
  GUID next_guid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  int guids_made = 0;
  std::wstring all_users_folder;
  std::wstring user_folder;

  // Builds a row whose address is the given bytes; they must fit in row.address, and
  // ip_address_count keeps its default.
  static AdapterRow Adapter(const std::string& name, std::vector<uint8_t> address, uint32_t type = 6,
                            const std::string& description = "Network card") {
    AdapterRow row;
    row.name = name;
    row.description = description;
    row.address_length = static_cast<uint32_t>(address.size());
    memcpy(row.address.data(), address.data(), address.size());
    row.type = type;
    return row;
  }

  bool ReadAdapterTable(std::vector<AdapterRow>* rows) override {
    if (!adapter_table_readable) return false;
    *rows = adapters;
    return true;
  }
  int RankAdapter(const std::string& adapter_name) override {
    const auto it = ranks.find(adapter_name);
    return it == ranks.end() ? 3 : it->second;
  }
  bool ReadTransportAddresses(std::vector<std::wstring>* addresses) override {
    if (!transports_readable) return false;
    *addresses = transports;
    // Like the live probe, an empty list answers false.
    return !transports.empty();
  }
  std::vector<LanaAnswer> QueryNetBiosAdapters() override { return lanas; }
  bool RunIpconfigAll(std::string* output) override {
    if (!ipconfig_runs) return false;
    *output = ipconfig_output;
    return true;
  }
  bool IsWindowsNT() override { return windows_nt; }
  HANDLE OpenDevice(const std::wstring& path, DWORD access, DWORD share) override {
    opened_paths.push_back(path);
    const auto it = devices.find(path);
    // An unknown path fails as CreateFileW would, yet it is still recorded in opened_paths.
    if (it == devices.end()) return INVALID_HANDLE_VALUE;
    it->second.opened_access = access;
    it->second.opened_share = share;
    // Map nodes keep their address when other paths are added, so this handle stays valid until
    // its entry is erased.
    return reinterpret_cast<HANDLE>(&it->second);
  }
  bool DeviceControl(HANDLE device, DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
                     DWORD* returned) override {
    Device* fake = reinterpret_cast<Device*>(device);
    const uint8_t* input = static_cast<const uint8_t*>(in);
    // The request is recorded before the answer lookup, so codes without an answer still appear in
    // requests.
    fake->requests.push_back({code, std::vector<uint8_t>(input, input + in_size)});
    const auto it = fake->answers.find(code);
    if (it == fake->answers.end()) return false;
    // The answer is cut to the caller's buffer; an 8-byte answer into a 4-byte buffer copies 4
    // bytes and reports 4.
    const DWORD size = static_cast<DWORD>(it->second.size() < out_size ? it->second.size() : out_size);
    if (size) memcpy(out, it->second.data(), size);
    *returned = size;
    return true;
  }
  void CloseDevice(HANDLE) override {}
  bool NewGuid(GUID* guid) override {
    if (!guid_available) return false;
    *guid = next_guid;
    ++guids_made;
    return true;
  }
  std::wstring AppDataFolder(bool all_users) override { return all_users ? all_users_folder : user_folder; }
};
