/*
 * Routes the process's IPC messages. Each outgoing request gets a sequence number. When a reply or
 * callback is wanted, the request also gets an IpcSession, which is entered in the pending table
 * before any bytes go out. Incoming messages arrive at OnMessageReceived. It forwards messages for
 * other targets (on a hub), answers requests through the registered handler, and passes replies to
 * HandleReply, which takes the session out of the table and wakes its sender or runs its callback.
 * A session leaves the table through a reply, the loss of its connection, the expiry of a post,
 * DetachLink, or its own sender removing it. One critical section guards the tables and settings;
 * callbacks, tunnel releases and waits happen after it is left.
 */
#include "services/ipc/MessageDispatcher.h"

#include <cstring>

#include "Util/CriticalSectionLock.h"
#include "services/ipc/Exception.h"
#include "services/ipc/IpcLog.h"
#include "services/ipc/IpcSession.h"
#include "services/ipc/IpcThreadPool.h"

namespace IPC {

namespace {

// Gives the log a printable text when no target was passed.
const wchar_t* ShownTarget(const wchar_t* target) { return target ? target : L"(null)"; }

// A handler or callback that must run on the owner thread, carried there by an APC.
struct OwnerThreadCall {
  IpcMessageCallback callback;
  void* context;
  const uint8_t* body;
  uint32_t body_length;
  std::string* reply;
  uint32_t result;
  HANDLE done;
};

// Runs as an APC on the owner thread. The record lives on the stack of the thread waiting in Call,
// so setting the event has to be the last thing done with it.
void CALLBACK RunOnOwnerThread(ULONG_PTR parameter) {
  OwnerThreadCall* call = reinterpret_cast<OwnerThreadCall*>(parameter);
  call->callback(call->context, call->body, call->body_length, call->reply, call->result);
  SetEvent(call->done);
}

// The three parts of a pattern: the text between its first, second and third '/' and after it.
bool SplitPattern(const wchar_t* pattern, std::wstring parts[3]) {
  if (!pattern || pattern[0] != L'/') return false;
  const std::wstring text(pattern + 1);
  const size_t second = text.find(L'/');
  if (second == std::wstring::npos) return false;
  const size_t third = text.find(L'/', second + 1);
  if (third == std::wstring::npos) return false;
  parts[0] = text.substr(0, second);
  parts[1] = text.substr(second + 1, third - second - 1);
  parts[2] = text.substr(third + 1);
  return true;
}

// Any index other than 0 or 1 reads part c.
uint32_t AddressPart(const IpcAddress& address, int index) {
  return index == 0 ? address.a : index == 1 ? address.b : address.c;
}

// Resolves "#" to our own part; "*" stays (any part).
std::wstring ResolvePart(const std::wstring& part, const IpcAddress& own, int index) {
  // Example: with an own address whose part c is 7, "#" at index 2 becomes "7".
  if (part == L"#") return utils::Format(L"{0}", static_cast<int>(AddressPart(own, index)));
  return part;
}

}  // namespace

CMessageDispatcher::CMessageDispatcher() { InitializeCriticalSection(&lock_); }

// DetachLink takes lock_, so it has to run before the critical section is deleted. It releases
// every tunnel and finishes every pending session.
CMessageDispatcher::~CMessageDispatcher() {
  DetachLink();
  DeleteCriticalSection(&lock_);
}

// ---- sending ----

uint32_t CMessageDispatcher::NextSequenceLocked() {
  // After the 16-bit wrap a number may still belong to a pending request; 0 means "none".
  for (int tries = 0; tries < 0x10000; ++tries) {
    // The counter advances on every try. A candidate is skipped when it is 0 or already belongs to
    // a pending request.
    const uint32_t sequence = MakeIpcSequence(own_address_, counter_++);
    if (sequence != 0 && pending_.find(sequence) == pending_.end()) return sequence;
  }
  return MakeIpcSequence(own_address_, counter_++);  // 65,536 requests pending: cannot happen
}

PipeServer::Tunnel* CMessageDispatcher::FindRouteLocked(const IpcAddress& target) {
  // A non-hub sends everything to the hub tunnel. When that is null, SendOnTunnelLocked returns
  // false and the request counts as not sent.
  if (!own_address_.is_hub()) return hub_tunnel_;
  // Routes are keyed by the address text; an unknown target has no route and yields null.
  auto found = routes_.find(IpcAddressToText(target));
  return found == routes_.end() ? nullptr : found->second.tunnel;
}

bool CMessageDispatcher::SendOnTunnelLocked(PipeServer::Tunnel* tunnel, const IpcMessage& message) {
  if (!tunnel) return false;
  // Real tunnels write the raw bytes. The loopback pseudo-tunnel is instead fed to the pool as a
  // buffer.
  if (tunnel != loopback_tunnel_) return tunnel->server().Write(tunnel, message.raw().data(), message.raw().size());
  if (!allocator_) throw utils::CException(L"CMessageDispatcher::SendMessage", L"CMessageDispatcher::SendMessage -- Allocator is null");
  // With no pool, or a message larger than one buffer, the send fails with false rather than an
  // exception.
  if (!pool_ || message.raw().size() > allocator_->buffer_capacity()) return false;
  CIOBuffer* buffer;
  try {
    buffer = allocator_->Allocate();
  } catch (const utils::CException& e) {
    IPC_LOG(L"CMessageDispatcher::SendMessage - " + e.GetMessage());
    return false;
  }
  buffer->AddData(message.raw().data(), message.raw().size());
  pool_->DoDispatch(tunnel, kLoopbackMessage, buffer);
  buffer->Release();
  return true;
}

bool CMessageDispatcher::SendRequestLocked(PipeServer::Tunnel* route, uint32_t message_id, const void* body,
                                           uint32_t body_length, const IpcAddress& target, bool wants_reply,
                                           bool waiting, uint32_t timeout_seconds, IpcMessageCallback callback,
                                           void* context, bool on_owner_thread, IpcSession** session_out) {
  // The sequence is drawn under the lock, so two concurrent requests cannot draw the same number.
  const std::unique_ptr<IpcMessage> request =
      BuildIpcRequest(message_id, body, body_length, target, own_address_, NextSequenceLocked(), wants_reply);
  IpcSession* session = nullptr;
  if (session_out) {
    // The session remembers its route, so OnConnectionGone can fail it when that tunnel goes away.
    session = new IpcSession(request->header(), waiting, timeout_seconds, callback, context, on_owner_thread, route);
    session->AddRef();  // the table's
    // The session is entered before sending. A reply handled by another worker before the write
    // returns still finds it.
    pending_[session->sequence()] = session;
  }
  bool sent = false;
  try {
    // A message over the limit would make the peer drop the whole connection.
    sent = route && request->total_size() <= kMaxIpcMessageSize && SendOnTunnelLocked(route, *request);
  } catch (...) {
    // If sending throws, the record is removed and this function's reference is dropped before the
    // exception goes on.
    if (session) {
      RemovePendingLocked(session);
      session->Release();
    }
    throw;
  }
  // On a failed send, both references taken here are dropped and *session_out becomes null.
  // Callers read a null session as "not sent".
  if (session && !sent) {
    RemovePendingLocked(session);
    session->Release();
    session = nullptr;
  }
  if (session_out) *session_out = session;
  return sent;
}

void CMessageDispatcher::RemovePendingLocked(IpcSession* session) {
  auto found = pending_.find(session->sequence());
  // A record that is absent, or a sequence now held by another session, is left alone.
  if (found == pending_.end() || found->second != session) return;  // the reply path took it
  pending_.erase(found);
  session->Release();
}

bool CMessageDispatcher::ResolveTarget(const wchar_t* target, IpcAddress* out) {
  // A null or empty target means any address.
  if (!target || !*target) {
    *out = kAnyAddress;
    return true;
  }
  return ParseIpcAddress(target, out);
}

uint32_t CMessageDispatcher::SendIpcMessage(const wchar_t* target, uint32_t message_id, const void* body,
                                            uint32_t body_length, std::string* reply, uint32_t timeout_seconds) {
  IPC_LOG(utils::Format(L"SendIpcMessage Begin, MSGID:{0}, TARGET:{1}", message_id, ShownTarget(target)));
  if (!enabled()) {
    IPC_LOG(utils::Format(L"SendIpcMessage FAILED, MSGID:{0}, TARGET:{1}, Reason: Service disabled", message_id,
                          ShownTarget(target)));
    return IPC_E_DISABLED;
  }
  IpcAddress target_address;
  if (!ResolveTarget(target, &target_address)) return IPC_E_BAD_ADDRESS;
  // Expired posts are swept before the lock is taken, because their callbacks run outside it.
  SweepExpiredPosts();
  IpcSession* session = nullptr;
  {
    CCriticalSectionLock lock(&lock_);
    // A waiting request with a wanted reply always gets a session when it is sent. The boolean
    // result is dropped because the null session already says "not sent".
    SendRequestLocked(FindRouteLocked(target_address), message_id, body, body_length, target_address, true, true,
                      timeout_seconds, nullptr, nullptr, false, &session);
  }
  uint32_t result = IPC_E_NOT_SENT;
  if (session) {
    // Example: timeout_seconds 5 waits 5,000 ms. Zero waits without limit, until HandleReply,
    // connection loss or DetachLink signals the session.
    if (!session->WaitForReply(timeout_seconds ? timeout_seconds * 1000 : INFINITE)) {
      result = IPC_E_TIMEOUT;
    } else {
      result = session->result();
      if (reply) session->CopyReplyBody(reply);
    }
    {
      // On a time-out, removing the record makes a late reply find nothing. After a reply,
      // HandleReply has already erased it and this removal does nothing.
      CCriticalSectionLock lock(&lock_);
      RemovePendingLocked(session);
    }
    // Drops the reference that SendRequestLocked handed out.
    session->Release();
  }
  IPC_LOG(utils::Format(L"SendIpcMessage end, result:{0:X}", result));
  return result;
}

uint32_t CMessageDispatcher::PostIpcMessage(const wchar_t* target, uint32_t message_id, const void* body,
                                            uint32_t body_length, IpcMessageCallback callback, void* context,
                                            bool on_owner_thread, uint32_t timeout_seconds) {
  if (!enabled()) {
    IPC_LOG(utils::Format(L"PostIpcMessage FAILED, MSGID:{0}, TARGET:{1}, Reason: Service disabled", message_id,
                          ShownTarget(target)));
    return IPC_E_DISABLED;
  }
  IpcAddress target_address;
  if (!ResolveTarget(target, &target_address)) return IPC_E_BAD_ADDRESS;
  SweepExpiredPosts();
  CCriticalSectionLock lock(&lock_);
  IpcSession* session = nullptr;
  const bool sent = SendRequestLocked(FindRouteLocked(target_address), message_id, body, body_length,
                                      target_address, false, false, timeout_seconds, callback, context,
                                      on_owner_thread, callback ? &session : nullptr);
  if (session) session->Release();  // the table keeps its own reference
  return sent ? IPC_OK : IPC_E_NOT_SENT;
}

uint32_t CMessageDispatcher::SendLoopbackMessage(uint32_t message_id, const void* body, uint32_t body_length,
                                                 std::string* reply, bool on_owner_thread) {
  if (!enabled()) {
    IPC_LOG(utils::Format(L"SendLoopbackMessage FAILED, MSGID:{0}, Reason: Service disabled", message_id));
    return IPC_E_DISABLED;
  }
  Handler handler;
  // The handler is copied under the lock but called after it is left.
  if (!FindHandler(message_id, &handler)) return IPC_E_NO_HANDLER;
  // The handler always gets a reply string. Its text is thrown away when the caller passed none.
  std::string ignored;
  Call(handler.callback, handler.context, on_owner_thread, static_cast<const uint8_t*>(body), body_length,
       reply ? reply : &ignored, 0);
  return IPC_OK;
}

uint32_t CMessageDispatcher::PostLoopbackMessage(uint32_t message_id, const void* body, uint32_t body_length,
                                                 IpcMessageCallback callback, void* context, bool on_owner_thread,
                                                 uint32_t timeout_seconds) {
  if (!enabled()) {
    IPC_LOG(utils::Format(L"PostLoopbackMessage FAILED, MSGID:{0}, Reason: Service disabled", message_id));
    return IPC_E_DISABLED;
  }
  SweepExpiredPosts();
  bool sent;
  {
    CCriticalSectionLock lock(&lock_);
    IpcSession* session = nullptr;
    // The request goes through the loopback pseudo-tunnel to a pool worker. There
    // OnLoopbackMessageReceived feeds the handler's reply back into HandleReply, which finds the
    // session entered here.
    sent = SendRequestLocked(loopback_tunnel_, message_id, body, body_length, kAnyAddress, false, false,
                             timeout_seconds, callback, context, on_owner_thread, callback ? &session : nullptr);
    if (session) session->Release();
  }
  if (!sent) {
    IPC_LOG(utils::Format(L"PostLoopbackMessage FAILED, MSGID:{0}", message_id));
    return IPC_E_NOT_SENT;
  }
  return IPC_OK;
}

// ---- handlers ----

bool CMessageDispatcher::RegisterMessageHandler(uint32_t message_id, IpcMessageCallback callback, void* context,
                                                bool on_owner_thread) {
  // A null callback is refused, and an id that already has a handler keeps it.
  if (!callback) return false;
  CCriticalSectionLock lock(&lock_);
  if (handlers_.count(message_id)) return false;
  handlers_[message_id] = {callback, context, on_owner_thread};
  return true;
}

void CMessageDispatcher::UnregisterMessageHandler(uint32_t message_id, IpcMessageCallback callback) {
  CCriticalSectionLock lock(&lock_);
  auto found = handlers_.find(message_id);
  // Only the matching callback is removed, so one component cannot drop another's handler for the
  // same id.
  if (found != handlers_.end() && found->second.callback == callback) handlers_.erase(found);
}

bool CMessageDispatcher::FindHandler(uint32_t message_id, Handler* out) {
  CCriticalSectionLock lock(&lock_);
  auto found = handlers_.find(message_id);
  if (found == handlers_.end()) return false;
  *out = found->second;
  return true;
}

void CMessageDispatcher::Call(IpcMessageCallback callback, void* context, bool on_owner_thread, const uint8_t* body,
                              uint32_t body_length, std::string* reply, uint32_t result) {
  if (!callback) return;
  OwnerThread owner;
  {
    CCriticalSectionLock lock(&lock_);
    // The owner is read under the lock and used after it is left.
    owner = owner_;
  }
  // Runs directly when the owner thread was not asked for, no owner is set, or the caller already
  // is the owner. Queueing an APC to itself and then waiting would never return.
  if (!on_owner_thread || !owner.id || GetCurrentThreadId() == owner.id) {
    callback(context, body, body_length, reply, result);
    return;
  }
  // An unnamed auto-reset event signals that the owner thread has finished the call.
  OwnerThreadCall call = {callback, context, body, body_length, reply, result, CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  // If the event or the APC cannot be had, the callback does not run and the reply string stays as
  // it was.
  if (!call.done || !QueueUserAPC(&RunOnOwnerThread, owner.handle, reinterpret_cast<ULONG_PTR>(&call))) {
    IPC_LOG(utils::Format(L"CMessageDispatcher: cannot reach the owner thread {0}, error {1}", owner.id,
                          static_cast<unsigned>(GetLastError())));
    if (call.done) CloseHandle(call.done);
    return;
  }
  PostMessageW(owner.window, WM_NULL, 0, 0);  // a thread asleep in its message loop wakes up for it
  // The record is on this stack, so Call must not return before RunOnOwnerThread has signalled.
  WaitForSingleObject(call.done, INFINITE);
  CloseHandle(call.done);
}

// ---- receiving ----

void CMessageDispatcher::OnMessageReceived(PipeServer::Tunnel* tunnel, std::unique_ptr<IpcMessage> message) {
  if (!enabled()) {
    IPC_LOG(L"OnMessageReceived Discard Message, Reason: Service disabled");
    return;
  }
  if (!message->has_header()) {
    IPC_LOG(L"OnMessageReceived Discard Message, Reason: Invalid Message Header");
    return;
  }
  const IpcHeader header = message->header();
  const IpcAddress own = own_address();
  // The target is neither the any-address nor this endpoint's own address.
  if (header.target != kAnyAddress && header.target != own) {
    if (own.is_hub()) {
      // A hub with no route to the target answers the sender with a status reply.
      if (!ForwardMessage(*message, header)) AnswerUndelivered(tunnel, header);
    } else {
      // Only a hub routes; handing it back to the hub that sent it could go round for ever.
      IPC_LOG(utils::Format(L"OnMessageReceived Discard Message, Reason: Not for this endpoint, MsgId:{0}, TO {1}",
                            header.message_id, IpcAddressToText(header.target)));
      AnswerUndelivered(tunnel, header);
    }
    return;
  }
  // Replies are handled before connects and handlers, whatever their message id.
  if (header.reply_flag) {
    HandleReply(*message);
    return;
  }
  if (header.message_id == IPC_MSG_CONNECT) {
    HandleConnect(tunnel, header);
    return;
  }
  Handler handler;
  std::unique_ptr<IpcMessage> answer;
  if (!FindHandler(header.message_id, &handler)) {
    // With no handler, a status reply tells the sender at once, instead of letting it wait out its
    // time-out.
    answer = BuildStatusReply(header, IPC_E_NO_HANDLER);
  } else {
    std::string reply_body;
    Call(handler.callback, handler.context, handler.on_owner_thread, message->body(), message->body_length(),
         &reply_body, 0);
    if (reply_body.size() > kMaxIpcMessageSize - kIpcHeaderSize) {
      // The peer would refuse it and drop the whole connection.
      IPC_LOG(utils::Format(L"OnMessageReceived reply too large, MSGID:{0}, size:{1}", header.message_id,
                            static_cast<unsigned>(reply_body.size())));
      answer = BuildStatusReply(header, IPC_E_NOT_SENT);
    } else {
      // The reply goes back to the request's source, with the same sequence and the request's
      // wants_reply flag.
      answer = BuildIpcReply(header.sequence, header.source, own, header.message_id, reply_body.data(),
                             static_cast<uint32_t>(reply_body.size()), header.wants_reply != 0);
    }
  }
  // Sending needs the lock, because SendOnTunnelLocked reads the loopback tunnel, allocator and
  // pool.
  CCriticalSectionLock lock(&lock_);
  SendOnTunnelLocked(tunnel, *answer);
}

void CMessageDispatcher::HandleReply(const IpcMessage& reply) {
  IpcSession* session = nullptr;
  {
    CCriticalSectionLock lock(&lock_);
    auto found = pending_.find(reply.sequence());
    // A reply arriving after its sender timed out or was removed is dropped here.
    if (found == pending_.end()) return;  // nobody waits for it
    // Any answer other than kDone leaves the record in the table.
    if (found->second->OnReply(reply) != IpcSession::ReplyAnswer::kDone) return;
    session = found->second;  // the table's reference is ours now
    pending_.erase(found);
  }
  // The callback gets the reply body and the session's result, with no reply string, outside the
  // lock.
  if (session->callback()) {
    Call(session->callback(), session->context(), session->on_owner_thread(), reply.body(), reply.body_length(),
         nullptr, session->result());
  }
  // Signal wakes a sender blocked in SendIpcMessage or AnnounceConnection.
  session->Signal();
  session->Release();
  SweepExpiredPosts();
}

void CMessageDispatcher::HandleConnect(PipeServer::Tunnel* tunnel, const IpcHeader& request) {
  const std::wstring address = IpcAddressToText(request.source);
  IpcAddress own;
  PipeServer::Tunnel* replaced = nullptr;
  {
    CCriticalSectionLock lock(&lock_);
    own = own_address_;
    auto found = routes_.find(address);
    // A second connect from the same source replaces the old tunnel. The old tunnel's reference is
    // released after the lock is left.
    if (found != routes_.end()) replaced = found->second.tunnel;
    // The route holds its own reference to the tunnel.
    tunnel->AddRef();
    routes_[address] = {request.source, tunnel};
    // The connect answer is sent under the lock, while the new route is in place.
    SendOnTunnelLocked(tunnel, *BuildIpcReply(request.sequence, request.source, own, IPC_MSG_CONNECT, nullptr, 0,
                                              request.wants_reply != 0));
  }
  if (replaced) replaced->Release();
  IPC_LOG(utils::Format(L"连接已经建立，客户端地址:{0}", address));
}

void CMessageDispatcher::AnswerUndelivered(PipeServer::Tunnel* tunnel, const IpcHeader& header) {
  // A reply that goes nowhere is only dropped: answering it could go round between two peers.
  if (header.reply_flag) return;
  CCriticalSectionLock lock(&lock_);
  SendOnTunnelLocked(tunnel, *BuildStatusReply(header, IPC_E_NOT_SENT));
}

bool CMessageDispatcher::ForwardMessage(const IpcMessage& message, const IpcHeader& header) {
  // The target text is used only for the log line.
  const std::wstring target = IpcAddressToText(header.target);
  bool sent;
  {
    CCriticalSectionLock lock(&lock_);
    sent = SendOnTunnelLocked(FindRouteLocked(header.target), message);
  }
  IPC_LOG(utils::Format(sent ? L"ForwardMessage - Forward Message, MsgId:{0}, FROM:/{1}/{2}/{3} TO {4}"
                             : L"ForwardMessage - Forward Message Failed, MsgId:{0}, FROM:/{1}/{2}/{3} TO {4}",
                        header.message_id, static_cast<int>(header.source.a), static_cast<int>(header.source.b),
                        static_cast<int>(header.source.c), target));
  return sent;
}

void CMessageDispatcher::OnLoopbackMessageReceived(std::unique_ptr<IpcMessage> message) {
  if (!enabled()) {
    IPC_LOG(L"OnLoopbackMessageReceived Disacrd Message, Reason: Service disabled");
    return;
  }
  Handler handler;
  // Without a header or a handler, no reply is fed back. A pending post on it then ends only by
  // the sweep, the loss of the link, or DetachLink.
  if (!message->has_header() || !FindHandler(message->message_id(), &handler)) return;
  std::string reply_body;
  Call(handler.callback, handler.context, handler.on_owner_thread, message->body(), message->body_length(),
       &reply_body, 0);
  const IpcHeader request = message->header();
  // The reply takes no tunnel: it carries the request's sequence and goes straight into
  // HandleReply.
  HandleReply(*BuildIpcReply(request.sequence, request.source, request.target, request.message_id,
                             reply_body.data(), static_cast<uint32_t>(reply_body.size()), false));
}

void CMessageDispatcher::OnConnectionGone(PipeServer::Tunnel* tunnel) {
  std::wstring address;
  std::vector<PipeServer::Tunnel*> released;
  std::vector<IpcSession*> lost;
  {
    CCriticalSectionLock lock(&lock_);
    for (auto it = routes_.begin(); it != routes_.end();) {
      if (it->second.tunnel == tunnel) {
        // The reported address is the key of the last route that used this tunnel.
        address = it->first;
        released.push_back(it->second.tunnel);
        it = routes_.erase(it);
      } else {
        ++it;
      }
    }
    // On a non-hub, losing the hub tunnel reports this endpoint's own address.
    if (hub_tunnel_ == tunnel) {
      released.push_back(hub_tunnel_);
      hub_tunnel_ = nullptr;
      address = IpcAddressToText(own_address_);
    }
    for (auto it = pending_.begin(); it != pending_.end();) {
      // Only requests sent on the lost tunnel end; the rest stay pending.
      if (it->second->sent_on() == tunnel) {
        lost.push_back(it->second);  // with the table's reference
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Tunnels are released and sessions finished outside the lock, because both may call out.
  for (PipeServer::Tunnel* gone : released) gone->Release();
  FinishWithoutReply(lost, IPC_E_NOT_SENT);
  DisconnectCallback callback;
  void* context;
  {
    CCriticalSectionLock lock(&lock_);
    // The callback and context are copied under the lock and called outside it.
    callback = disconnect_callback_;
    context = disconnect_context_;
  }
  if (callback) callback(context, tunnel, address);
}

void CMessageDispatcher::FinishWithoutReply(const std::vector<IpcSession*>& sessions, uint32_t result) {
  for (IpcSession* session : sessions) {
    // The callback runs only when Fail returns true. Signal and the release of the reference
    // passed in happen in every case.
    if (session->Fail(result) && session->callback()) {
      Call(session->callback(), session->context(), session->on_owner_thread(), nullptr, 0, nullptr, result);
    }
    session->Signal();
    session->Release();
  }
}

void CMessageDispatcher::SweepExpiredPosts() {
  std::vector<IpcSession*> expired;
  {
    CCriticalSectionLock lock(&lock_);
    const ULONGLONG now = GetTickCount64();
    for (auto it = pending_.begin(); it != pending_.end();) {
      // Only posts expire here. Blocking senders end through their own wait time-out.
      if (!it->second->waiting() && it->second->Expired(now)) {
        expired.push_back(it->second);
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  FinishWithoutReply(expired, IPC_E_TIMEOUT);
}

// ---- services and the hub connection ----

uint32_t CMessageDispatcher::GetServiceAddress(const wchar_t* pattern, std::vector<std::wstring>* addresses) {
  const IpcAddress own = own_address();
  // A hub answers from its own routes, without sending anything.
  if (own.is_hub()) return ListMatchingRoutes(pattern, addresses);
  std::wstring parts[3];
  if (!SplitPattern(pattern, parts)) return IPC_E_BAD_ADDRESS;
  const std::wstring query = utils::Format(L"/{0}/{1}/{2}", ResolvePart(parts[0], own, 0),
                                           ResolvePart(parts[1], own, 1), ResolvePart(parts[2], own, 2));
  std::string reply;
  const uint32_t result =
      SendIpcMessage(IpcAddressToText(kHubAddress).c_str(), IPC_MSG_QUERY_SERVICE, query.c_str(),
                     static_cast<uint32_t>((query.size() + 1) * sizeof(wchar_t)), &reply, kServiceQueryTimeoutSeconds);
  if (result != IPC_OK) return result;
  // The reply is a packed array of IpcAddress records. A trailing partial record is ignored.
  for (size_t at = 0; at + sizeof(IpcAddress) <= reply.size(); at += sizeof(IpcAddress)) {
    IpcAddress address;
    memcpy(&address, reply.data() + at, sizeof address);
    if (addresses) addresses->push_back(IpcAddressToText(address));
  }
  return result;
}

uint32_t CMessageDispatcher::ListMatchingRoutes(const wchar_t* pattern, std::vector<std::wstring>* addresses) {
  std::wstring parts[3];
  if (!SplitPattern(pattern, parts)) return IPC_E_BAD_ADDRESS;
  const IpcAddress own = own_address();
  bool any[3];
  // A part marked "*" keeps wanted at 0, which is never compared.
  uint32_t wanted[3] = {};
  for (int i = 0; i < 3; ++i) {
    const std::wstring part = ResolvePart(parts[i], own, i);
    any[i] = part == L"*";
    // Any part that is neither "*" nor parseable makes the whole pattern bad, before the routes
    // are read.
    if (!any[i] && !ParseIpcAddressPart(part, &wanted[i])) return IPC_E_BAD_ADDRESS;
  }
  CCriticalSectionLock lock(&lock_);
  for (const auto& route : routes_) {
    bool match = true;
    // A route matches only when each of its three parts is "*" or equal.
    for (int i = 0; i < 3; ++i) match = match && (any[i] || AddressPart(route.second.address, i) == wanted[i]);
    if (match && addresses) addresses->push_back(route.first);
  }
  return IPC_OK;
}

bool CMessageDispatcher::AnnounceConnection(PipeServer::Tunnel* tunnel, HANDLE cancel) {
  if (!enabled()) return false;
  IpcSession* session = nullptr;
  {
    CCriticalSectionLock lock(&lock_);
    // The time-out given here is 0; the announce is bounded by the wait below instead.
    SendRequestLocked(tunnel, IPC_MSG_CONNECT, nullptr, 0, kHubAddress, true, true, 0, nullptr, nullptr, false,
                      &session);
  }
  if (!session) return false;
  const HANDLE waits[] = {session->event_handle(), cancel};
  // Without a cancel handle, only the session event is waited on. A signalled cancel returns
  // WAIT_OBJECT_0 + 1, which counts as not answered.
  const DWORD woke = WaitForMultipleObjects(cancel ? 2 : 1, waits, FALSE, kAnnounceTimeoutMs);
  // The hub must have answered in time and with IPC_OK.
  const bool answered = woke == WAIT_OBJECT_0 && session->result() == IPC_OK;
  {
    CCriticalSectionLock lock(&lock_);
    // The record is removed in every case, so a late answer finds nothing.
    RemovePendingLocked(session);
  }
  session->Release();
  if (answered) IPC_LOG(L"和服务器的连接已经建立");
  return answered;
}

// ---- settings ----

void CMessageDispatcher::SetOwnerThread(DWORD thread_id, HANDLE thread, HWND window) {
  CCriticalSectionLock lock(&lock_);
  owner_ = {thread_id, thread, window};
}

void CMessageDispatcher::SetOwnAddress(const IpcAddress& address) {
  CCriticalSectionLock lock(&lock_);
  own_address_ = address;
}

IpcAddress CMessageDispatcher::own_address() {
  CCriticalSectionLock lock(&lock_);
  return own_address_;
}

void CMessageDispatcher::SetAllocator(CIOBuffer::Allocator* allocator) {
  CCriticalSectionLock lock(&lock_);
  allocator_ = allocator;
}

void CMessageDispatcher::SetPool(CIpcThreadPool* pool) {
  CCriticalSectionLock lock(&lock_);
  pool_ = pool;
}

void CMessageDispatcher::SetLoopbackTunnel(PipeServer::Tunnel* tunnel) {
  PipeServer::Tunnel* old;
  {
    CCriticalSectionLock lock(&lock_);
    old = loopback_tunnel_;
    // The new tunnel's reference is taken before it is stored. The old tunnel's reference is
    // dropped after the lock is left.
    if (tunnel) tunnel->AddRef();
    loopback_tunnel_ = tunnel;
  }
  if (old) old->Release();
}

void CMessageDispatcher::SetDisconnectCallback(DisconnectCallback callback, void* context) {
  CCriticalSectionLock lock(&lock_);
  disconnect_callback_ = callback;
  disconnect_context_ = context;
}

void CMessageDispatcher::Enable() {
  CCriticalSectionLock lock(&lock_);
  enabled_ = true;
}

void CMessageDispatcher::Disable() {
  CCriticalSectionLock lock(&lock_);
  enabled_ = false;
}

bool CMessageDispatcher::enabled() {
  CCriticalSectionLock lock(&lock_);
  return enabled_;
}

bool CMessageDispatcher::SetHubTunnel(PipeServer::Tunnel* tunnel) {
  PipeServer::Tunnel* old;
  {
    CCriticalSectionLock lock(&lock_);
    // Checked under the lock that the loss of a connection also takes: a tunnel that closed
    // before this point has been reported gone already and must not become the hub tunnel.
    if (tunnel && tunnel->IsClosed()) return false;
    old = hub_tunnel_;
    if (tunnel) tunnel->AddRef();
    hub_tunnel_ = tunnel;
  }
  if (old) old->Release();
  return true;
}

bool CMessageDispatcher::has_hub_tunnel() {
  CCriticalSectionLock lock(&lock_);
  return hub_tunnel_ != nullptr;
}

void CMessageDispatcher::DetachLink() {
  std::vector<PipeServer::Tunnel*> released;
  std::vector<IpcSession*> lost;
  {
    CCriticalSectionLock lock(&lock_);
    for (auto& route : routes_) released.push_back(route.second.tunnel);
    routes_.clear();
    if (hub_tunnel_) released.push_back(hub_tunnel_);
    if (loopback_tunnel_) released.push_back(loopback_tunnel_);
    // The allocator and pool are forgotten too, so loopback sends fail from here on instead of
    // using them.
    hub_tunnel_ = loopback_tunnel_ = nullptr;
    allocator_ = nullptr;
    pool_ = nullptr;
    // Each pending session moves to the list with the table's reference, which FinishWithoutReply
    // later drops.
    for (auto& pending : pending_) lost.push_back(pending.second);
    pending_.clear();
  }
  for (PipeServer::Tunnel* tunnel : released) tunnel->Release();
  FinishWithoutReply(lost, IPC_E_NOT_SENT);
}

size_t CMessageDispatcher::pending_count() {
  CCriticalSectionLock lock(&lock_);
  return pending_.size();
}

void CMessageDispatcher::SetSequenceCounterForTesting(uint32_t counter) {
  CCriticalSectionLock lock(&lock_);
  // Setting the counter lets tests reach the 16-bit wrap without sending every request in between.
  counter_ = counter;
}

}  // namespace IPC
