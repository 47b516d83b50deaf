#include "network/transport/Communication.h"

#include <ws2tcpip.h>

#include "network/transport/HttpClient.h"
#include "network/transport/HttpProxy.h"
#include "network/transport/ProxyClient.h"
#include "network/transport/Sock4Proxy.h"
#include "network/transport/Sock5Proxy.h"
#include "network/transport/TcpClient.h"
#include "network/transport/TcpServer.h"
#include "network/transport/UdpClient.h"

namespace DiskNetWork {
namespace {

bool UsableProxy(uint32_t address) { return address != 0 && address != 0xFFFFFFFFu; }

template <class Base>
std::shared_ptr<CConnHandler> MakeProxy(IConnEvents* events, int proxy, const EndPoint& endpoint) {
  std::unique_ptr<IProxyNegotiation> negotiation = MakeProxyNegotiation(proxy, endpoint);
  if (!negotiation) return nullptr;
  return std::make_shared<CProxyClient<Base>>(events, std::move(negotiation));
}

}  // namespace

std::unique_ptr<IProxyNegotiation> MakeProxyNegotiation(int proxy, const EndPoint& endpoint) {
  switch (proxy) {
    case 0:
      return std::make_unique<CHttpProxy>(endpoint.address, endpoint.port, endpoint.proxy_user, endpoint.proxy_password);
    case 1:
      return std::make_unique<CSock4Proxy>(endpoint.address, endpoint.port);
    default:
      if (!CSock5Proxy::CredentialsFit(endpoint.proxy_user, endpoint.proxy_password)) return nullptr;
      return std::make_unique<CSock5Proxy>(endpoint.address, endpoint.port, endpoint.proxy_user,
                                           endpoint.proxy_password,
                                           proxy == 3 ? CSock5Proxy::kUdpAssociate : CSock5Proxy::kConnect);
  }
}

CCommunicationBase::CCommunicationBase() {
  WSADATA data;
  socket_library_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

CCommunicationBase::~CCommunicationBase() {
  Stop();
  if (socket_library_) WSACleanup();
}

bool CCommunicationBase::Start() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (running_) return true;
  if (!socket_library_ || worker_.started()) return false;
  stop_ = false;
  running_ = worker_.Start([this] { WorkerLoop(); });
  return running_;
}

void CCommunicationBase::Stop() {
  stop_ = true;
  worker_.Join();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  running_ = false;
  for (auto& entry : handlers_) entry.second->Close();
  handlers_.clear();
  for (auto& handler : closing_) handler->Close();
  closing_.clear();
}

int CCommunicationBase::EffectiveKind(const EndPoint& endpoint) {
  const uint32_t kind = endpoint.kind;
  if (kind > kHandlerKindLast) return -1;
  if (kind >= kHandlerHttpProxyOverHttp && !UsableProxy(endpoint.proxy_address)) {
    if (kind <= kHandlerSock5ProxyOverHttp) return kHandlerHttpClient;
    if (kind <= kHandlerSock5ProxyOverTcp) return kHandlerTcpClient;
    return kHandlerUdp;
  }
  return static_cast<int>(kind);
}

std::shared_ptr<CConnHandler> CCommunicationBase::MakeHandler(int kind, const EndPoint& endpoint) {
  IConnEvents* const events = this;
  switch (kind) {
    case kHandlerUdp: return std::make_shared<CUdp>(events);
    case kHandlerHttpClient: return std::make_shared<CHttpClient>(events);
    case kHandlerTcpClient: return std::make_shared<CTcpClient>(events);
    case kHandlerTcpServer: return std::make_shared<CTcpServer>(events);
    case kHandlerHttpProxyOverHttp: return MakeProxy<CHttpClient>(events, 0, endpoint);
    case kHandlerSock4ProxyOverHttp: return MakeProxy<CHttpClient>(events, 1, endpoint);
    case kHandlerSock5ProxyOverHttp: return MakeProxy<CHttpClient>(events, 2, endpoint);
    case kHandlerHttpProxyOverTcp: return MakeProxy<CTcpClient>(events, 0, endpoint);
    case kHandlerSock4ProxyOverTcp: return MakeProxy<CTcpClient>(events, 1, endpoint);
    case kHandlerSock5ProxyOverTcp: return MakeProxy<CTcpClient>(events, 2, endpoint);
    case kHandlerSock5UdpAssociate: return MakeProxy<CTcpClient>(events, 3, endpoint);
    default: return nullptr;
  }
}

uint32_t CCommunicationBase::InsertLocked(std::shared_ptr<CConnHandler> handler) {
  // Handles are never 0 and are not reused while the counter has not wrapped, so an event for a
  // closed handle can never reach the handle's next owner.
  uint32_t handle = next_handle_;
  while (handle == 0 || handlers_.count(handle) != 0) ++handle;
  next_handle_ = handle + 1;
  handler->set_handle(handle);
  handlers_[handle] = std::move(handler);
  return handle;
}

uint32_t CCommunicationBase::Open(const EndPoint& endpoint) {
  const int kind = EffectiveKind(endpoint);
  if (kind < 0) return 0;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!running_) return 0;
  std::shared_ptr<CConnHandler> handler = MakeHandler(kind, endpoint);
  if (!handler) return 0;
  // The handle is known before the socket starts, so every event carries it.
  const uint32_t handle = InsertLocked(handler);
  if (!handler->Open(endpoint)) {
    handlers_.erase(handle);
    return 0;
  }
  return handle;
}

