/*
 * Carries one request-reply exchange at a time over a kept-alive socket, opened directly or
 * through the configured proxy. Send makes the exchange current and builds its request,
 * OnConnected flushes it once the socket is up, and the timer re-sends it up to the limit before
 * giving up. OnReply, OnClosed and Shutdown end it. Failures go through CompleteLocked, which
 * resets the socket state, and every path calls the protocol's completion routine only after the
 * mutex is released. A generation counter marks timer callbacks of cancelled or replaced waits as
 * stale.
 */
#include "network/transport/HttpConnection.h"

#include <ws2tcpip.h>

#include <chrono>
#include <new>

#include "network/transport/ConnectionMgr.h"
#include "network/transport/Protocol.h"
#include "network/codec/ProtocolCodes.h"

namespace DiskNetWork {
namespace {
constexpr uint16_t kAccessDeniedResult = 1;  // header result code of a refused credential

// Every field that shapes how a socket is routed is compared, so a change of proxy kind, host,
// port or credentials makes Send replace the kept-alive socket.
bool SameProxy(const NetProxyRecord& a, const NetProxyRecord& b) {
  return a.kind == b.kind && a.host == b.host && a.port == b.port && a.user == b.user && a.password == b.password;
}
}  // namespace

bool RouteThroughProxy(const NetProxyRecord& proxy, EndPoint* endpoint) {
  endpoint->kind = kHandlerHttpClient;
  endpoint->proxy_address = 0;
  endpoint->proxy_port = 0;
  endpoint->proxy_user.clear();
  endpoint->proxy_password.clear();
  // Kinds outside the proxy range go direct: the end point was already reset to a plain HTTP
  // client above, so no earlier proxy carries over into the new socket.
  if (proxy.kind < kHandlerHttpProxyOverHttp || proxy.kind > kHandlerSock5ProxyOverHttp) return true;
  const uint32_t address = ResolveHostAddress(proxy.host);
  // The user chose this proxy: a socket that cannot reach it does not go around it.
  if (address == 0 || proxy.port == 0) return false;
  endpoint->kind = proxy.kind;
  endpoint->proxy_address = address;
  endpoint->proxy_port = htons(proxy.port);
  endpoint->proxy_user = proxy.user;
  endpoint->proxy_password = proxy.password;
  return true;
}

uint32_t ResolveHostAddress(const std::string& host) {
  // A name without a dot, such as a single-label host name, is never looked up and yields 0.
  if (host.find('.') == std::string::npos) return 0;
  in_addr dotted = {};
  if (inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
    const uint32_t address = dotted.s_addr;
    return address == INADDR_NONE || address == 0 ? 0 : address;
  }
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return 0;
  uint32_t address = 0;
  for (addrinfo* it = found; it != nullptr && address == 0; it = it->ai_next) {
    if (it->ai_family == AF_INET && it->ai_addr != nullptr)
      address = reinterpret_cast<const sockaddr_in*>(it->ai_addr)->sin_addr.s_addr;
  }
  freeaddrinfo(found);
  return address == INADDR_NONE ? 0 : address;
}

CHttpConnection::CHttpConnection(CConnectionMgr* manager, const std::string& host, uint16_t port)
    : manager_(manager),
      timeout_ms_(manager->context().timeout_ms()),
      resend_limit_(manager->context().resend_limit()),
      host_(host),
      port_(port),
      timer_(manager->context().io_service()) {
  endpoint_.kind = kHandlerHttpClient;
  endpoint_.port = htons(port);
}

CHttpConnection::~CHttpConnection() = default;

uint32_t CHttpConnection::handle() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return handle_;
}

bool CHttpConnection::IsHandle(uint32_t handle) const { return handle != 0 && this->handle() == handle; }

bool CHttpConnection::IsBusyFor(const CProtocol* protocol) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return current_ && current_.get() != protocol;
}

bool CHttpConnection::Carries(const CProtocol* protocol) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return protocol != nullptr && current_.get() == protocol;
}

