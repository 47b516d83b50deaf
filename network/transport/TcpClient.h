#pragma once

#include "network/transport/ConnHandler.h"

namespace DiskNetWork {

// TCP client (kind 2): connects to the endpoint and splits the stream into packets with the
// engine's packet framing. Also serves the sockets a listening handler accepts.
class CTcpClient : public CConnHandler {
 public:
  explicit CTcpClient(IConnEvents* events) : CConnHandler(events) {}
  // An accepted socket, connected and ready.
  CTcpClient(IConnEvents* events, SOCKET accepted);

  bool Open(const EndPoint& endpoint) override;

 protected:
  void OnInput() override;
};

}  // namespace DiskNetWork
