/*
 * Connects a stream client or adopts an accepted socket. It cuts buffered input into packets whose
 * lengths the engine's PacketLength decides, hands each packet to OnHandlerPacket and keeps the
 * unfinished tail for the next read.
 */
#include "network/transport/TcpClient.h"

namespace DiskNetWork {

CTcpClient::CTcpClient(IConnEvents* events, SOCKET accepted) : CConnHandler(events) { AttachConnected(accepted); }

bool CTcpClient::Open(const EndPoint& endpoint) {
  endpoint_ = endpoint;
  return ConnectStream(endpoint.address, endpoint.port);
}

void CTcpClient::OnInput() {
  size_t used = 0;
  while (!closed()) {
    bool invalid = false;
    const size_t length = events_->PacketLength(input_.data() + used, input_.size() - used, &invalid);
    if (invalid) {
      Fail();  // the stream cannot be re-synchronised
      return;
    }
    // Zero, or a length past the buffered bytes, means the packet is not complete yet, so the loop
    // waits for more input.
    if (length == 0 || length > input_.size() - used) break;
    const auto first = input_.begin() + static_cast<std::ptrdiff_t>(used);
    events_->OnHandlerPacket(handle_, std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(length)));
    used += length;
  }
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(std::min(used, input_.size())));
}

}  // namespace DiskNetWork
