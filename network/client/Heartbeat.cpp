// The heartbeat half of CRemotInterface: a thread that sends command 173 on the heartbeat
// endpoint once an interval, the transport's completions of those requests and of the server's
// pushes (174), and the final request (flags 0x8000) that closes the heartbeat connection.
#include <chrono>

#include "Util/CoreLog.h"
#include "network/codec/KeyValueDump.h"
#include "network/client/HeartbeatSink.h"
#include "network/transport/Protocol.h"
#include "network/codec/ProtocolCodes.h"
#include "network/client/ProtocolComplete.h"
#include "network/client/RemoteInterfaceClient.h"

namespace DiskNetWork {
namespace {

const uint32_t kLogModule = core_log::kLogModuleLumo;
const uint32_t kDefaultIntervalSeconds = 30;
// Server-given intervals are kept within reason: a day at most.
const uint32_t kMaxIntervalSeconds = 24 * 3600;

}  // namespace

uint8_t CRemotInterface::StartHeartbeat(CHeartbeatCallBack* callback, uint32_t seconds) {
  std::lock_guard<std::mutex> control(heartbeat_control_);
  // At most one heartbeat thread: an old one ends (with its final close) first.
  StopHeartbeatLocked();
  if (heartbeat_host().empty() || heartbeat_port() == 0) return NET_ERROR;

  auto request = std::make_shared<CProtocol>(CMD_HEART_BEAT_REQ);
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    PrepareLocked(request.get());
  }
  {
    std::lock_guard<std::mutex> guard(heartbeat_request_lock_);
    heartbeat_request_ = request;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(callback_guard_);
    callback_ = callback;
  }
  if (seconds == 0 || seconds > kMaxIntervalSeconds) seconds = kDefaultIntervalSeconds;  // 0 would spin
  heartbeat_interval_ = seconds;
  heartbeat_stop_ = false;
  {
    std::lock_guard<std::mutex> guard(wake_lock_);
    wake_ = false;
  }
  heartbeat_running_ = true;
  SendHeartbeat(false, heartbeat_sink_);
  heartbeat_thread_ = std::thread([this] { HeartbeatThread(); });
  return NET_OK;
}

bool CRemotInterface::StopHeartbeat() {
  std::lock_guard<std::mutex> control(heartbeat_control_);
  return StopHeartbeatLocked();
}

bool CRemotInterface::StopHeartbeatLocked() {
  if (!heartbeat_thread_.joinable()) return true;
  heartbeat_stop_ = true;
  {
    std::lock_guard<std::mutex> guard(wake_lock_);
    wake_ = true;
  }
  wake_event_.notify_all();
  heartbeat_thread_.join();
  {
    // Waits for a callback in progress; none comes after this.
    std::lock_guard<std::recursive_mutex> guard(callback_guard_);
    callback_ = nullptr;
  }
  heartbeat_interval_ = 0;

  // The transport closes the heartbeat connection and completes at once; the wait is bounded
  // all the same, and any completion of the final request ends it.
  auto waiter = std::make_shared<CProtocolComplete>();
  if (SendHeartbeat(true, waiter) && !waiter->Wait(ExchangeDeadlineMs())) {
    LogPrintfA(kLogModule, __FILE__, "CRemotInterface::StopHeartbeat: the final heartbeat did not complete");
  }
  heartbeat_running_ = false;
  FlushStats();
  std::lock_guard<std::mutex> guard(heartbeat_request_lock_);
  heartbeat_request_.reset();
  return true;
}

bool CRemotInterface::SendHeartbeat(bool final_heartbeat, const std::shared_ptr<CNetWorkCallback>& waiter) {
  std::shared_ptr<CProtocol> request;
  {
    std::lock_guard<std::mutex> guard(heartbeat_request_lock_);
    request = heartbeat_request_;
  }
  if (!request) return false;
  if (!final_heartbeat && heartbeat_stop_) return false;
  request->set_flags(final_heartbeat ? CProtocol::kFinalHeartbeatFlag : CProtocol::kHeartbeatFlag);
  if (!SetHeartbeatUrl(request.get())) {
    request->set_net_result(NET_ERROR);
    waiter->OnComplete(request);
    return true;
  }
  Submit(request, waiter);
  return true;
}

