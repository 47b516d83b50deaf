#pragma once

// Builds storage-protocol replies the way the service would, for the transport's tests.

#include <cstdint>
#include <string>
#include <vector>

#include "network/codec/KeyValueAccess.h"
#include "network/codec/PacketHeader.h"
#include "network/transport/Protocol.h"

namespace lumo_test {

// The header of a request packet (the bytes after the HTTP head).
inline DiskNetWork::VUDiskHeader RequestHeaderOf(const std::string& packet) {
  DiskNetWork::VUDiskHeader header;
  if (packet.size() >= DiskNetWork::VUDiskHeader::kSize)
    header.Read(reinterpret_cast<const uint8_t*>(packet.data()));
  return header;
}

// A reply packet: header with the given sequence, command and result code, then the body
// {18 (KEY_STATUS): status} enciphered with the protocol key. `body_override` replaces the
// enciphered body bytes when not null.
inline std::string ReplyPacketOf(uint32_t sequence, uint16_t command, uint16_t result,
                                 const std::vector<uint8_t>& enciphered);

inline std::string ReplyPacket(uint32_t sequence, uint16_t command, uint16_t result, uint32_t status,
                               const std::vector<uint8_t>* body_override = nullptr) {
  std::vector<uint8_t> enciphered;
  if (body_override != nullptr) {
    enciphered = *body_override;
  } else {
    DiskNetWork::CKeyValueBody body;
    body.SetU32(18, status);
    std::vector<uint8_t> plain;
    body.PackTo(&plain);
    DiskNetWork::DefaultBodyCipher()->Encrypt(plain.data(), plain.size(), &enciphered);
  }
  return ReplyPacketOf(sequence, command, result, enciphered);
}

// A reply packet carrying `body`, enciphered with the protocol key.
inline std::string ReplyPacketWithBody(uint32_t sequence, uint16_t command, uint16_t result,
                                       DiskNetWork::CKeyValueBody& body) {
  std::vector<uint8_t> plain, enciphered;
  body.PackTo(&plain);
  DiskNetWork::DefaultBodyCipher()->Encrypt(plain.data(), plain.size(), &enciphered);
  return ReplyPacketOf(sequence, command, result, enciphered);
}

// The header with the given sequence, command and result code, then `enciphered` as the body.
inline std::string ReplyPacketOf(uint32_t sequence, uint16_t command, uint16_t result,
                                 const std::vector<uint8_t>& enciphered) {
  DiskNetWork::VUDiskHeader header;
  header.sequence = sequence;
  header.command = command;
  header.result = result;
  header.length = static_cast<uint32_t>(DiskNetWork::VUDiskHeader::kSize + enciphered.size());
  std::string wire(DiskNetWork::VUDiskHeader::kSize, '\0');
  header.Write(reinterpret_cast<uint8_t*>(&wire[0]));
  wire.append(enciphered.begin(), enciphered.end());
  return wire;
}

inline std::string HttpWrap(const std::string& body, const char* status = "200 OK") {
  return std::string("HTTP/1.1 ") + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace lumo_test
