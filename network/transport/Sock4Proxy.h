#pragma once

#include "network/transport/ProxyClient.h"

namespace DiskNetWork {

// SOCKS4 CONNECT to an IPv4 target, with an empty user id.
class CSock4Proxy : public IProxyNegotiation {
 public:
  // Address and port in network order.
  CSock4Proxy(uint32_t target_address, uint16_t target_port)
      : target_address_(target_address), target_port_(target_port) {}

  std::vector<uint8_t> Start(uint32_t* state) override;
  Outcome OnReply(std::vector<uint8_t>* input, uint32_t* state, std::vector<uint8_t>* out) override;

 private:
  uint32_t target_address_;
  uint16_t target_port_;
};

}  // namespace DiskNetWork
