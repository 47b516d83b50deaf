/*
 * The SOCKS5 client dialogue: a greeting offering no authentication or user/password, an optional
 * authentication block, then a request for an IPv4 target. OnReply moves through the states that
 * Start and it set, writes the next message into *out, and consumes only each reply's exact
 * length. Tunnel bytes that follow the last reply therefore stay in the input.
 */
#include "network/transport/Sock5Proxy.h"

#include <cstring>

namespace DiskNetWork {
namespace {
constexpr uint8_t kVersion = 0x05;
constexpr uint8_t kMethodNone = 0x00;
constexpr uint8_t kMethodUserPassword = 0x02;
constexpr uint8_t kAddressIpv4 = 0x01;
constexpr uint8_t kAddressDomain = 0x03;
constexpr uint8_t kAddressIpv6 = 0x04;

void Consume(std::vector<uint8_t>* input, size_t count) {
  input->erase(input->begin(), input->begin() + static_cast<std::ptrdiff_t>(count));
}
}  // namespace

CSock5Proxy::CSock5Proxy(uint32_t target_address, uint16_t target_port, std::string user, std::string password,
                         uint8_t command)
    : target_address_(target_address),
      target_port_(target_port),
      user_(std::move(user)),
      password_(std::move(password)),
      command_(command) {}

// Each length goes into one byte of the authentication block, so each must be at most
// kMaxCredentialBytes.
bool CSock5Proxy::CredentialsFit(const std::string& user, const std::string& password) {
  return user.size() <= kMaxCredentialBytes && password.size() <= kMaxCredentialBytes;
}

std::vector<uint8_t> CSock5Proxy::Start(uint32_t* state) {
  *state = kStateSock5GreetingSent;
  return {kVersion, 0x02, kMethodNone, kMethodUserPassword};
}

std::vector<uint8_t> CSock5Proxy::Authentication() const {
  std::vector<uint8_t> block;
  block.push_back(0x01);
  // The casts are exact only because CredentialsFit is checked before this block is built.
  block.push_back(static_cast<uint8_t>(user_.size()));
  block.insert(block.end(), user_.begin(), user_.end());
  block.push_back(static_cast<uint8_t>(password_.size()));
  block.insert(block.end(), password_.begin(), password_.end());
  return block;
}

std::vector<uint8_t> CSock5Proxy::Request() const {
  std::vector<uint8_t> request(10);
  request[0] = kVersion;
  request[1] = command_;
  request[2] = 0x00;
  request[3] = kAddressIpv4;
  std::memcpy(&request[4], &target_address_, 4);
  // Port after address, both copied raw in network order.
  std::memcpy(&request[8], &target_port_, 2);
  return request;
}

IProxyNegotiation::Outcome CSock5Proxy::OnReply(std::vector<uint8_t>* input, uint32_t* state,
                                               std::vector<uint8_t>* out) {
  switch (*state) {
    case kStateSock5GreetingSent: {
      if (input->size() < 2) return kPending;
      const uint8_t version = (*input)[0];
      const uint8_t method = (*input)[1];
      if (version != kVersion) return kRefused;
      if (method == kMethodNone) {
        Consume(input, 2);
        *state = kStateSock5RequestSent;
        *out = Request();
        return kPending;
      }
      // If the proxy picks user/password but a credential is too long to encode, the dialogue is
      // refused.
      if (method == kMethodUserPassword && CredentialsFit(user_, password_)) {
        Consume(input, 2);
        *state = kStateSock5AuthSent;
        *out = Authentication();
        return kPending;
      }
      return kRefused;  // 0xFF: no acceptable method
    }
    case kStateSock5AuthSent: {
      if (input->size() < 2) return kPending;
      // Only the status byte is checked; any nonzero value means the credentials were rejected.
      if ((*input)[1] != 0x00) return kRefused;
      Consume(input, 2);
      *state = kStateSock5RequestSent;
      *out = Request();
      return kPending;
    }
    case kStateSock5RequestSent: {
      if (input->size() < 2) return kPending;
      if ((*input)[0] != kVersion || (*input)[1] != 0x00) return kRefused;
      // Byte 4, the domain length, can only be read once five bytes are present.
      if (input->size() < 5) return kPending;
      size_t reply_bytes = 0;
      // Reply length is 4 fixed bytes + the address + 2 port bytes: 10 for IPv4, 22 for IPv6, and
      // 7 plus the name length for a domain, e.g. 11 for a 4-byte name.
      switch ((*input)[3]) {
        case kAddressIpv4: reply_bytes = 10; break;
        case kAddressIpv6: reply_bytes = 22; break;
        case kAddressDomain: reply_bytes = 7 + static_cast<size_t>((*input)[4]); break;
        default: return kRefused;
      }
      if (input->size() < reply_bytes) return kPending;
      // Only an IPv4 bound address is recorded; other forms are skipped over.
      if ((*input)[3] == kAddressIpv4) {
        std::memcpy(&bound_address_, input->data() + 4, 4);
        std::memcpy(&bound_port_, input->data() + 8, 2);
      }
      Consume(input, reply_bytes);
      *state = kStateReady;
      return kEstablished;
    }
    default:
      return kRefused;
  }
}

}  // namespace DiskNetWork
