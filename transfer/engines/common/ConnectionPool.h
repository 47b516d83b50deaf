#pragma once

// Keeps the content connections of an engine alive between transfers: a run of small files then
// pays for one TCP connection (and its receive buffer) instead of one per file.
// Any thread. A connection belongs to one transfer while it is taken out.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Util/BlockingHttpClient.h"

namespace DiskTransfer {

class CConnectionPool {
 public:
  explicit CConnectionPool(size_t maxIdlePerServer = 8) : maxIdle_(maxIdlePerServer) {}
  CConnectionPool(const CConnectionPool&) = delete;
  CConnectionPool& operator=(const CConnectionPool&) = delete;

  // The most recently returned idle connection to host:port (reused = true), or a new one not
  // yet connected (reused = false). The server may have closed an idle one meanwhile: a request
  // that fails on a reused connection before any answer is to be sent again on a new one.
  std::unique_ptr<Http::CConnection> Take(const std::string& host, uint16_t port, bool* reused);
  // Back after a complete exchange; kept only when it is open and nothing of it is left unread.
  void Give(std::unique_ptr<Http::CConnection> connection);
  void Clear();

 private:
  const size_t maxIdle_;
  std::mutex lock_;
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
  std::unique_ptr<Http::CConnection> connection_;
};

}  // namespace DiskTransfer
