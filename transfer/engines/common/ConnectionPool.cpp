#include "transfer/engines/common/ConnectionPool.h"

#include "network/transport/ProxyTunnel.h"

namespace DiskTransfer {

std::unique_ptr<Http::CConnection> CConnectionPool::Take(const std::string& host, uint16_t port, bool* reused,
                                                         uint64_t* generation) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    *generation = generation_;  // every idle one was made under the current proxy
    for (size_t i = idle_.size(); i-- > 0;) {
      if (idle_[i]->Host() != host || idle_[i]->Port() != port) continue;
      std::unique_ptr<Http::CConnection> found = std::move(idle_[i]);
      idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
      *reused = true;
      return found;
    }
  }
  *reused = false;
  return std::make_unique<Http::CConnection>();
}

void CConnectionPool::Give(std::unique_ptr<Http::CConnection> connection, uint64_t generation) {
  if (!connection || !connection->Reusable()) return;
  std::unique_ptr<Http::CConnection> oldest;  // closed outside the lock
  std::lock_guard<std::mutex> hold(lock_);
  if (generation != generation_) {
    oldest = std::move(connection);  // made before the proxy changed
    return;
  }
  size_t same = 0;
  size_t first = idle_.size();
  for (size_t i = 0; i < idle_.size(); ++i) {
    if (idle_[i]->Host() != connection->Host() || idle_[i]->Port() != connection->Port()) continue;
    if (first == idle_.size()) first = i;
    ++same;
  }
  if (same >= maxIdle_) {
    oldest = std::move(idle_[first]);
    idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(first));
  }
  idle_.push_back(std::move(connection));
}

void CConnectionPool::Clear() {
  std::vector<std::unique_ptr<Http::CConnection>> all;
  std::lock_guard<std::mutex> hold(lock_);
  all.swap(idle_);
}

void CConnectionPool::SetProxy(const DiskNetWork::NetProxyRecord& proxy) {
  std::vector<std::unique_ptr<Http::CConnection>> all;  // closed outside the lock
  std::lock_guard<std::mutex> hold(lock_);
  proxy_ = proxy;
  ++generation_;
  all.swap(idle_);
}

bool CConnectionPool::Connect(Http::CConnection* connection, const std::string& host, uint16_t port,
                              uint32_t timeoutMs, uint64_t* generation) {
  DiskNetWork::NetProxyRecord proxy;
  {
    std::lock_guard<std::mutex> hold(lock_);
    proxy = proxy_;
    *generation = generation_;
  }
  return DiskNetWork::ConnectThroughProxy(proxy, host, port, timeoutMs, connection);
}

CPooledConnection::CPooledConnection(CConnectionPool* pool, const std::string& host, uint16_t port,
                                     uint32_t timeoutMs)
    : pool_(pool), host_(host), port_(port), timeoutMs_(timeoutMs) {}

CPooledConnection::~CPooledConnection() {
  if (pool_ && connection_) pool_->Give(std::move(connection_), generation_);
}

bool CPooledConnection::Ensure() {
  if (connection_ && connection_->IsOpen()) return true;
  reused_ = false;
  if (!connection_ && pool_) {
    connection_ = pool_->Take(host_, port_, &reused_, &generation_);
    if (reused_ && connection_->IsOpen()) return true;
    reused_ = false;
  }
  if (!connection_) connection_ = std::make_unique<Http::CConnection>();
  if (pool_) return pool_->Connect(connection_.get(), host_, port_, timeoutMs_, &generation_);
  return connection_->Connect(host_, port_, timeoutMs_);
}

void CPooledConnection::Drop() {
  if (connection_) connection_->Close();
  reused_ = false;
}

}  // namespace DiskTransfer
