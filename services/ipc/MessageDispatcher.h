#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Util/Singleton.h"
#include "services/ipc/IOBuffer.h"
#include "services/ipc/IpcAddress.h"
#include "services/ipc/IpcCallback.h"
#include "services/ipc/IpcMessage.h"
#include "services/ipc/IpcResult.h"
#include "services/ipc/PipeServer.h"

namespace IPC {

class CIpcThreadPool;
class IpcSession;

// The process's router of IPC messages: sends requests and waits for their replies, posts
// messages (with or without a reply callback), delivers loopback messages inside the process,
// answers received requests through registered handlers, forwards messages meant for someone
// else (a hub only), asks the hub for service addresses and keeps the table of connections.
//
// Lumo is never a hub: every message it sends goes over its one connection to the hub ("hub
// tunnel"). An endpoint whose own address has first part 1 is a hub (the development hub): it
// keeps a route per announced endpoint and routes by target address.
//
// Threads: every operation may be called from any thread (components, the GUI thread, the pool's
// workers, which deliver what arrives). One lock guards the tables and settings; handlers and
// reply callbacks are always called outside it. A handler registered "on the owner thread" is
// run there (an APC, woken by WM_NULL to the owner's loopback window) while the caller waits.
// A handler runs while the requests behind it on the same connection wait; replies pass them
// (the pool hands them over out of turn), so a handler may wait for a reply of its own.
//
// Created disabled. The IPC client hands it the link (own address, tunnel buffer allocator,
// pool, loopback pseudo-tunnel, disconnect callback), enables it, sets the hub tunnel after each
// successful announcement, and at stop disables it and detaches the link.
class CMessageDispatcher : public utils::CSingleton<CMessageDispatcher> {
 public:
  // Told when a connection is gone: the tunnel (only to compare) and the address it served.
  typedef uint32_t (*DisconnectCallback)(void* context, const PipeServer::Tunnel* tunnel,
                                         const std::wstring& address);

  static constexpr DWORD kAnnounceTimeoutMs = 2000;
  static constexpr uint32_t kServiceQueryTimeoutSeconds = 3;

  CMessageDispatcher();
  ~CMessageDispatcher();
  CMessageDispatcher(const CMessageDispatcher&) = delete;
  CMessageDispatcher& operator=(const CMessageDispatcher&) = delete;

  // Sends a request and blocks for its reply (time-out in seconds; 0 waits until a reply or the
  // loss of the link). A reply's body goes to *reply when given. IPC_E_NOT_SENT without a route
  // or when the link is lost meanwhile, IPC_E_TIMEOUT, the code of a status reply, or 0.
  // `target` "/a/b/c"; null means "/0/0/0"; anything else is IPC_E_BAD_ADDRESS.
  uint32_t SendIpcMessage(const wchar_t* target, uint32_t message_id, const void* body, uint32_t body_length,
                          std::string* reply, uint32_t timeout_seconds);
  // Sends a request without waiting. With a callback, the reply (or its absence: link lost,
  // deadline passed) is reported to it later. 0 when handed to a route, else IPC_E_NOT_SENT.
  uint32_t PostIpcMessage(const wchar_t* target, uint32_t message_id, const void* body, uint32_t body_length,
                          IpcMessageCallback callback, void* context, bool on_owner_thread,
                          uint32_t timeout_seconds);
  // Calls this process's handler of the id at once (on the owner thread when asked); 0 when it
  // ran, IPC_E_NO_HANDLER when there is none.
  uint32_t SendLoopbackMessage(uint32_t message_id, const void* body, uint32_t body_length, std::string* reply,
                               bool on_owner_thread);
  // Queues the message for this process's handler on a pool worker; the handler's reply goes to
  // the callback. At most 24,576 bytes with the header.
  uint32_t PostLoopbackMessage(uint32_t message_id, const void* body, uint32_t body_length,
                               IpcMessageCallback callback, void* context, bool on_owner_thread,
                               uint32_t timeout_seconds);

  // One handler per id: false when the id has one already (which stays).
  bool RegisterMessageHandler(uint32_t message_id, IpcMessageCallback callback, void* context, bool on_owner_thread);
  // Removes the id's handler when it is `callback`.
  void UnregisterMessageHandler(uint32_t message_id, IpcMessageCallback callback);

  // Addresses matching a pattern of three slash-led parts ("#": the same part of our own
  // address; on a hub also "*": any). A hub lists its routes; anyone else asks the hub (10003).
  // IPC_E_BAD_ADDRESS for a malformed pattern, without sending anything.
  uint32_t GetServiceAddress(const wchar_t* pattern, std::vector<std::wstring>* addresses);

  // The thread that runs "owner thread" handlers, a handle to it (the caller keeps it open) and
  // its loopback window, whose procedure runs queued APCs (SleepEx(0, TRUE)) on WM_NULL.
  void SetOwnerThread(DWORD thread_id, HANDLE thread, HWND window);

