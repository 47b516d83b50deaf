#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The record file of our stand-in report library: every packet that a report client commits is
// appended as one record, so tests and developers can see exactly what the program handed
// over. All numbers little-endian:
//
//   "VESK", u32 bytes of the rest of the record,
//   u16 host length, host (narrow), u32 port,
//   u32 call count, then per call: u8 kind, u32 length, the bytes.
//
// Calls are kept in the order the client received them (Commit is not listed: it ends the
// record).

enum class VeskCallKind : uint8_t { kSetHeader = 1, kAddCommonPart = 2, kAddDataPart = 3 };

struct VeskCall {
  VeskCallKind kind;
  std::vector<uint8_t> bytes;
};

struct VeskPacket {
  std::string host;
  uint32_t port = 0;
  std::vector<VeskCall> calls;
};

// One record's bytes.
std::vector<uint8_t> EncodeVeskPacket(const VeskPacket& packet);

// Every record of the file; false when the file cannot be read or a record is malformed (the
// records before it are kept).
bool ReadVeskRecordFile(const std::wstring& path, std::vector<VeskPacket>* packets);
