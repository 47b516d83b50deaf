/*
 * Completes at most once under its lock: the first of OnReply or Fail wins, and any later attempt
 * is refused. The outcome is read afterwards through result and CopyReplyBody. A timeout of 5
 * seconds sets the deadline to now + 5000 ms; 0 means no deadline. Expired uses a strict >.
 */
#include "services/ipc/IpcSession.h"

#include "Util/CriticalSectionLock.h"
#include "services/ipc/IpcResult.h"

namespace IPC {

IpcSession::IpcSession(const IpcHeader& request, bool waiting, uint32_t timeout_seconds, IpcMessageCallback callback,
                       void* context, bool on_owner_thread, const PipeServer::Tunnel* sent_on)
    : request_(request),
      waiting_(waiting),
      deadline_ms_(timeout_seconds ? GetTickCount64() + 1000ull * timeout_seconds : 0),
      callback_(callback),
      context_(context),
      on_owner_thread_(on_owner_thread),
      sent_on_(sent_on) {
  InitializeCriticalSection(&lock_);
}

IpcSession::~IpcSession() { DeleteCriticalSection(&lock_); }

void IpcSession::AddRef() { InterlockedIncrement(&refs_); }

void IpcSession::Release() {
  if (InterlockedDecrement(&refs_) == 0) delete this;
}

IpcSession::ReplyAnswer IpcSession::OnReply(const IpcMessage& reply) {
  CCriticalSectionLock lock(&lock_);
  if (completed_) return ReplyAnswer::kIgnore;
  // Even a reply that arrives too late completes the session, so later replies are ignored.
  completed_ = true;  // one reply is all a request gets
  if (Expired(GetTickCount64())) {
    result_ = IPC_E_TIMEOUT;
  } else if (reply.message_id() == IPC_MSG_REPLY) {
    result_ = reply.header().result;
  } else {
    // The reply is copied into its own IpcMessage, so the caller's buffer can go away.
    replies_.emplace_back(new IpcMessage(reply.raw().data(), reply.raw().size()));
  }
  return ReplyAnswer::kDone;
}

bool IpcSession::Fail(uint32_t result) {
  CCriticalSectionLock lock(&lock_);
  if (completed_) return false;
  completed_ = true;
  result_ = result;
  return true;
}

uint32_t IpcSession::result() {
  CCriticalSectionLock lock(&lock_);
  return result_;
}

bool IpcSession::CopyReplyBody(std::string* out) {
  CCriticalSectionLock lock(&lock_);
  if (replies_.empty()) return false;
  const IpcMessage& reply = *replies_.front();
  // An empty body clears the output and still counts as a kept reply.
  if (reply.body_length()) {
    out->assign(reinterpret_cast<const char*>(reply.body()), reply.body_length());
  } else {
    out->clear();
  }
  return true;
}

}  // namespace IPC