void CRemotInterface::HeartbeatThread() {
  while (!heartbeat_stop_) {
    {
      // The interval is read anew whenever it changes, so a server-given one counts from the
      // start of the current wait.
      const auto begin = std::chrono::steady_clock::now();
      std::unique_lock<std::mutex> guard(wake_lock_);
      while (!wake_) {
        const auto due = begin + std::chrono::seconds(heartbeat_interval_.load());
        if (std::chrono::steady_clock::now() >= due) break;
        wake_event_.wait_until(guard, due);
      }
      wake_ = false;
    }
    if (heartbeat_stop_) break;
    FlushStats();
    SendHeartbeat(false, heartbeat_sink_);
  }
  LogPrintfA(kLogModule, __FILE__, "HeartbeatThread Exit!");
}

void CRemotInterface::NotifyHeartbeat(const CServiceNotify& notify) {
  std::lock_guard<std::recursive_mutex> guard(callback_guard_);
  if (callback_ != nullptr) callback_->OnHeartbeat(notify);
}

void CRemotInterface::NotifyHeartbeatError(int32_t net_result) {
  std::lock_guard<std::recursive_mutex> guard(callback_guard_);
  if (callback_ != nullptr) callback_->OnHeartbeatError(net_result);
}

void CRemotInterface::OnComplete(std::shared_ptr<CProtocol> protocol) {
  if (!protocol) return;
  // -1: the heartbeat thread has already re-sent this object; its own completion follows.
  if (protocol->net_result() < 0) return;
  OnHeartbeatReply(*protocol);
  // The request object lives as long as the heartbeat runs; a reply is read once.
  protocol->ReleaseReply();
}

void CRemotInterface::OnHeartbeatReply(const CProtocol& reply) {
  int32_t result = reply.net_result();
  const bool push = result == NET_OK && reply.reply_header().command == CMD_NOTIFY_CHANGE_REQ;
  LogPrintfW(__FILE__, kLogModule,
             push ? L"服务器主动通知消息：NET_ERROR_CODE=%d(%s)" : L"心跳服务器返回消息：NET_ERROR_CODE=%d(%s)",
             static_cast<int>(result), NetErrorNameW(static_cast<unsigned>(result)));
  if (result == NET_OK && core_log::Wanted()) LogDump(svrlib::DumpKeyValue(reply.reply_body()));

  if (result == NET_USER_CLOSED) {
    LogPrintfW(__FILE__, kLogModule, L"CRemotInterface::OnProtocolComplete:主动关闭长连接！\n");
    return;
  }
  const uint32_t account = account_.load();
  if (result == NET_OK) {
    CServiceNotify notify;
    notify.ReadFrom(reply.reply_body());
    // What the engine needs: the account (checked), the used space and the version. The interval
    // is optional. A reply without them is a failed heartbeat, not a zero version.
    const bool has_account = notify.Has(KEY_STATUS) && notify.Has(KEY_UIN);
    const bool has_figures = has_account && notify.Has(KEY_USED_SPACE) && notify.Has(KEY_VERSION);
    if (has_account && notify.uin != account) {
      LogPrintfA(kLogModule, __FILE__, "CRemotInterface::OnComplete: a heartbeat for another account is dropped");
      result = NET_PACKET_CHECK_ERROR;
    } else if (!has_figures) {
      result = NET_PACKET_DESERIALIZE_ERROR;
      NotifyHeartbeatError(result);
    } else {
      const uint16_t slice = notify.heartbeat_slice_time;
      if (notify.Has(KEY_HEARTBEAT_SLICE_TIME) && slice != 0 && slice != heartbeat_interval_) {
        {
          std::lock_guard<std::mutex> guard(wake_lock_);
          heartbeat_interval_ = slice;
        }
        wake_event_.notify_all();
      }
      NotifyHeartbeat(notify);
      return;
    }
  } else {
    if (result == NET_SERVER_CLOSE) {
      LogPrintfW(__FILE__, kLogModule, L"【!!!!!!!!!!!!!!!!!严重错误，服务端连接断开了!!!!!!!!!!!!!!!!!!!】");
    }
    NotifyHeartbeatError(result);
  }
  const int32_t server_status = reply.server_status();
  const CommandStatRecord record = {account, 0, reply.command(), static_cast<uint32_t>(server_status),
                                    static_cast<uint32_t>(result), 0};
  stats_.Append(record);
}

}  // namespace DiskNetWork
