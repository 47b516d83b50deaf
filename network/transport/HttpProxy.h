#pragma once

#include <string>

#include "network/transport/ProxyClient.h"

namespace DiskNetWork {

// HTTP CONNECT to an IPv4 target, with Basic proxy authorization when a user name is set. Only a
// 200 reply opens the tunnel; any other status (407 included) refuses it.
class CHttpProxy : public IProxyNegotiation {
 public:
  // A proxy reply head may not exceed this.
  static constexpr size_t kMaxReplyHeadBytes = 64 * 1024;

  // Address and port in network order.
  CHttpProxy(uint32_t target_address, uint16_t target_port, std::string user, std::string password);

  std::vector<uint8_t> Start(uint32_t* state) override;
  Outcome OnReply(std::vector<uint8_t>* input, uint32_t* state, std::vector<uint8_t>* out) override;

  // The CONNECT request text (it carries the credentials: never log it).
  std::string RequestText() const;

 private:
  uint32_t target_address_;
  uint16_t target_port_;
  std::string user_;
  std::string password_;
};

}  // namespace DiskNetWork
