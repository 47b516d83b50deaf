#pragma once

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "network/transport/ConnHandler.h"
#include "network/transport/FundCache.h"
#include "network/transport/FundThread.h"
#include "network/transport/MsgObj.h"

namespace DiskNetWork {

// The select-driven socket engine without its packet type: the handler table, the worker thread
// and the open/send/close services. CCommunication<Packet> adds the event queue.
//
// Threads: any thread may call Open, Send, Close (they take the engine lock); the worker thread
// runs the select passes and every readiness step under the same lock. Sockets are closed only
// by the worker (or after it stopped), never while it may be selecting on them.
class CCommunicationBase : protected IConnEvents {
 public:
  // One select pass watches at most this many sockets; further ones wait for a later pass.
  static constexpr size_t kMaxSocketsPerPass = 64;

  CCommunicationBase();
  ~CCommunicationBase() override;
  CCommunicationBase(const CCommunicationBase&) = delete;
  CCommunicationBase& operator=(const CCommunicationBase&) = delete;

  // Starts the worker; false when the socket library or the thread could not start.
  bool Start();
  // Stops the worker and closes every handler. Derived classes call it in their destructor.
  void Stop();

  // A handler of endpoint.kind; 0 when the kind is unknown or the socket could not be made.
  // Proxy kinds without a usable proxy address (0 or 255.255.255.255) fall back to their base.
  uint32_t Open(const EndPoint& endpoint);
  bool Send(uint32_t handle, const uint8_t* data, size_t size);
  // Forgets the handler at once (no event for it) and has the worker close its socket.
  void Close(uint32_t handle);

  // True while the handle's handler exists and has not failed (a peer close not yet taken from
  // the event queue shows here already).
  bool IsOpen(uint32_t handle) const;

  // Diagnostics and tests.
  size_t HandlerCount() const;
  // The local port (host order) of a handler's socket, 0 when unknown.
  uint16_t LocalPort(uint32_t handle) const;

  // The kind a request for `kind` is served with (fallbacks applied); -1 when refused.
  static int EffectiveKind(const EndPoint& endpoint);

 protected:
  uint32_t AdoptHandler(std::shared_ptr<CConnHandler> handler) override;

 private:
  std::shared_ptr<CConnHandler> MakeHandler(int kind, const EndPoint& endpoint);
  uint32_t InsertLocked(std::shared_ptr<CConnHandler> handler);
  void WorkerLoop();
  void Housekeeping();

  mutable std::recursive_mutex lock_;
  std::map<uint32_t, std::shared_ptr<CConnHandler>> handlers_;
  std::vector<std::shared_ptr<CConnHandler>> closing_;  // forgotten handlers whose socket waits to be closed
  uint32_t next_handle_ = 1;
  uint32_t next_watched_handle_ = 0;  // where the next select pass starts
  std::atomic<bool> stop_{false};
  fund::Thread worker_;
  bool socket_library_ = false;
  bool running_ = false;
};

// How the engine turns bytes into `Packet`s; specialised for each packet type.
//   static size_t Length(const uint8_t* data, size_t size, bool* invalid);
//       the length of the packet starting at data when all of it is there, else 0; *invalid
//       when the bytes cannot start a packet
//   static std::shared_ptr<Packet> FromBytes(std::vector<uint8_t>&& bytes);
//       the packet when the bytes are exactly one whole packet (taking them over), else null
//   static std::shared_ptr<Packet> FromReplyBody(std::vector<uint8_t>&& bytes);
//       the packet an HTTP reply body carries (taking the bytes over), checked only as far as
//       its owner needs before it judges the reply itself; null when the bytes cannot be one
template <class Packet>
struct PacketTraits;

// The socket engine for one packet type. Handlers' events queue up as MsgObjImp<Packet> records
// that the owner takes with TakeEvent.
template <class Packet>
class CCommunication : public CCommunicationBase {
 public:
  using Event = MsgObjImp<Packet>;

  CCommunication() = default;
  ~CCommunication() override { Stop(); }

  // Owner's thread: the oldest event, waiting at most `wait` for one.
  bool TakeEvent(Event* event, std::chrono::milliseconds wait) { return events_.Take(event, wait); }

 protected:
  void OnHandlerConnected(uint32_t handle) override { PostSimple(Event::kConnected, handle); }
  void OnHandlerClosed(uint32_t handle) override { PostSimple(Event::kClosed, handle); }
  void OnHandlerHttpReply(uint32_t handle, HttpReply&& reply) override {
    Event event;
    event.kind = Event::kReply;
    event.handle = handle;
    // The body's bytes move into the packet: a reply is held once, not once per layer.
    if (!reply.body.empty()) event.packet = PacketTraits<Packet>::FromReplyBody(std::move(reply.body));
    reply.body.clear();
    event.reply = std::move(reply);
    events_.Push(std::move(event));
  }
  void OnHandlerPacket(uint32_t handle, std::vector<uint8_t>&& bytes) override {
    Event event;
    event.kind = Event::kReply;
    event.handle = handle;
    event.packet = PacketTraits<Packet>::FromBytes(std::move(bytes));
    events_.Push(std::move(event));
  }
  size_t PacketLength(const uint8_t* data, size_t size, bool* invalid) override {
    return PacketTraits<Packet>::Length(data, size, invalid);
  }

 private:
  void PostSimple(uint32_t kind, uint32_t handle) {
    Event event;
    event.kind = kind;
    event.handle = handle;
    events_.Push(std::move(event));
  }

  fund::Cache<Event> events_;
};

}  // namespace DiskNetWork
