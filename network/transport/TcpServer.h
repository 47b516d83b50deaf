#pragma once

#include "network/transport/ConnHandler.h"

namespace DiskNetWork {

// Listening socket (kind 3) on the endpoint's local address. Each accepted socket becomes a TCP
// client handler of the same engine, announced with a connected event under its own handle.
class CTcpServer : public CConnHandler {
 public:
  explicit CTcpServer(IConnEvents* events) : CConnHandler(events) {}

  bool Open(const EndPoint& endpoint) override;
  void OnReadable() override;
  bool WantsWrite() const override { return false; }
};

}  // namespace DiskNetWork
