/*
 * Writes and reads the record file format declared in the header. EncodeVeskPacket builds one
 * record, using PutU32 for its little-endian numbers. ReadVeskRecordFile reads a whole file,
 * splits it into records by their magic and size, and hands each body to ParsePacket through its
 * own Reader, so a packet cannot read past its record.
 */
#include "services/report/vesk/VeskRecordFile.h"

#include <windows.h>

#include <cstring>

namespace {

void PutU32(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Reads little-endian values from a byte range; every read checks what is left.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Take(size_t count, const uint8_t** at) {
    // Comparing with what is left, rather than adding count to offset_, cannot overflow, and
    // offset_ never passes size_.
    if (size_ - offset_ < count) return false;
    *at = data_ + offset_;
    offset_ += count;
    return true;
  }
  bool U8(uint8_t* value) {
    const uint8_t* at;
    if (!Take(1, &at)) return false;
    *value = *at;
    return true;
  }
  bool U16(uint16_t* value) {
    const uint8_t* at;
    if (!Take(2, &at)) return false;
    *value = static_cast<uint16_t>(at[0] | (at[1] << 8));
    return true;
  }
  bool U32(uint32_t* value) {
    const uint8_t* at;
    if (!Take(4, &at)) return false;
    *value = at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
    return true;
  }
  bool done() const { return offset_ == size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

bool ParsePacket(Reader* reader, VeskPacket* packet) {
  uint16_t host_length = 0;
  const uint8_t* host = nullptr;
  uint32_t calls = 0;
  if (!reader->U16(&host_length) || !reader->Take(host_length, &host) || !reader->U32(&packet->port) ||
      !reader->U32(&calls))
    return false;
  packet->host.assign(reinterpret_cast<const char*>(host), host_length);
  for (uint32_t i = 0; i < calls; ++i) {
    uint8_t kind = 0;
    uint32_t length = 0;
    const uint8_t* bytes = nullptr;
    if (!reader->U8(&kind) || !reader->U32(&length) || !reader->Take(length, &bytes)) return false;
    packet->calls.push_back({static_cast<VeskCallKind>(kind), std::vector<uint8_t>(bytes, bytes + length)});
  }
  // A body with bytes left after its last call is rejected.
  return reader->done();
}

}  // namespace

std::vector<uint8_t> EncodeVeskPacket(const VeskPacket& packet) {
  std::vector<uint8_t> body;
  // Hosts longer than 0xFFFF bytes are cut to 0xFFFF, so the length fits its u16.
  const uint16_t host_length = static_cast<uint16_t>(packet.host.size() < 0xFFFF ? packet.host.size() : 0xFFFF);
  body.push_back(static_cast<uint8_t>(host_length));
  body.push_back(static_cast<uint8_t>(host_length >> 8));
  body.insert(body.end(), packet.host.begin(), packet.host.begin() + host_length);
  PutU32(&body, packet.port);
  PutU32(&body, static_cast<uint32_t>(packet.calls.size()));
  for (const VeskCall& call : packet.calls) {
    body.push_back(static_cast<uint8_t>(call.kind));
    PutU32(&body, static_cast<uint32_t>(call.bytes.size()));
    body.insert(body.end(), call.bytes.begin(), call.bytes.end());
  }
  // For host "h", port 443 and calls {1, 2} and {}, the body is 2 + 1 + 4 + 4 + 7 + 5 = 23 bytes
  // and the record is 8 + 23 = 31.
  std::vector<uint8_t> record = {'V', 'E', 'S', 'K'};
  PutU32(&record, static_cast<uint32_t>(body.size()));
  record.insert(record.end(), body.begin(), body.end());
  return record;
}

bool ReadVeskRecordFile(const std::wstring& path, std::vector<VeskPacket>* packets) {
  packets->clear();
  // Sharing write access lets the library keep appending while a test reads.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  DWORD read = 0;
  while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read != 0) data.insert(data.end(), chunk, chunk + read);
  CloseHandle(file);
  Reader reader(data.data(), data.size());
  // An empty file gives true and no packets.
  while (!reader.done()) {
    const uint8_t* magic = nullptr;
    uint32_t size = 0;
    const uint8_t* body = nullptr;
    if (!reader.Take(4, &magic) || memcmp(magic, "VESK", 4) != 0 || !reader.U32(&size) || !reader.Take(size, &body))
      return false;
    Reader record(body, size);
    VeskPacket packet;
    if (!ParsePacket(&record, &packet)) return false;
    packets->push_back(std::move(packet));
  }
  return true;
}
