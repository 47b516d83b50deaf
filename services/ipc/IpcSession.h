#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/ipc/IpcCallback.h"
#include "services/ipc/IpcMessage.h"
#include "services/ipc/KernelEvent.h"
#include "services/ipc/PipeServer.h"

namespace IPC {

// The pending record of one request that waits for its reply: a blocked sender waits on its
// event, a posted message keeps its reply callback here. Reference counted (interlocked): the
// dispatcher's pending table holds one reference, the blocked sender another. Any thread; the
// record's own lock guards its outcome.
class IpcSession {
 public:
  enum class ReplyAnswer { kIgnore, kDone, kMore };

  // `timeout_seconds` 0: no deadline. `sent_on` is only compared (the tunnel whose loss ends
  // the wait), never used.
  IpcSession(const IpcHeader& request, bool waiting, uint32_t timeout_seconds, IpcMessageCallback callback,
             void* context, bool on_owner_thread, const PipeServer::Tunnel* sent_on);

  void AddRef();
  void Release();

  // A reply came. Already completed: ignored. Past the deadline: completed with IPC_E_TIMEOUT.
  // Else completed (one reply is expected): a status reply sets the result from its result
  // field, any other reply is kept.
  ReplyAnswer OnReply(const IpcMessage& reply);
  // Completes the record without a reply; false when it was completed before.
  bool Fail(uint32_t result);
  // Wakes the blocked sender.
  void Signal() { event_.Set(); }
  bool WaitForReply(DWORD ms) { return event_.Wait(ms); }
  HANDLE event_handle() const { return event_.handle(); }

  bool Expired(ULONGLONG now_ms) const { return deadline_ms_ != 0 && now_ms > deadline_ms_; }
  uint32_t result();
  // Copies the body of the first kept reply; false when no reply was kept.
  bool CopyReplyBody(std::string* out);

  bool waiting() const { return waiting_; }
  uint32_t sequence() const { return request_.sequence; }
  uint32_t message_id() const { return request_.message_id; }
  const PipeServer::Tunnel* sent_on() const { return sent_on_; }
  IpcMessageCallback callback() const { return callback_; }
  void* context() const { return context_; }
  bool on_owner_thread() const { return on_owner_thread_; }

 private:
  ~IpcSession();

  const IpcHeader request_;
  const bool waiting_;
  const ULONGLONG deadline_ms_;
  const IpcMessageCallback callback_;
  void* const context_;
  const bool on_owner_thread_;
  const PipeServer::Tunnel* const sent_on_;
  volatile LONG refs_ = 1;

  CRITICAL_SECTION lock_;
  bool completed_ = false;
  uint32_t result_ = 0;
  std::vector<std::unique_ptr<IpcMessage>> replies_;
  utils::CManualResetEvent event_;
};

}  // namespace IPC
