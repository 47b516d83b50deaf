#pragma once

// Keeps the content connections of an engine alive between transfers: a run of small files then
// pays for one TCP connection (and its receive buffer) instead of one per file.
// New connections go through the proxy the engine was given (none until then); a proxy change
// drops the idle ones, and one out with a transfer at the change is closed when it comes back,
// so every later transfer goes the new way.
// Any thread. A connection belongs to one transfer while it is taken out.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Util/BlockingHttpClient.h"
#include "network/transport/NetProxyRecord.h"

namespace DiskTransfer {

class CConnectionPool {
 public:
  explicit CConnectionPool(size_t maxIdlePerServer = 8) : maxIdle_(maxIdlePerServer) {}
  CConnectionPool(const CConnectionPool&) = delete;
  CConnectionPool& operator=(const CConnectionPool&) = delete;

  // The most recently returned idle connection to host:port (reused = true), or a new one not
  // yet connected (reused = false). The server may have closed an idle one meanwhile: a request
  // that fails on a reused connection before any answer is to be sent again on a new one.
  // *generation: the proxy settings' generation it belongs to (for Connect and Give).
  std::unique_ptr<Http::CConnection> Take(const std::string& host, uint16_t port, bool* reused,
                                          uint64_t* generation);
  // Back after a complete exchange; kept only when it is open, nothing of it is left unread and
  // the proxy has not changed since its generation.
  void Give(std::unique_ptr<Http::CConnection> connection, uint64_t generation);
  void Clear();

  // The proxy for new connections from now on (kind 2: none).
  void SetProxy(const DiskNetWork::NetProxyRecord& proxy);
  // Connects a new connection to host:port the current proxy's way; *generation: the proxy
  // settings it was made under.
  bool Connect(Http::CConnection* connection, const std::string& host, uint16_t port, uint32_t timeoutMs,
               uint64_t* generation);

 private:
  const size_t maxIdle_;
  std::mutex lock_;
  DiskNetWork::NetProxyRecord proxy_;
  uint64_t generation_ = 0;
  std::vector<std::unique_ptr<Http::CConnection>> idle_;  // oldest first
};

// A connection taken from a pool for one transfer, connected on first use and handed back at
// the end unless the transfer dropped it.
class CPooledConnection {
 public:
  CPooledConnection(CConnectionPool* pool, const std::string& host, uint16_t port, uint32_t timeoutMs);
  ~CPooledConnection();
  CPooledConnection(const CPooledConnection&) = delete;
  CPooledConnection& operator=(const CPooledConnection&) = delete;

  // Connected (a new connection when there is none). False when the server cannot be reached.
  bool Ensure();
  // Whether the connection in hand came from the pool and has not yet carried a full answer.
  bool Reused() const { return reused_; }
  // The current exchange got its answer: a failure from now on is not the pool's stale one.
  void Answered() { reused_ = false; }
  // Closes it; the next Ensure makes a new one.
  void Drop();
  Http::CConnection& operator*() { return *connection_; }
  Http::CConnection* operator->() { return connection_.get(); }

 private:
  CConnectionPool* pool_;
  std::string host_;
  uint16_t port_;
  uint32_t timeoutMs_;
  bool reused_ = false;
  uint64_t generation_ = 0;
  std::unique_ptr<Http::CConnection> connection_;
};

}  // namespace DiskTransfer
