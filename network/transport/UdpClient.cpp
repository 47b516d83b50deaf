/*
 * Open binds a UDP socket to the local address and port, taking the endpoint's addresses and ports
 * as given in network order. Send sends each buffer as one datagram to the endpoint's address and
 * port. OnReadable drains the socket and passes on only datagrams that PacketLength accepts as
 * exactly one whole packet.
 */
#include "network/transport/UdpClient.h"

namespace DiskNetWork {

bool CUdp::Open(const EndPoint& endpoint) {
  endpoint_ = endpoint;
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = endpoint.local_address;
  local.sin_port = endpoint.local_port;
  if (!ConfigureSocket(s, kSocketBufferBytes) ||
      ::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    closesocket(s);
    return false;
  }
  socket_ = s;
  state_ = kStateReady;
  return true;
}

bool CUdp::Send(const uint8_t* data, size_t size) {
  // 65507 is the largest UDP payload over IPv4 (65535 minus the 20-byte IP header and the 8-byte
  // UDP header), so larger buffers are refused before sendto; a partial send also counts as
  // failure.
  if (closed() || socket_ == INVALID_SOCKET || size > 65507) return false;
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = endpoint_.address;
  to.sin_port = endpoint_.port;
  const int n = ::sendto(socket_, reinterpret_cast<const char*>(data), static_cast<int>(size), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return n == static_cast<int>(size);
}

void CUdp::OnReadable() {
  if (closed() || socket_ == INVALID_SOCKET) return;
  std::vector<uint8_t> datagram(kReadChunkBytes);
  for (;;) {
    sockaddr_in from = {};
    int from_length = sizeof from;
    const int n = ::recvfrom(socket_, reinterpret_cast<char*>(datagram.data()), static_cast<int>(datagram.size()), 0,
                             reinterpret_cast<sockaddr*>(&from), &from_length);
    if (n == SOCKET_ERROR) {
      // A port-unreachable answer to an earlier datagram shows up as a reset: not fatal here.
      const int error = WSAGetLastError();
      // WSAEMSGSIZE means a datagram longer than the buffer was cut short; it is skipped and
      // reading goes on. Any other error ends the drain.
      if (error == WSAECONNRESET || error == WSAEMSGSIZE) continue;
      return;
    }
    bool invalid = false;
    const size_t size = static_cast<size_t>(n);
    if (events_->PacketLength(datagram.data(), size, &invalid) == size && !invalid && size > 0)
      events_->OnHandlerPacket(handle_, std::vector<uint8_t>(datagram.begin(), datagram.begin() + n));
  }
}

}  // namespace DiskNetWork