bool CHttpConnection::IsIdle() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return !current_;
}

void CHttpConnection::Signal(const std::shared_ptr<CProtocol>& protocol) {
  if (protocol) manager_->context().Complete(protocol);
}

void CHttpConnection::CompleteLocked(int32_t net_result, std::shared_ptr<CProtocol>* to_signal) {
  // Bumping the generation first makes any timer callback already queued return without touching
  // the next exchange.
  CancelTimerLocked();
  if (handle_ != 0) manager_->CloseHandle(handle_);
  handle_ = 0;
  connected_ = false;
  pending_.clear();
  resend_count_ = 0;
  if (current_) {
    current_->set_net_result(net_result);
    *to_signal = std::move(current_);
    current_.reset();
  }
}

bool CHttpConnection::Send(const std::shared_ptr<CProtocol>& protocol) {
  std::shared_ptr<CProtocol> to_signal;
  bool ok = true;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (protocol->flags() == CProtocol::kFinalHeartbeatFlag) {
      if (!finished_ && current_ == protocol) {
        CompleteLocked(NET_USER_CLOSED, &to_signal);
      } else {
        // Not the heartbeat's connection (its own is already gone): nothing here is closed.
        protocol->set_net_result(NET_USER_CLOSED);
        to_signal = protocol;
      }
    } else if (finished_ || (current_ && current_ != protocol)) {
      // Not ours to carry: the current exchange goes on untouched.
      protocol->set_net_result(NET_CONN_INVALID_ERROR);
      to_signal = protocol;
      ok = false;
    } else {
      // Starting over: a timer or re-send count left from the previous exchange, such as a
      // heartbeat that stayed current, must not carry into this one.
      CancelTimerLocked();
      resend_count_ = 0;
      protocol->ResetOutcome();
      current_ = protocol;
      const NetProxyRecord proxy = manager_->context().Proxy();
      if (handle_ != 0 && (!manager_->IsHandleOpen(handle_) || !SameProxy(proxy, opened_proxy_))) {
        // The server closed the kept-alive socket and the close event is still on its way, or
        // the proxy settings changed since it was opened: nothing was sent on it for this
        // exchange, so a fresh socket carries it.
        manager_->CloseHandle(handle_);
        handle_ = 0;
      }
      if (handle_ == 0) {
        // Looked up afresh for every new socket: a failed look-up never reuses an old address.
        endpoint_.address = ResolveHostAddress(host_);
        const bool routed = RouteThroughProxy(proxy, &endpoint_);
        opened_proxy_ = proxy;
        connected_ = false;
        // When either look-up fails, handle_ stays 0 but the request is still built below.
        // FlushLocked sends nothing without a connected socket, so with a 5000 ms time-out and a
        // re-send limit of 2 the exchange ends with NET_SERVER_TIMEOUT after three expiries, about
        // 15 s.
        if (endpoint_.address != 0 && routed) {
          handle_ = manager_->OpenHandle(endpoint_);
          if (handle_ == 0) {
            CompleteLocked(NET_ERROR, &to_signal);
            ok = false;
          }
        }
        // An unresolved host or proxy opens nothing; the exchange ends when its time is up.
      }
      if (ok) {
        if (!protocol->BuildRequest(&pending_, manager_->context().AccessKey(), manager_->context().UserAgent())) {
          pending_.clear();
          CompleteLocked(NET_PACKET_SERIALIZE_ERROR, &to_signal);
          ok = false;
        } else {
          // On a reused, connected socket the request goes out at once; on a fresh one connected_
          // is false, so the request waits in pending_ until OnConnected.
          FlushLocked(&to_signal);
          // FlushLocked may already have ended the exchange on a send failure and cleared
          // current_; in that case no timer is armed and Send returns false.
          if (current_ == protocol) {
            ArmTimerLocked();
          } else {
            ok = false;
          }
        }
      }
    }
  }
  Signal(to_signal);
  return ok;
}

