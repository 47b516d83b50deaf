/*
 * Opens a non-blocking TCP socket listening on the endpoint's local address. When that socket is
 * readable, it accepts every pending connection and wraps each in a CTcpClient that the engine
 * adopts under a new handle.
 */
#include "network/transport/TcpServer.h"

#include "network/transport/TcpClient.h"

namespace DiskNetWork {

bool CTcpServer::Open(const EndPoint& endpoint) {
  endpoint_ = endpoint;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = endpoint.local_address;
  local.sin_port = endpoint.local_port;
  u_long non_blocking = 1;
  if (ioctlsocket(s, FIONBIO, &non_blocking) != 0 ||
      ::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || ::listen(s, SOMAXCONN) != 0) {
    closesocket(s);
    return false;
  }
  socket_ = s;
  state_ = kStateReady;
  return true;
}

void CTcpServer::OnReadable() {
  if (closed() || socket_ == INVALID_SOCKET) return;
  for (;;) {
    SOCKET accepted = ::accept(socket_, nullptr, nullptr);
    // A failed accept ends the loop, which is how the drained backlog shows up as well as any
    // error.
    if (accepted == INVALID_SOCKET) return;
    if (!ConfigureSocket(accepted, kSocketBufferBytes)) {
      closesocket(accepted);
      continue;
    }
    const uint32_t handle = events_->AdoptHandler(std::make_shared<CTcpClient>(events_, accepted));
    // A zero handle means the engine did not take the handler, so no connected event goes out.
    if (handle != 0) events_->OnHandlerConnected(handle);
  }
}

}  // namespace DiskNetWork
