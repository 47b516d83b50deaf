#pragma once

#include <winsock2.h>

#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/transport/ConnHandler.h"
#include "network/transport/HttpReply.h"
#include "network/transport/NetContext.h"
#include "network/codec/Packet.h"

namespace DiskNetWork {

class CConnectionMgr;
class CProtocol;

// One kept-alive HTTP connection to one host and port, carrying one CProtocol exchange at a
// time, through the proxy of the connection settings when one is chosen (a kept-alive socket
// opened before the settings changed is replaced at the next exchange). Every exchange it accepts ends exactly once with a NET result through the net context's
// completion routine: a reply (checked by CProtocol), access denied, a close by the server, a
// send failure, or the time-out after the re-sends.
//
// Threads: Send comes from the protocol client's thread, the socket events from the manager's
// thread, the timer from the I/O-service thread; one mutex serialises them. Completion callbacks
// run after that mutex is released. Owned by the manager's pool (shared).
class CHttpConnection : public std::enable_shared_from_this<CHttpConnection> {
 public:
  CHttpConnection(CConnectionMgr* manager, const std::string& host, uint16_t port);
  virtual ~CHttpConnection();
  CHttpConnection(const CHttpConnection&) = delete;
  CHttpConnection& operator=(const CHttpConnection&) = delete;

  // Socket events, from the manager's thread.
  virtual void OnConnected();
  virtual void OnClosed();
  virtual void OnReply(const HttpReply& reply, const std::shared_ptr<VUDiskBinPacket>& packet);
  virtual bool IsHandle(uint32_t handle) const;

  // Starts the exchange of `protocol`. False when it already completed with a failure (the
  // callback has been told). A connection busy with another exchange completes the new one with
  // NET_CONN_INVALID_ERROR. A final heartbeat (flags 0x8000) completes with NET_USER_CLOSED
  // without sending; it closes the connection only when that heartbeat is the current exchange,
  // and leaves any other connection as it is.
  bool Send(const std::shared_ptr<CProtocol>& protocol);

  // True when an exchange other than `protocol`'s is current (a heartbeat that stays current
  // between its exchanges counts, so commands never land on the heartbeat's connection).
  bool IsBusyFor(const CProtocol* protocol) const;
  // True when `protocol`'s exchange is the current one (a heartbeat stays current between its
  // exchanges).
  bool Carries(const CProtocol* protocol) const;
  // No current exchange at all.
  bool IsIdle() const;
  // Ends the connection for good: closes its socket and completes a current exchange with
  // `net_result`. Later calls do nothing; later Sends complete with NET_CONN_INVALID_ERROR.
  void Shutdown(int32_t net_result);

  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }
  uint32_t handle() const;

 private:
  // Closes the socket, sets the result and hands the protocol out for signalling (after unlock).
  void CompleteLocked(int32_t net_result, std::shared_ptr<CProtocol>* to_signal);
  void FlushLocked(std::shared_ptr<CProtocol>* to_signal);
  void ArmTimerLocked();
  void CancelTimerLocked();
  void OnTimer(uint64_t generation);
  void Signal(const std::shared_ptr<CProtocol>& protocol);

  CConnectionMgr* const manager_;
  const uint32_t timeout_ms_;
  const uint32_t resend_limit_;
  const std::string host_;
  const uint16_t port_;

  mutable std::mutex mutex_;
  uint32_t handle_ = 0;
  EndPoint endpoint_;
  NetProxyRecord opened_proxy_;  // the proxy settings the open socket was made with
  std::vector<uint8_t> pending_;  // the built request, kept for re-sends
  uint32_t resend_count_ = 0;
  bool connected_ = false;
  bool finished_ = false;
  uint64_t timer_generation_ = 0;  // a timer whose generation is not current is stale
  boost::asio::steady_timer timer_;
  std::shared_ptr<CProtocol> current_;
};

// IPv4 address (network order) of a host text: a dotted address, or the first address a name
// look-up gives. 0 (unresolved) for a text without a dot, 255.255.255.255, 0.0.0.0 or a failed
// look-up.
uint32_t ResolveHostAddress(const std::string& host);

// Fills the proxy part of a new socket's end point from the connection settings' proxy: an HTTP,
// SOCKS4 or SOCKS5 proxy (kinds 4 to 6) carries the socket through its tunnel, any other kind
// goes direct. False when a proxy is chosen but its host does not resolve or it has no port:
// then no socket is opened at all, rather than one that goes around the user's proxy.
bool RouteThroughProxy(const NetProxyRecord& proxy, EndPoint* endpoint);

}  // namespace DiskNetWork
