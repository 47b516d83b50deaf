/*
 * Implements the base socket handler that the engine drives: a non-blocking TCP connect, two
 * outgoing byte queues and the readiness callbacks. Send keeps owner data in held_ until the state
 * is ready, while WriteRaw puts bytes into output_ at once. FlushOutput drains output_ whenever
 * the socket will take data. OnWritable finishes a pending connect and calls OnTransportConnected,
 * and OnReadable appends to input_ and calls OnInput. Every failure goes through Fail, which
 * reports the close once.
 */
#include "network/transport/ConnHandler.h"

#include <ws2tcpip.h>

#include <algorithm>

namespace DiskNetWork {

// The buffer sizes are set best-effort and their results are ignored. Only whether the socket
// became non-blocking decides the result, because the handler relies on send and recv returning
// WSAEWOULDBLOCK instead of waiting.
bool ConfigureSocket(SOCKET socket, int buffer_bytes) {
  setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer_bytes), sizeof buffer_bytes);
  setsockopt(socket, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer_bytes), sizeof buffer_bytes);
  u_long non_blocking = 1;
  return ioctlsocket(socket, FIONBIO, &non_blocking) == 0;
}

CConnHandler::~CConnHandler() { CloseSocket(); }

// This is a close the owner asked for, so unlike Fail it reports no OnHandlerClosed. The state
// changes after CloseSocket, so closed() turns true only once the queues are already empty.
void CConnHandler::Close() {
  CloseSocket();
  state_ = kStateClosed;
}

void CConnHandler::CloseSocket() {
  if (socket_ != INVALID_SOCKET) {
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
  connecting_ = false;
  output_.clear();
  held_.clear();
}

bool CConnHandler::ConnectStream(uint32_t address, uint16_t port) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  if (!ConfigureSocket(s, kSocketBufferBytes)) {
    closesocket(s);
    return false;
  }
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  to.sin_port = port;
  // A non-blocking connect normally fails with WSAEWOULDBLOCK while it is in progress, so only
  // other errors abort. The socket is closed here because it never reached socket_.
  if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
      WSAGetLastError() != WSAEWOULDBLOCK) {
    closesocket(s);
    return false;
  }
  // Even an immediate success is reported through writability, so that the connected event
  // always comes from the worker.
  socket_ = s;
  connecting_ = true;
  state_ = kStateConnecting;
  return true;
}

// An accepted socket is already connected, so it skips both the connect check and BecomeReady, and
// Send writes straight through without using held_.
void CConnHandler::AttachConnected(SOCKET socket) {
  socket_ = socket;
  connecting_ = false;
  state_ = kStateReady;
}

bool CConnHandler::Send(const uint8_t* data, size_t size) {
  if (closed() || socket_ == INVALID_SOCKET) return false;
  if (size == 0) return true;
  // Before readiness (still connecting, or a proxy still negotiating) owner bytes stay in held_,
  // so they cannot interleave with negotiation bytes written through WriteRaw.
  if (state_ != kStateReady) {
    held_.insert(held_.end(), data, data + size);
    return true;
  }
  return WriteRaw(data, size);
}

bool CConnHandler::WriteRaw(const uint8_t* data, size_t size) {
  if (closed() || socket_ == INVALID_SOCKET) return false;
  output_.insert(output_.end(), data, data + size);
  // While the connect is pending the bytes only queue; OnWritable flushes them once SO_ERROR
  // confirms the connect.
  return connecting_ ? true : FlushOutput();
}

bool CConnHandler::FlushOutput() {
  size_t sent = 0;
  bool ok = true;
  while (sent < output_.size()) {
    // Each send is capped at 1 MiB so the count fits the int that send takes. For example, 2.5 MiB
    // queued goes out as 1 MiB, 1 MiB and 0.5 MiB, unless the socket fills first.
    const int chunk = static_cast<int>(std::min<size_t>(output_.size() - sent, 1u << 20));
    const int n = ::send(socket_, reinterpret_cast<const char*>(output_.data() + sent), chunk, 0);
    if (n == SOCKET_ERROR) {
      ok = WSAGetLastError() == WSAEWOULDBLOCK;  // the rest goes when the socket has room
      break;
    }
    sent += static_cast<size_t>(n);
  }
  if (!ok) {
    Fail();
    return false;
  }
  // Only the bytes the socket took are removed. On WSAEWOULDBLOCK the rest stays queued, and
  // WantsWrite keeps the socket in the write set until OnWritable flushes again.
  output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(sent));
  return true;
}

void CConnHandler::BecomeReady() {
  state_ = kStateReady;
  if (!held_.empty()) {
    std::vector<uint8_t> held;
    // held_ is emptied before writing. If WriteRaw fails, it has already called Fail, which
    // reported the close, so the method returns without also reporting connected.
    held.swap(held_);
    if (!WriteRaw(held.data(), held.size())) return;
  }
  events_->OnHandlerConnected(handle_);
}

void CConnHandler::Fail() {
  // The closed() check means a second failure, or a failure after an owner Close, reports nothing.
  if (closed()) return;
  // The socket itself is closed by the engine's housekeeping on the worker thread, never while
  // another thread may be selecting on it.
  state_ = kStateClosed;
  connecting_ = false;
  output_.clear();
  held_.clear();
  events_->OnHandlerClosed(handle_);
}

void CConnHandler::OnReadable() {
  if (closed() || socket_ == INVALID_SOCKET) return;
  const size_t old_size = input_.size();
  // The buffer grows by a full chunk for recv to write into, then is trimmed to the bytes
  // received. With 100 bytes pending and n = 300 it ends at 400; on 0 or SOCKET_ERROR it goes back
  // to 100.
  input_.resize(old_size + kReadChunkBytes);
  const int n = ::recv(socket_, reinterpret_cast<char*>(input_.data() + old_size), static_cast<int>(kReadChunkBytes), 0);
  input_.resize(old_size + static_cast<size_t>(std::max(n, 0)));
  if (n == 0) {
    Fail();  // the peer closed
    return;
  }
  if (n == SOCKET_ERROR) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) Fail();
    return;
  }
  OnInput();
  // A large reply may have grown the buffer; an idle connection gives that memory back.
  if (input_.empty() && input_.capacity() > 4 * kReadChunkBytes) std::vector<uint8_t>().swap(input_);
}

void CConnHandler::OnWritable() {
  if (closed() || socket_ == INVALID_SOCKET) return;
  if (connecting_) {
    int error = 0;
    int length = sizeof error;
    // Writability alone does not show whether the pending connect succeeded; SO_ERROR does.
    if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 || error != 0) {
      Fail();
      return;
    }
    connecting_ = false;
    // Bytes queued by WriteRaw during the connect go out before the hook runs. If the flush fails,
    // Fail has already reported the close.
    if (!FlushOutput()) return;
    OnTransportConnected();
    return;
  }
  FlushOutput();
}

void CConnHandler::OnError() { Fail(); }

bool CConnHandler::WantsWrite() const { return !closed() && (connecting_ || !output_.empty()); }

void CConnHandler::OnTransportConnected() { BecomeReady(); }

}  // namespace DiskNetWork
