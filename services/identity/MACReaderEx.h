#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "services/identity/MachineProbe.h"

// One adapter as the MAC-based machine id sees it (one entry per adapter and IP address).
struct MacAdapterEntry {
  std::array<uint8_t, 8> address = {};  // the adapter's address bytes, the rest zero
  std::wstring name;                    // at most 256 characters
  std::wstring description;             // at most 128 characters
  uint32_t type = 0;                    // as the adapter table gives it (6 = Ethernet)
};

// Reads the machine's network adapters for the MAC-based machine id: the adapter table, else
// NetBIOS, else the output of "ipconfig /all"; the first method that finds any adapter wins.
// Each list goes through FilterMacAdapters. One thread at a time.
class CMACReaderEx {
 public:
  explicit CMACReaderEx(IMachineProbe& probe = SystemMachineProbe()) : probe_(probe) {}
  virtual ~CMACReaderEx() = default;

  // True when some method found adapters.
  bool Load();
  const std::vector<MacAdapterEntry>& entries() const { return entries_; }

 private:
  IMachineProbe& probe_;
  std::vector<MacAdapterEntry> entries_;
};

// The filter of the MAC-based id: drops VMware and dial-up ("ppp/slip") adapters by their
// description, dial-up addresses that begin with "DEST" or 00 'S' 'E', all-zero addresses and
// addresses whose first six bytes hold "RAS". When nothing survives, the dropped entries stay,
// in reverse order. Then one pass swaps each neighbouring pair whose first address is the
// smaller (byte order), so the first entry is the greater of the first two.
void FilterMacAdapters(std::vector<MacAdapterEntry>* entries);

// The adapters in the text of "ipconfig /all": every line (lines end at '\r') that contains
// "Physical Address" gives an entry with the six hexadecimal groups after its colon, described by
// the text after the colon of the last line before it that contains "Description".
std::vector<MacAdapterEntry> ParseIpconfigOutput(const std::wstring& text);
