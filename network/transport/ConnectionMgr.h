#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/transport/Communication.h"
#include "network/transport/FundThread.h"
#include "network/transport/HttpConnection.h"
#include "network/transport/NetContext.h"
#include "network/codec/Packet.h"

namespace DiskNetWork {

class CProtocol;

// How the socket engine frames storage-protocol packets: a 58-byte header announcing a total
// length between 58 bytes and 50 MiB.
template <>
struct PacketTraits<VUDiskBinPacket> {
  static size_t Length(const uint8_t* data, size_t size, bool* invalid);
  static std::shared_ptr<VUDiskBinPacket> FromBytes(std::vector<uint8_t>&& bytes);
  // Any body that holds a header: the protocol checks the sequence number before completeness.
  static std::shared_ptr<VUDiskBinPacket> FromReplyBody(std::vector<uint8_t>&& bytes);
};

// Owns the socket engine and the pool of HTTP connections (at most 50), and runs the thread that
// hands socket events to the connections.
//
// Threads: Submit and GetConnection from any thread (the pool has its own lock, taken before a
// connection's mutex); socket events on the manager's thread; timers on the net context's
// I/O-service thread. Completion callbacks never run under the pool lock.
class CConnectionMgr {
 public:
  static constexpr size_t kMaxConnections = 50;

  // Starts the socket engine and the manager's thread; running() is false when either failed.
  explicit CConnectionMgr(std::shared_ptr<CNetContext> context);
  // Stop().
  ~CConnectionMgr();
  CConnectionMgr(const CConnectionMgr&) = delete;
  CConnectionMgr& operator=(const CConnectionMgr&) = delete;

  bool running() const { return running_.load(); }

  // The one road of a request: gives the protocol the next sequence number (a heartbeat that is
  // already registered keeps its own), registers `callback` as its waiter, and sends it on a
  // pooled connection to the protocol's host and port. The callback is told the outcome exactly
  // once (a heartbeat again for every later reply or push on its connection); with no
  // connection to be had the outcome is NET_CONN_INVALID_ERROR (NET_USER_CLOSED for a final
  // heartbeat whose connection is already gone).
  void Submit(const std::shared_ptr<CProtocol>& protocol, std::shared_ptr<CNetWorkCallback> callback);

  // A connection to host:port that is free for `protocol` (null: for any new exchange); the one
  // whose current exchange is `protocol` comes first. A final heartbeat gets only that one, and
  // null when no connection carries it: nothing is opened just to be closed. Idle duplicates to
  // the same endpoint are dropped and their sockets closed. A full pool gives up its oldest idle
  // connection to another endpoint; null when all 50 are busy.
  std::shared_ptr<CHttpConnection> GetConnection(const std::string& host, uint16_t port,
                                                 const CProtocol* protocol = nullptr);

  // Stops the thread, completes every exchange still open with NET_USER_CLOSED, closes every
  // socket. Submit afterwards completes at once with NET_CONN_INVALID_ERROR.
  void Stop();

  CNetContext& context() { return *context_; }
  size_t ConnectionCount() const;
  size_t SocketCount() const { return engine_.HandlerCount(); }

  // Services of the connections, each under the engine's lock.
  uint32_t OpenHandle(const EndPoint& endpoint) { return engine_.Open(endpoint); }
  bool SendHandle(uint32_t handle, const std::vector<uint8_t>& bytes) {
    return engine_.Send(handle, bytes.data(), bytes.size());
  }
  void CloseHandle(uint32_t handle) { engine_.Close(handle); }
  bool IsHandleOpen(uint32_t handle) const { return engine_.IsOpen(handle); }

 private:
  void ThreadRoutine();
  std::shared_ptr<CHttpConnection> FindByHandle(uint32_t handle) const;

  const std::shared_ptr<CNetContext> context_;  // outlives the connections and their timers
  CCommunication<VUDiskBinPacket> engine_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopped_{false};
  fund::Thread thread_;
  mutable std::recursive_mutex pool_lock_;
  std::list<std::shared_ptr<CHttpConnection>> pool_;
};

}  // namespace DiskNetWork
