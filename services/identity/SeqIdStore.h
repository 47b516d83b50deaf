#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "services/identity/MachineProbe.h"

using MachineId16 = std::array<uint8_t, 16>;

// "Global.db": the 16 raw bytes of the sequence id of a machine without a readable MAC address,
// made once and kept. Its place is "<all users' application data>\Morvane\Desktop\Global.db";
// where that cannot be written, "<the user's application data>\Morvane\DeskUpdate\Global.db".
// A per-user file found while the all-users one is missing moves to the all-users place, and
// the id is then read from there: the machine's id never changes because of the move. One
// thread at a time.
class CSeqIdStore {
 public:
  explicit CSeqIdStore(IMachineProbe& probe = SystemMachineProbe()) : probe_(probe) {}

  // The stored id; false when no file holds at least 16 bytes.
  bool Read(MachineId16* id);
  // Writes the id to the all-users place, else to the user's; true when all 16 bytes landed.
  bool Write(const MachineId16& id);

  // The file of each place; its folders are created on the way. Empty when the place is unknown.
  std::wstring PrimaryPath();
  std::wstring SecondaryPath();

 private:
  IMachineProbe& probe_;
};
