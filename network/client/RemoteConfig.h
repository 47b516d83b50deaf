// The protocol client's configuration block (what sign-on hands over for one account) and the two
// things made from it: the header every request starts from and the key text that goes into the
// request line. Pure functions; any thread.
#ifndef NETWORK_REMOTECONFIG_H_
#define NETWORK_REMOTECONFIG_H_

#include <cstdint>
#include <string>

#include "network/codec/PacketHeader.h"

namespace DiskNetWork {

// Copied whole by SetConfig. The key bytes are a credential: never log them or their text.
struct RemoteConfigBlock {
  static const uint32_t kMaxKeyBytes = 512;

  uint32_t account;              // KEY_UIN of every request; every reply must echo it
  uint8_t login_bytes[16];       // header bytes 24..39
  uint8_t key_bytes[kMaxKeyBytes];
  uint32_t key_length;           // valid key bytes; larger values count as 512
};
static_assert(sizeof(RemoteConfigBlock) == 536, "the configuration block is 536 bytes");

// The header template: protocol version 1000, client version 7600, client type 100, the account,
// the login bytes, flag 1, client flag 119 and eight '1' characters at the end. Sequence and
// command are filled per request.
VUDiskHeader BuildHeaderTemplate(const RemoteConfigBlock& config);

// The key bytes as upper-case hexadecimal, two characters a byte; at most 1024 characters.
std::string BuildKeyText(const RemoteConfigBlock& config);

}  // namespace DiskNetWork

#endif  // NETWORK_REMOTECONFIG_H_
