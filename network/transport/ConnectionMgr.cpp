/*
 * Frames storage-protocol packets for the socket engine and manages the pool of HTTP connections
 * that carry requests. Submit numbers a request, registers its waiter with the net context, picks
 * a connection through GetConnection and sends on it. The manager's thread takes engine events,
 * finds the owning connection by handle and passes on connects, closes and replies. The pool lock
 * guards only the list: connections are shut down and events dispatched after it is released.
 */
#include "network/transport/ConnectionMgr.h"

#include <chrono>

#include "network/transport/Protocol.h"
#include "network/codec/ProtocolCodes.h"

namespace DiskNetWork {

// Returns 0 to ask for more bytes until the whole announced packet is present. For example, a
// header announcing 100 with 80 bytes buffered gives 0, and with 120 bytes buffered gives 100. A
// length below the header size or above the maximum marks the stream invalid, since no number of
// further bytes could make it a packet.
size_t PacketTraits<VUDiskBinPacket>::Length(const uint8_t* data, size_t size, bool* invalid) {
  if (size < VUDiskHeader::kSize) return 0;
  const uint32_t length = VUDiskHeader().GetNetLength(data);
  if (length < VUDiskHeader::kSize || length > VUDiskBinPacket::kMaxPacketLength) {
    *invalid = true;
    return 0;
  }
  return length <= size ? length : 0;
}

std::shared_ptr<VUDiskBinPacket> PacketTraits<VUDiskBinPacket>::FromBytes(std::vector<uint8_t>&& bytes) {
  auto packet = std::make_shared<VUDiskBinPacket>(std::move(bytes), 0);
  // A stream packet must be complete by its own data length; otherwise the caller gets null.
  if (!packet->IsComplete(packet->GetDataLength())) packet.reset();
  return packet;
}

std::shared_ptr<VUDiskBinPacket> PacketTraits<VUDiskBinPacket>::FromReplyBody(std::vector<uint8_t>&& bytes) {
  auto packet = std::make_shared<VUDiskBinPacket>(std::move(bytes), 0);
  if (packet->GetDataLength() < VUDiskHeader::kSize) packet.reset();
  return packet;
}

CConnectionMgr::CConnectionMgr(std::shared_ptr<CNetContext> context) : context_(std::move(context)) {
  // If the engine fails to start, running_ stays false and every Submit completes at once with
  // NET_CONN_INVALID_ERROR.
  if (!engine_.Start()) return;
  // running_ is set before the thread starts so ThreadRoutine's loop does not exit at its first
  // check.
  running_ = true;
  if (!thread_.Start([this] { ThreadRoutine(); })) running_ = false;
}

CConnectionMgr::~CConnectionMgr() { Stop(); }

void CConnectionMgr::Stop() {
  // exchange lets Stop run only once, so the destructor after an explicit Stop does nothing.
  if (stopped_.exchange(true)) return;
  // Clearing running_ first makes GetConnection return null and ends ThreadRoutine's loop within
  // one 10 ms wait. Join then ensures no event is dispatched while connections are being shut
  // down.
  running_ = false;
  thread_.Join();
  std::list<std::shared_ptr<CHttpConnection>> pool;
  {
    std::lock_guard<std::recursive_mutex> guard(pool_lock_);
    // The pool is emptied under the lock but shut down outside it, so completion callbacks never
    // run with the pool lock held.
    pool.swap(pool_);
  }
  // No waiter may be left waiting for a completion that will never come.
  for (auto& connection : pool) connection->Shutdown(NET_USER_CLOSED);
  engine_.Stop();
  // Anything still registered with the context, such as a request that never reached a connection,
  // is completed last.
  context_->CompleteAll(NET_USER_CLOSED);
}

size_t CConnectionMgr::ConnectionCount() const {
  std::lock_guard<std::recursive_mutex> guard(pool_lock_);
  return pool_.size();
}

std::shared_ptr<CHttpConnection> CConnectionMgr::GetConnection(const std::string& host, uint16_t port,
                                                               const CProtocol* protocol) {
  const bool final_heartbeat = protocol != nullptr && protocol->flags() == CProtocol::kFinalHeartbeatFlag;
  std::vector<std::shared_ptr<CHttpConnection>> dropped;
  std::shared_ptr<CHttpConnection> found;
  // A heartbeat goes back to (and its final request closes) the connection it is current on,
  // never an idle command connection to the same endpoint that happens to come first.
  std::shared_ptr<CHttpConnection> carrier;
  {
    std::lock_guard<std::recursive_mutex> guard(pool_lock_);
    if (!running_) return nullptr;
    // Each same-endpoint connection that is free for this protocol is sorted: the first that
    // carries the protocol becomes the carrier, the first other one becomes found, and any further
    // idle one is removed. Example: [A idle, B carrying this heartbeat, C idle] gives found A,
    // carrier B, and C dropped; the carrier then wins.
    for (auto it = pool_.begin(); it != pool_.end();) {
      CHttpConnection& connection = **it;
      if (connection.host() != host || connection.port() != port || connection.IsBusyFor(protocol)) {
        ++it;
      } else if (!carrier && connection.Carries(protocol)) {
        carrier = *it++;
      } else if (!found) {
        found = *it++;
      } else if (connection.IsIdle()) {
        dropped.push_back(*it);
        it = pool_.erase(it);
      } else {
        ++it;
      }
    }
    // A final heartbeat never falls back to found or to a new connection, so it gets null when no
    // connection carries it.
    if (carrier || final_heartbeat) {
      found = carrier;
    } else {
      if (!found && pool_.size() >= kMaxConnections) {
        // Connections are appended, so the first idle one is the oldest. Only one is evicted,
        // which makes room for exactly the connection created below.
        for (auto it = pool_.begin(); it != pool_.end(); ++it) {
          if ((*it)->IsIdle()) {
            dropped.push_back(*it);
            pool_.erase(it);
            break;
          }
        }
      }
      if (!found && pool_.size() < kMaxConnections) {
        found = std::make_shared<CHttpConnection>(this, host, port);
        pool_.push_back(found);
      }
    }
  }
  // Shutdown runs after the lock is released, as in Stop.
  for (auto& connection : dropped) connection->Shutdown(NET_USER_CLOSED);
  return found;
}

void CConnectionMgr::Submit(const std::shared_ptr<CProtocol>& protocol, std::shared_ptr<CNetWorkCallback> callback) {
  if (!running_) {
    protocol->set_net_result(NET_CONN_INVALID_ERROR);
    if (callback) callback->OnComplete(protocol);
    return;
  }
  // A resubmitted heartbeat has flags set and already holds a sequence, which it keeps; every
  // other request gets a fresh one.
  const bool keeps_sequence = protocol->flags() != 0 && protocol->sequence() != 0;
  if (!keeps_sequence) protocol->set_sequence(context_->NextSequence());
  // The waiter is registered before a connection is sought, so even the immediate failure below
  // completes through the context.
  context_->Register(protocol, std::move(callback));
  std::shared_ptr<CHttpConnection> connection = GetConnection(protocol->host(), protocol->port(), protocol.get());
  if (!connection) {
    // A final heartbeat whose connection is already gone has nothing left to close.
    protocol->set_net_result(protocol->flags() == CProtocol::kFinalHeartbeatFlag ? NET_USER_CLOSED
                                                                                 : NET_CONN_INVALID_ERROR);
    context_->Complete(protocol);
    return;
  }
  connection->Send(protocol);
}

std::shared_ptr<CHttpConnection> CConnectionMgr::FindByHandle(uint32_t handle) const {
  std::lock_guard<std::recursive_mutex> guard(pool_lock_);
  for (const auto& connection : pool_)
    if (connection->IsHandle(handle)) return connection;
  return nullptr;
}

void CConnectionMgr::ThreadRoutine() {
  using Event = CCommunication<VUDiskBinPacket>::Event;
  while (running_) {
    Event event;
    // The 10 ms timeout lets the loop notice running_ turning false even when no events arrive.
    if (!engine_.TakeEvent(&event, std::chrono::milliseconds(10))) continue;
    // FindByHandle releases the pool lock before returning, so the connection's handlers run
    // without it.
    std::shared_ptr<CHttpConnection> connection = FindByHandle(event.handle);
    if (!connection) continue;  // a handle its connection has already let go of
    switch (event.kind) {
      case Event::kConnected: connection->OnConnected(); break;
      case Event::kClosed: connection->OnClosed(); break;
      case Event::kReply: connection->OnReply(event.reply, event.packet); break;
      default: break;
    }
  }
}

}  // namespace DiskNetWork