uint32_t CCommunicationBase::AdoptHandler(std::shared_ptr<CConnHandler> handler) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!running_ || handlers_.size() >= kMaxSocketsPerPass * 16) return 0;
  return InsertLocked(std::move(handler));
}

bool CCommunicationBase::Send(uint32_t handle, const uint8_t* data, size_t size) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = handlers_.find(handle);
  if (it == handlers_.end()) return false;
  return it->second->Send(data, size);
}

void CCommunicationBase::Close(uint32_t handle) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = handlers_.find(handle);
  if (it == handlers_.end()) return;
  if (running_) {
    closing_.push_back(it->second);
  } else {
    it->second->Close();
  }
  handlers_.erase(it);
}

bool CCommunicationBase::IsOpen(uint32_t handle) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = handlers_.find(handle);
  return it != handlers_.end() && !it->second->closed();
}

size_t CCommunicationBase::HandlerCount() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return handlers_.size();
}

uint16_t CCommunicationBase::LocalPort(uint32_t handle) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = handlers_.find(handle);
  if (it == handlers_.end() || it->second->socket() == INVALID_SOCKET) return 0;
  sockaddr_in local = {};
  int length = sizeof local;
  if (getsockname(it->second->socket(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

void CCommunicationBase::Housekeeping() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (auto& handler : closing_) handler->Close();
  closing_.clear();
  for (auto it = handlers_.begin(); it != handlers_.end();) {
    if (it->second->closed()) {
      it->second->Close();
      it = handlers_.erase(it);
    } else {
      ++it;
    }
  }
}

void CCommunicationBase::WorkerLoop() {
  std::vector<std::shared_ptr<CConnHandler>> watched;
  while (!stop_) {
    Housekeeping();
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    watched.clear();
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      // With more sockets than one pass can watch, each pass starts where the last one stopped,
      // so every socket gets its turn.
      auto it = handlers_.lower_bound(next_watched_handle_);
      for (size_t visited = 0; visited < handlers_.size(); ++visited, ++it) {
        if (it == handlers_.end()) it = handlers_.begin();
        CConnHandler& handler = *it->second;
        if (handler.closed() || handler.socket() == INVALID_SOCKET) continue;
        if (watched.size() == kMaxSocketsPerPass) break;
        FD_SET(handler.socket(), &readable);
        FD_SET(handler.socket(), &failed);
        if (handler.WantsWrite()) FD_SET(handler.socket(), &writable);
        watched.push_back(it->second);
      }
      next_watched_handle_ = watched.size() == kMaxSocketsPerPass ? watched.back()->handle() + 1 : 0;
    }
    if (watched.empty()) {
      Sleep(1);
      continue;
    }
    timeval wait = {0, 10000};
    const int ready = select(0, &readable, &writable, &failed, &wait);
    if (ready <= 0) {
      Sleep(1);
      continue;
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (auto& handler : watched) {
      // A handler closed or forgotten since the sets were built is not touched.
      auto it = handlers_.find(handler->handle());
      if (it == handlers_.end() || it->second != handler || handler->closed()) continue;
      const SOCKET s = handler->socket();
      if (FD_ISSET(s, &failed)) {
        handler->OnError();
        continue;
      }
      if (FD_ISSET(s, &writable)) handler->OnWritable();
      if (FD_ISSET(s, &readable) && !handler->closed()) handler->OnReadable();
    }
  }
}

}  // namespace DiskNetWork
