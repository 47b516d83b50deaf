/*
 * Serializes both header kinds field by field at fixed offsets, numbers big-endian and byte arrays
 * copied raw, so Read followed by Write reproduces the same HeaderSize bytes. GetNetLength reads
 * the same length bytes that Read would, so a packet can check a length before parsing.
 * CreateHeader picks the kind: 1 gives the 21-byte log header and any other value the 58-byte disk
 * header.
 */
#include "network/codec/PacketHeader.h"

#include <cstring>

namespace DiskNetWork {

namespace {

// Most significant byte first: 0x1234 is written as 12 34.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (56 - 8 * i));
}

// p[0] is promoted to int before the shift, so the high byte survives.
uint16_t Get16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

uint32_t Get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The first four bytes form the high half.
uint64_t Get64(const uint8_t* p) { return (uint64_t(Get32(p)) << 32) | Get32(p + 4); }

}  // namespace

// ---- VUDiskHeader ----

VUDiskHeader::VUDiskHeader()
    : protocol_version(1), client_version(0), client_type(0), reserved(0), sequence(0), account(0), account_key(),
      command(0), flag(1), client_flag(0), length(kSize), result(0), tail() {}

// A total smaller than the 58-byte header itself is ignored.
void VUDiskHeader::SetLength(uint32_t total) {
  if (total >= kSize) length = total;
}

// Offset 44 is where Write and Read keep the length field.
uint32_t VUDiskHeader::GetNetLength(const uint8_t* wire) const { return Get32(wire + 44); }

void VUDiskHeader::Write(uint8_t* wire) const {
  Put16(wire + 0, protocol_version);
  Put64(wire + 2, client_version);
  Put32(wire + 10, client_type);
  Put16(wire + 14, reserved);
  Put32(wire + 16, sequence);
  Put32(wire + 20, account);
  memcpy(wire + 24, account_key, 16);
  Put16(wire + 40, command);
  wire[42] = flag;
  wire[43] = client_flag;
  Put32(wire + 44, length);
  Put16(wire + 48, result);
  memcpy(wire + 50, tail, 8);
}

void VUDiskHeader::Read(const uint8_t* wire) {
  protocol_version = Get16(wire + 0);
  client_version = Get64(wire + 2);
  client_type = Get32(wire + 10);
  reserved = Get16(wire + 14);
  sequence = Get32(wire + 16);
  account = Get32(wire + 20);
  memcpy(account_key, wire + 24, 16);
  command = Get16(wire + 40);
  flag = wire[42];
  client_flag = wire[43];
  length = Get32(wire + 44);
  result = Get16(wire + 48);
  memcpy(tail, wire + 50, 8);
}

std::unique_ptr<HeaderBase> VUDiskHeader::Clone() const { return std::unique_ptr<HeaderBase>(new VUDiskHeader(*this)); }

// ---- VULogHeader ----

VULogHeader::VULogHeader()
    : kind(2), version(0x1000), short_length(0), reserved1(0), reserved2(0), reserved3(0), long_length(0),
      reserved_raw() {}

// A total of 70000 sets short to 0 and long to 70000. A total of 500 sets short to 500 and leaves
// long as it was, which GetLength then ignores.
void VULogHeader::SetLength(uint32_t total) {
  if (total > 0xFFFF) {
    short_length = 0;
    long_length = total;
  } else {
    short_length = uint16_t(total);
  }
}

uint32_t VULogHeader::GetLength() const { return short_length != 0 ? short_length : long_length; }

// Mirrors GetLength on raw bytes: the short field at offset 3 when non-zero, else the long field
// at offset 13.
uint32_t VULogHeader::GetNetLength(const uint8_t* wire) const {
  const uint16_t s = Get16(wire + 3);
  return s != 0 ? s : Get32(wire + 13);
}

void VULogHeader::Write(uint8_t* wire) const {
  wire[0] = kind;
  Put16(wire + 1, version);
  Put16(wire + 3, short_length);
  Put16(wire + 5, reserved1);
  Put16(wire + 7, reserved2);
  Put32(wire + 9, reserved3);
  Put32(wire + 13, long_length);
  memcpy(wire + 17, reserved_raw, 4);
}

void VULogHeader::Read(const uint8_t* wire) {
  kind = wire[0];
  version = Get16(wire + 1);
  short_length = Get16(wire + 3);
  reserved1 = Get16(wire + 5);
  reserved2 = Get16(wire + 7);
  reserved3 = Get32(wire + 9);
  long_length = Get32(wire + 13);
  memcpy(reserved_raw, wire + 17, 4);
}

// The implicit copy constructor copies the byte arrays element by element.
std::unique_ptr<HeaderBase> VULogHeader::Clone() const { return std::unique_ptr<HeaderBase>(new VULogHeader(*this)); }

std::unique_ptr<HeaderBase> CreateHeader(int kind) {
  if (kind == kLogHeaderKind) return std::unique_ptr<HeaderBase>(new VULogHeader);
  return std::unique_ptr<HeaderBase>(new VUDiskHeader);
}

}  // namespace DiskNetWork
