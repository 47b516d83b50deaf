#pragma once

#include "network/transport/ConnHandler.h"

namespace DiskNetWork {

// Datagram socket (kind 0): bound to the endpoint's local address, sends each Send as one
// datagram to the endpoint's address and reports every received datagram that is one whole
// packet. Ready from Open on; reports no connected event.
class CUdp : public CConnHandler {
 public:
  explicit CUdp(IConnEvents* events) : CConnHandler(events) {}

  bool Open(const EndPoint& endpoint) override;
  bool Send(const uint8_t* data, size_t size) override;
  void OnReadable() override;
  bool WantsWrite() const override { return false; }
};

}  // namespace DiskNetWork
