#pragma once

#include <cstdint>
#include <cstring>

// Server ids travel as 4 bytes in the records (copied from memory, low byte first) and as a
// 32-bit number in the protocol messages.
inline uint32_t ServerId(const uint8_t id[4]) {
  uint32_t value = 0;
  std::memcpy(&value, id, sizeof(value));
  return value;
}

inline void SetServerId(uint8_t id[4], uint32_t value) { std::memcpy(id, &value, sizeof(value)); }
