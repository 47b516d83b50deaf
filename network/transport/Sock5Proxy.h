#pragma once

#include <string>

#include "network/transport/ProxyClient.h"

namespace DiskNetWork {

// SOCKS5 negotiation: offers no authentication and user name/password, authenticates when the
// proxy picks the latter, then sends the command (1 connect, 3 datagram association) for an IPv4
// target. Keeps the address and port the proxy bound.
class CSock5Proxy : public IProxyNegotiation {
 public:
  enum Command : uint8_t { kConnect = 1, kUdpAssociate = 3 };
  // User names and passwords are at most this long; longer ones cannot be sent.
  static constexpr size_t kMaxCredentialBytes = 255;

  // Address and port in network order.
  CSock5Proxy(uint32_t target_address, uint16_t target_port, std::string user, std::string password,
              uint8_t command);

  // False when the credentials cannot be sent (a handler refuses to open with them).
  static bool CredentialsFit(const std::string& user, const std::string& password);

  std::vector<uint8_t> Start(uint32_t* state) override;
  Outcome OnReply(std::vector<uint8_t>* input, uint32_t* state, std::vector<uint8_t>* out) override;

  uint32_t bound_address() const { return bound_address_; }  // network order
  uint16_t bound_port() const { return bound_port_; }        // network order

 private:
  std::vector<uint8_t> Request() const;
  std::vector<uint8_t> Authentication() const;

  uint32_t target_address_;
  uint16_t target_port_;
  std::string user_;
  std::string password_;
  uint8_t command_;
  uint32_t bound_address_ = 0;
  uint16_t bound_port_ = 0;
};

}  // namespace DiskNetWork
