/*
 * Shared state of the protocol client and its transport. The constructor bounds the time-out and
 * re-send settings, then starts one thread that runs the io_context, which a work guard keeps
 * running while it is idle. Key, agent and proxy are read and written under the mutex.
 * NextSequence hands out request numbers, and the waiter table maps each sequence to its protocol
 * and callback. Register adds entries, Unregister, Complete and CompleteAll remove them, and every
 * callback runs after the mutex is released.
 */
#include "network/transport/NetContext.h"

#include <vector>

#include "Util/Settings.h"
#include "network/transport/Protocol.h"
#include "network/codec/ProtocolCodes.h"

namespace DiskNetWork {
namespace {

// A zero or over-a-day value falls back to the 30000 ms default instead of being clamped:
// 0xFFFFFFFF gives 30000.
uint32_t TimeoutSetting() {
  const DWORD value = settings::ReadDword(settings::Scope::kProduct, L"NetTimeoutMs", CNetContext::kDefaultTimeoutMs);
  return value == 0 || value > CNetContext::kMaxTimeoutMs ? CNetContext::kDefaultTimeoutMs : value;
}

uint32_t ResendSetting() {
  const DWORD value =
      settings::ReadDword(settings::Scope::kProduct, L"NetResendCount", CNetContext::kDefaultResendLimit);
  // The re-send count is clamped to the bound rather than reset, so a setting of 1000 gives 100.
  return value > CNetContext::kMaxResendLimit ? CNetContext::kMaxResendLimit : value;
}

}  // namespace

CNetContext::CNetContext() : CNetContext(TimeoutSetting(), ResendSetting()) {}

// The same bounds are applied again here, so values passed in directly are bounded just as the
// settings are.
CNetContext::CNetContext(uint32_t timeout_ms, uint32_t resend_limit)
    : timeout_ms_(timeout_ms == 0 || timeout_ms > kMaxTimeoutMs ? kDefaultTimeoutMs : timeout_ms),
      resend_limit_(resend_limit > kMaxResendLimit ? kMaxResendLimit : resend_limit),
      work_(boost::asio::make_work_guard(io_)) {
  io_thread_ = std::thread([this] { io_.run(); });
}

CNetContext::~CNetContext() {
  // The guard is reset and the service stopped so that run() returns and handlers still pending
  // are dropped. The join must finish before the members, io_ among them, are destroyed after this
  // body.
  work_.reset();
  io_.stop();
  if (io_thread_.joinable()) io_thread_.join();
}

void CNetContext::SetAccessKey(const std::string& key) {
  std::lock_guard<std::mutex> guard(mutex_);
  access_key_ = key;
}

std::string CNetContext::AccessKey() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return access_key_;
}

void CNetContext::SetUserAgent(const std::string& agent) {
  std::lock_guard<std::mutex> guard(mutex_);
  user_agent_ = agent;
}

std::string CNetContext::UserAgent() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return user_agent_;
}

void CNetContext::SetProxy(const NetProxyRecord& proxy) {
  std::lock_guard<std::mutex> guard(mutex_);
  proxy_ = proxy;
}

NetProxyRecord CNetContext::Proxy() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return proxy_;
}

// Widened to 64 bits before multiplying. For example, 30000 ms with 0 re-sends gives 30000 * 1 +
// 5000 = 35000, and 1000 ms with 3 re-sends gives 1000 * 4 + 5000 = 9000.
uint64_t CNetContext::ExchangeDeadlineMs() const { return uint64_t{timeout_ms_} * (resend_limit_ + 1) + 5000; }

uint32_t CNetContext::NextSequence() {
  // When the counter wraps from 0xFFFFFFFF to 0, the 0 is skipped, so 0 is never handed out as a
  // sequence.
  uint32_t next = ++sequence_;
  while (next == 0) next = ++sequence_;
  return next;
}

void CNetContext::Register(const std::shared_ptr<CProtocol>& protocol, std::shared_ptr<CNetWorkCallback> callback) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Entries are matched by pointer, so a protocol object re-sent under a new sequence keeps a
  // single entry. The assignment below then replaces whatever waiter held the new sequence.
  for (auto it = waiters_.begin(); it != waiters_.end();) {
    it = it->second.protocol == protocol ? waiters_.erase(it) : std::next(it);
  }
  waiters_[protocol->sequence()] = Waiter{protocol, std::move(callback)};
}

void CNetContext::Unregister(uint32_t sequence) {
  std::lock_guard<std::mutex> guard(mutex_);
  waiters_.erase(sequence);
}

bool CNetContext::Complete(const std::shared_ptr<CProtocol>& protocol) {
  std::shared_ptr<CNetWorkCallback> callback;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = waiters_.find(protocol->sequence());
    // Both the sequence and the object must match, so a different protocol carrying the same
    // sequence number completes nobody.
    if (it == waiters_.end() || it->second.protocol != protocol) return false;
    callback = it->second.callback;
    const bool keep = protocol->flags() == CProtocol::kHeartbeatFlag && protocol->net_result() >= 0 &&
                      protocol->net_result() < NET_ERROR;
    if (!keep) waiters_.erase(it);
  }
  // The callback runs outside the lock, so it may call Register, Complete or the accessors without
  // deadlocking.
  if (callback) callback->OnComplete(protocol);
  return true;
}

void CNetContext::CompleteAll(int32_t net_result) {
  std::map<uint32_t, Waiter> waiters;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The swap empties the table under the lock. Waiters registered by the callbacks below go into
    // the fresh table and are not completed by this call.
    waiters.swap(waiters_);
  }
  for (auto& entry : waiters) {
    entry.second.protocol->set_net_result(net_result);
    if (entry.second.callback) entry.second.callback->OnComplete(entry.second.protocol);
  }
}

size_t CNetContext::WaiterCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return waiters_.size();
}

}  // namespace DiskNetWork
