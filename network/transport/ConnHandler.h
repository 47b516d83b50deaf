#pragma once

#include <winsock2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DiskNetWork {

struct HttpReply;
class CConnHandler;

// The handler kind an owner asks the socket engine for.
enum HandlerKind : uint32_t {
  kHandlerUdp = 0,
  kHandlerHttpClient = 1,
  kHandlerTcpClient = 2,
  kHandlerTcpServer = 3,
  kHandlerHttpProxyOverHttp = 4,
  kHandlerSock4ProxyOverHttp = 5,
  kHandlerSock5ProxyOverHttp = 6,
  kHandlerHttpProxyOverTcp = 7,
  kHandlerSock4ProxyOverTcp = 8,
  kHandlerSock5ProxyOverTcp = 9,
  kHandlerSock5UdpAssociate = 10,
  kHandlerKindLast = 10,
};

// What an owner opens. Addresses and ports are in network order.
struct EndPoint {
  uint32_t kind = kHandlerHttpClient;
  uint32_t address = 0;  // the peer: the server (clients), the datagram target (UDP)
  uint16_t port = 0;
  uint32_t local_address = 0;  // bound by UDP and listening sockets; 0 = any
  uint16_t local_port = 0;
  uint32_t proxy_address = 0;  // proxy kinds: the proxy to connect to
  uint16_t proxy_port = 0;
  std::string proxy_user;
  std::string proxy_password;
};

// Negotiation states of a handler. Plain clients go 0 -> 2; proxies pass through 1 and their own
// states on the way.
enum HandlerState : uint32_t {
  kStateConnecting = 0,
  kStateTcpConnected = 1,  // connected to the proxy, nothing sent yet
  kStateReady = 2,         // data passes
  kStateHttpConnectSent = 3,
  kStateSock4RequestSent = 4,
  kStateSock5GreetingSent = 5,
  kStateSock5AuthSent = 6,
  kStateSock5RequestSent = 7,
  kStateClosed = 100,
};

// Where handlers report. Called on the engine's worker thread with the engine lock held.
class IConnEvents {
 public:
  virtual ~IConnEvents() = default;
  virtual void OnHandlerConnected(uint32_t handle) = 0;
  virtual void OnHandlerClosed(uint32_t handle) = 0;
  virtual void OnHandlerHttpReply(uint32_t handle, HttpReply&& reply) = 0;
  // One whole packet taken from a stream or a datagram.
  virtual void OnHandlerPacket(uint32_t handle, std::vector<uint8_t>&& bytes) = 0;
  // Splits packets off a stream: the length of the packet at the start of `data` when it is all
  // there, 0 when more bytes are needed; sets *invalid when the bytes cannot start a packet.
  virtual size_t PacketLength(const uint8_t* data, size_t size, bool* invalid) = 0;
  // Takes a socket accepted by a listening handler; returns its handle (0 = refused).
  virtual uint32_t AdoptHandler(std::shared_ptr<CConnHandler> handler) = 0;
};

// One socket of the engine. The engine owns its handlers; every call into a handler is made with
// the engine lock held, either by the worker thread (the readiness steps) or by the owner's
// thread (Open, Send, and closing on request).
class CConnHandler {
 public:
  explicit CConnHandler(IConnEvents* events) : events_(events) {}
  virtual ~CConnHandler();
  CConnHandler(const CConnHandler&) = delete;
  CConnHandler& operator=(const CConnHandler&) = delete;

  // Creates the socket and starts connecting, binding or listening. False leaves no socket.
  virtual bool Open(const EndPoint& endpoint) = 0;
  // Closes the socket without reporting an event (the owner asked for it).
  virtual void Close();
  // Queues owner data for the peer. Data sent before the handler is ready waits for it.
  virtual bool Send(const uint8_t* data, size_t size);
  // Readiness steps, from the worker's select pass.
  virtual void OnReadable();
  virtual void OnWritable();
  virtual void OnError();
  // True when the socket belongs in the write set: connecting, or output waiting for room.
  virtual bool WantsWrite() const;

  void set_handle(uint32_t handle) { handle_ = handle; }
  uint32_t handle() const { return handle_; }
  SOCKET socket() const { return socket_; }
  uint32_t state() const { return state_; }
  bool closed() const { return state_ == kStateClosed; }
  const EndPoint& endpoint() const { return endpoint_; }

 protected:
  // Hook: the TCP connect to the peer (or the proxy) completed. Plain clients become ready;
  // proxies start negotiating.
  virtual void OnTransportConnected();
  // Hook: bytes were appended to input_; consume what forms whole units.
  virtual void OnInput() {}

  // Starts a non-blocking TCP connect to address:port (network order).
  bool ConnectStream(uint32_t address, uint16_t port);
  // Takes over an already connected socket (accepted by a listening handler).
  void AttachConnected(SOCKET socket);
  // Puts bytes on the wire now, ahead of owner data that waits for readiness.
  bool WriteRaw(const uint8_t* data, size_t size);
  // State 2: report connected, release owner data held back until now.
  void BecomeReady();
  // Closes the socket and reports the close to the owner, once.
  void Fail();
  void CloseSocket();

  IConnEvents* events_;
  uint32_t handle_ = 0;
  uint32_t state_ = kStateConnecting;
  SOCKET socket_ = INVALID_SOCKET;
  EndPoint endpoint_;
  std::vector<uint8_t> input_;

 private:
  bool FlushOutput();

  bool connecting_ = false;
  std::vector<uint8_t> output_;  // accepted for the wire, not yet taken by the socket
  std::vector<uint8_t> held_;    // owner data waiting for the handler to be ready
};

// Socket options shared by the stream kinds: buffers of `buffer_bytes` each way, non-blocking.
bool ConfigureSocket(SOCKET socket, int buffer_bytes);

constexpr int kSocketBufferBytes = 65536;
constexpr size_t kReadChunkBytes = 65536;

}  // namespace DiskNetWork
