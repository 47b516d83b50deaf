#pragma once

#include <cstdint>
#include <string>

namespace DiskNetWork {

// Proxy settings of the protocol client and the transfer engines: kind 4, 5 or 6 (HTTP, SOCKS4,
// SOCKS5) routes each new storage or content connection through the proxy (RouteThroughProxy);
// kind 2 goes direct.
struct NetProxyRecord {
  uint32_t kind = 2;
  std::string host;
  uint16_t port = 0;
  std::string user;
  std::string password;
};

}  // namespace DiskNetWork