void CHttpConnection::FlushLocked(std::shared_ptr<CProtocol>* to_signal) {
  if (!connected_ || pending_.empty() || handle_ == 0) return;
  if (!manager_->SendHandle(handle_, pending_)) CompleteLocked(NET_PACKET_SEND_ERROR, to_signal);
}

void CHttpConnection::ArmTimerLocked() {
  const uint64_t generation = ++timer_generation_;
  // The wait holds only a weak reference, so a pending timer does not keep a released connection
  // alive; shared_from_this needs the connection to be owned by a shared_ptr.
  std::weak_ptr<CHttpConnection> weak = shared_from_this();
  timer_.expires_after(std::chrono::milliseconds(timeout_ms_));
  // The error code is ignored: a cancelled wait also runs this handler, and the generation check
  // in OnTimer discards it.
  timer_.async_wait([weak, generation](const boost::system::error_code&) {
    if (std::shared_ptr<CHttpConnection> self = weak.lock()) self->OnTimer(generation);
  });
}

void CHttpConnection::CancelTimerLocked() {
  ++timer_generation_;
  timer_.cancel();
}

void CHttpConnection::OnTimer(uint64_t generation) {
  std::shared_ptr<CProtocol> to_signal;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (finished_ || generation != timer_generation_ || !current_) return;
    // With a re-send limit of 2, the first two expiries each re-send pending_ and re-arm the
    // timer; the third ends the exchange with NET_SERVER_TIMEOUT.
    if (resend_count_ < resend_limit_) {
      ++resend_count_;
      FlushLocked(&to_signal);
      if (current_) ArmTimerLocked();
    } else {
      CompleteLocked(NET_SERVER_TIMEOUT, &to_signal);
    }
  }
  Signal(to_signal);
}

void CHttpConnection::OnConnected() {
  std::shared_ptr<CProtocol> to_signal;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (finished_) return;
    connected_ = true;
    FlushLocked(&to_signal);
  }
  Signal(to_signal);
}

void CHttpConnection::OnClosed() {
  std::shared_ptr<CProtocol> to_signal;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (finished_) return;
    // This also runs when no exchange is current: the socket state is still reset, so the next
    // Send opens a fresh socket.
    CompleteLocked(NET_SERVER_CLOSE, &to_signal);
  }
  Signal(to_signal);
}

void CHttpConnection::OnReply(const HttpReply& reply, const std::shared_ptr<VUDiskBinPacket>& packet) {
  std::shared_ptr<CProtocol> to_signal;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // A reply nobody waits for (a second answer to a re-sent request) is dropped.
    if (finished_ || !current_) return;
    CancelTimerLocked();
    std::shared_ptr<CProtocol> protocol = current_;
    protocol->set_net_result(NET_OK);
    const VUDiskHeader* header = packet ? packet->DiskHeader() : nullptr;
    // A header result of 1 ends the exchange and closes the socket. A reply that parses leaves the
    // socket open for the next exchange.
    if (header != nullptr && header->result == kAccessDeniedResult) {
      CompleteLocked(NET_ACCESS_DENIED, &to_signal);
    } else {
      try {
        protocol->ParseResponse(reply, packet.get());
        to_signal = protocol;
        resend_count_ = 0;
        pending_.clear();
        // A heartbeat stays current, so that pushes on this connection reach it.
        if (protocol->flags() != CProtocol::kHeartbeatFlag) current_.reset();
      } catch (const std::bad_alloc&) {
        to_signal.reset();
        CompleteLocked(NET_PACKET_DESERIALIZE_ERROR, &to_signal);
      }
    }
  }
  Signal(to_signal);
}

void CHttpConnection::Shutdown(int32_t net_result) {
  std::shared_ptr<CProtocol> to_signal;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // finished_ is set after CompleteLocked, and Send and every event handler check it first, so
    // nothing reopens the connection.
    if (finished_) return;
    CompleteLocked(net_result, &to_signal);
    finished_ = true;
  }
  Signal(to_signal);
}

}  // namespace DiskNetWork
