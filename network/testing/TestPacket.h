#pragma once

// A packet type for the socket engine's own tests: a 4-byte big-endian total length (the prefix
// included, at least 4, at most 1 MiB) followed by the payload.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network/transport/Communication.h"

namespace lumo_test {

struct TestPacket {
  std::vector<uint8_t> bytes;
};

inline std::string FramedTestPacket(const std::string& payload) {
  const uint32_t total = static_cast<uint32_t>(payload.size() + 4);
  std::string out;
  out.push_back(static_cast<char>(total >> 24));
  out.push_back(static_cast<char>(total >> 16));
  out.push_back(static_cast<char>(total >> 8));
  out.push_back(static_cast<char>(total));
  return out + payload;
}

}  // namespace lumo_test

namespace DiskNetWork {

template <>
struct PacketTraits<lumo_test::TestPacket> {
  static size_t Length(const uint8_t* data, size_t size, bool* invalid) {
    if (size < 4) return 0;
    const uint32_t total = (uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) | (uint32_t{data[2]} << 8) | data[3];
    if (total < 4 || total > (1u << 20)) {
      *invalid = true;
      return 0;
    }
    return total <= size ? total : 0;
  }
  static std::shared_ptr<lumo_test::TestPacket> FromBytes(std::vector<uint8_t>&& bytes) {
    bool invalid = false;
    if (Length(bytes.data(), bytes.size(), &invalid) != bytes.size() || invalid) return nullptr;
    auto packet = std::make_shared<lumo_test::TestPacket>();
    packet->bytes = std::move(bytes);
    return packet;
  }
  static std::shared_ptr<lumo_test::TestPacket> FromReplyBody(std::vector<uint8_t>&& bytes) {
    return FromBytes(std::move(bytes));
  }
};

}  // namespace DiskNetWork