  // ---- the link, set by the IPC client (or the development hub) ----
  void SetOwnAddress(const IpcAddress& address);
  IpcAddress own_address();
  void SetAllocator(CIOBuffer::Allocator* allocator);
  void SetPool(CIpcThreadPool* pool);
  void SetLoopbackTunnel(PipeServer::Tunnel* tunnel);
  void SetDisconnectCallback(DisconnectCallback callback, void* context);
  void Enable();
  void Disable();
  bool enabled();
  // Takes the tunnel as the hub connection; false (and nothing kept) when it is closed already.
  bool SetHubTunnel(PipeServer::Tunnel* tunnel);
  bool has_hub_tunnel();
  // Forgets the link of a stopping client: every tunnel and route is released, the allocator
  // and pool are forgotten, and every pending request ends with IPC_E_NOT_SENT.
  void DetachLink();

  // Announces this endpoint on a new connection to the hub (10001) and waits up to 2,000 ms for
  // the answer, or until `cancel` is signalled. True when the hub answered in time.
  bool AnnounceConnection(PipeServer::Tunnel* tunnel, HANDLE cancel);

  // ---- called by the pool's workers ----
  // A message for an address that is neither this endpoint's nor "/0/0/0" is forwarded by a hub
  // and dropped with a log line by anyone else; a request that reaches no endpoint that way is
  // answered with a status reply IPC_E_NOT_SENT. A reply is handled at once (see the pool).
  void OnMessageReceived(PipeServer::Tunnel* tunnel, std::unique_ptr<IpcMessage> message);
  void OnLoopbackMessageReceived(std::unique_ptr<IpcMessage> message);
  // The connection is gone: its routes go, and every request sent over it ends with
  // IPC_E_NOT_SENT (its blocked sender wakes at once).
  void OnConnectionGone(PipeServer::Tunnel* tunnel);

  // Ends every posted message whose deadline passed without a reply: its callback hears
  // IPC_E_TIMEOUT. Runs at each send, post and reply, and once a second on the IPC client's
  // monitor, so a deadline is kept when nothing else moves.
  void SweepExpiredPosts();

  size_t pending_count();
  // Moves the request counter (tests of the 16-bit wrap).
  void SetSequenceCounterForTesting(uint32_t counter);

 private:
  struct Handler {
    IpcMessageCallback callback = nullptr;
    void* context = nullptr;
    bool on_owner_thread = false;
  };
  struct OwnerThread {
    DWORD id = 0;
    HANDLE handle = nullptr;
    HWND window = nullptr;
  };
  struct Route {
    IpcAddress address;
    PipeServer::Tunnel* tunnel;  // one reference
  };

  // All *Locked members run under lock_.
  uint32_t NextSequenceLocked();
  PipeServer::Tunnel* FindRouteLocked(const IpcAddress& target);
  bool SendOnTunnelLocked(PipeServer::Tunnel* tunnel, const IpcMessage& message);
  // Makes the request, enters a pending record (when `session_out`) and sends it. The record
  // is dropped again when the send fails.
  bool SendRequestLocked(PipeServer::Tunnel* route, uint32_t message_id, const void* body, uint32_t body_length,
                         const IpcAddress& target, bool wants_reply, bool waiting, uint32_t timeout_seconds,
                         IpcMessageCallback callback, void* context, bool on_owner_thread, IpcSession** session_out);
  void RemovePendingLocked(IpcSession* session);

  bool FindHandler(uint32_t message_id, Handler* out);
  // Runs the callback, on the owner thread when asked and known.
  void Call(IpcMessageCallback callback, void* context, bool on_owner_thread, const uint8_t* body,
            uint32_t body_length, std::string* reply, uint32_t result);
  // Completes records that got no reply: their callback hears `result`, a blocked sender wakes.
  void FinishWithoutReply(const std::vector<IpcSession*>& sessions, uint32_t result);
  void HandleReply(const IpcMessage& reply);
  void HandleConnect(PipeServer::Tunnel* tunnel, const IpcHeader& request);
  bool ForwardMessage(const IpcMessage& message, const IpcHeader& header);
  // A request that reaches no handler's endpoint is answered IPC_E_NOT_SENT at once, so its
  // sender does not wait out its time-out; a reply is only dropped.
  void AnswerUndelivered(PipeServer::Tunnel* tunnel, const IpcHeader& header);
  bool ResolveTarget(const wchar_t* target, IpcAddress* out);
  uint32_t ListMatchingRoutes(const wchar_t* pattern, std::vector<std::wstring>* addresses);

  CRITICAL_SECTION lock_;
  bool enabled_ = false;
  IpcAddress own_address_;
  uint32_t counter_ = 1;
  std::map<uint32_t, Handler> handlers_;
  std::map<uint32_t, IpcSession*> pending_;  // each holds the table's reference
  std::map<std::wstring, Route> routes_;      // by address text (hub only)
  PipeServer::Tunnel* hub_tunnel_ = nullptr;
  PipeServer::Tunnel* loopback_tunnel_ = nullptr;
  CIOBuffer::Allocator* allocator_ = nullptr;
  CIpcThreadPool* pool_ = nullptr;
  OwnerThread owner_;
  DisconnectCallback disconnect_callback_ = nullptr;
  void* disconnect_context_ = nullptr;
};

}  // namespace IPC
