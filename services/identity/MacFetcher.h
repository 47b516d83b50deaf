#pragma once

#include <array>
#include <cstdint>

#include "services/identity/MachineProbe.h"

using MacAddress = std::array<uint8_t, 6>;

// True when all six bytes are zero: such an address identifies nothing (every machine without
// a readable card would share it), so it never counts as found.
bool IsZeroMac(const MacAddress& mac);

// The MAC address of the machine's primary network adapter, by three methods that the sequence
// id tries in turn. Each leaves `mac` as it was and answers false when it finds no non-zero
// address. One thread at a time.
class CMacFetcher {
 public:
  explicit CMacFetcher(IMachineProbe& probe = SystemMachineProbe()) : probe_(probe) {}
  virtual ~CMacFetcher() = default;

  // The adapter table: the first adapter with a non-zero address, replaced by a later Ethernet
  // adapter (type 6) of a strictly better rank (AdapterRank.h).
  bool GetMacByAdapters(MacAddress* mac);
  // The first workstation transport whose address reads as six hexadecimal pairs and is not zero.
  bool GetMacByTransports(MacAddress* mac);
  // NetBIOS: the LANAs from the last to the first; the first non-zero adapter address.
  bool GetMacByNetBios(MacAddress* mac);

 private:
  IMachineProbe& probe_;
};
