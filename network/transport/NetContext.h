#pragma once

#include <winsock2.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "network/transport/NetProxyRecord.h"

namespace DiskNetWork {

class CProtocol;

// The transport's completion interface: told the outcome of a request (the protocol object
// carries its NET result, server status and reply body).
class CNetWorkCallback {
 public:
  virtual ~CNetWorkCallback() = default;
  virtual void OnComplete(std::shared_ptr<CProtocol> protocol) = 0;
};

// State shared by the protocol client and its transport: the request identity (access key, user
// agent), the time-out per wait and the re-send limit, the I/O service that runs the deadline
// timers, the per-client request sequence and the table of waiters keyed by sequence.
//
// Threads: every member may be used from any thread; the values are guarded by one mutex, which
// is never held while a callback runs.
class CNetContext {
 public:
  static constexpr uint32_t kDefaultTimeoutMs = 30000;
  static constexpr uint32_t kDefaultResendLimit = 0;
  // Bounds of the two settings: a day per wait, a hundred re-sends.
  static constexpr uint32_t kMaxTimeoutMs = 24u * 3600u * 1000u;
  static constexpr uint32_t kMaxResendLimit = 100;

  // Time-out and re-send limit from the settings "NetTimeoutMs" and "NetResendCount" (product
  // scope), falling back to 30000 ms and 0. Starts the I/O-service thread.
  CNetContext();
  // The same with explicit values (tests).
  CNetContext(uint32_t timeout_ms, uint32_t resend_limit);
  // Stops the I/O-service thread; pending timer handlers are dropped unrun.
  ~CNetContext();
  CNetContext(const CNetContext&) = delete;
  CNetContext& operator=(const CNetContext&) = delete;

  // The access key as sent in the request line (hex text). A credential: never log it.
  void SetAccessKey(const std::string& key);
  std::string AccessKey() const;
  void SetUserAgent(const std::string& agent);
  std::string UserAgent() const;
  void SetProxy(const NetProxyRecord& proxy);
  NetProxyRecord Proxy() const;

  // Read once by each connection when it is made.
  uint32_t timeout_ms() const { return timeout_ms_; }
  uint32_t resend_limit() const { return resend_limit_; }
  // Longest a transport exchange can take before the transport completes it itself: every wait
  // plus a margin. Waiters that bound their wait use at least this. 64 bits: the settings allow
  // about 8.7e9 ms.
  uint64_t ExchangeDeadlineMs() const;

  boost::asio::io_context& io_service() { return io_; }

  // The next request sequence number (never 0).
  uint32_t NextSequence();

  // Registers the waiter of `protocol` under its sequence number (set before). A protocol that
  // was registered under an older sequence (a re-sent heartbeat) leaves that entry.
  void Register(const std::shared_ptr<CProtocol>& protocol, std::shared_ptr<CNetWorkCallback> callback);
  // Forgets the waiter of a sequence (a waiter that gave up).
  void Unregister(uint32_t sequence);
  // The completion routine: tells the waiter registered under the protocol's sequence. A
  // heartbeat (flags 0x4000) whose result is below NET_ERROR stays registered, so that a later
  // reply or push on its connection reaches the same waiter; everything else is unregistered.
  // Returns false when nobody waited for that sequence.
  bool Complete(const std::shared_ptr<CProtocol>& protocol);
  // Completes every registered waiter with `net_result` (the transport is going away).
  void CompleteAll(int32_t net_result);
  size_t WaiterCount() const;

 private:
  struct Waiter {
    std::shared_ptr<CProtocol> protocol;
    std::shared_ptr<CNetWorkCallback> callback;
  };

  mutable std::mutex mutex_;
  std::string access_key_;
  std::string user_agent_ = "Lumo_Client";
  NetProxyRecord proxy_;
  const uint32_t timeout_ms_;
  const uint32_t resend_limit_;
  std::atomic<uint32_t> sequence_{0};
  std::map<uint32_t, Waiter> waiters_;

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread io_thread_;
};

}  // namespace DiskNetWork
