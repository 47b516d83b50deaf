/*
 * Implements the IPC service object: the factory entry that creates it, its interlocked reference
 * count and the forwarding of each interface slot to the dispatcher. BOOL flags become bool by
 * comparing with FALSE. Dispatcher results pass back unchanged, except that handler registration
 * maps its bool to 0 or E_FAIL.
 */
#include "services/ipc/IPCServiceProvider.h"

#include <new>

#include "services/ipc/MessageDispatcher.h"

namespace IPC {

// Fields in order: object id 3, a 0, an empty plug-in name, a 0 and the creator function.
const TComFactoryEntry kIpcServiceFactoryEntry = {IPCServiceProvider::kObjectId, 0, L"", 0,
                                                  &IPCServiceProvider::Create};

// The object id argument is not looked at; every new object is bound to the process-wide
// dispatcher.
HRESULT IPCServiceProvider::Create(DWORD, TCOMIUnknown** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) IPCServiceProvider(CMessageDispatcher::Instance());
  return *out ? S_OK : E_OUTOFMEMORY;
}

ULONG IPCServiceProvider::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG IPCServiceProvider::Release() {
  const LONG left = InterlockedDecrement(&refs_);
  // The decremented count is kept in a local, so nothing of the deleted object is read after
  // delete.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

uint32_t IPCServiceProvider::SendLoopbackMessage(uint32_t message_id, const void* body, uint32_t body_length,
                                                 std::string* reply, BOOL on_owner_thread) {
  // Any nonzero BOOL counts as true.
  return dispatcher_.SendLoopbackMessage(message_id, body, body_length, reply, on_owner_thread != FALSE);
}

uint32_t IPCServiceProvider::PostLoopbackMessage(uint32_t message_id, const void* body, uint32_t body_length,
                                                 IpcMessageCallback callback, void* context, BOOL on_owner_thread,
                                                 uint32_t timeout_seconds) {
  return dispatcher_.PostLoopbackMessage(message_id, body, body_length, callback, context, on_owner_thread != FALSE,
                                         timeout_seconds);
}

uint32_t IPCServiceProvider::SendIpcMessage(const wchar_t* target, uint32_t message_id, const void* body,
                                            uint32_t body_length, std::string* reply, uint32_t timeout_seconds) {
  return dispatcher_.SendIpcMessage(target, message_id, body, body_length, reply, timeout_seconds);
}

uint32_t IPCServiceProvider::PostIpcMessage(const wchar_t* target, uint32_t message_id, const void* body,
                                            uint32_t body_length, IpcMessageCallback callback, void* context,
                                            BOOL on_owner_thread, uint32_t timeout_seconds) {
  return dispatcher_.PostIpcMessage(target, message_id, body, body_length, callback, context,
                                    on_owner_thread != FALSE, timeout_seconds);
}

uint32_t IPCServiceProvider::GetServiceAddress(const wchar_t* pattern, std::vector<std::wstring>* addresses) {
  return dispatcher_.GetServiceAddress(pattern, addresses);
}

uint32_t IPCServiceProvider::RegisterMessageHandler(uint32_t message_id, IpcMessageCallback callback, void* context,
                                                    BOOL on_owner_thread) {
  // A refused registration, such as a second handler for the same id, shows up as E_FAIL cast to
  // the unsigned result type.
  return dispatcher_.RegisterMessageHandler(message_id, callback, context, on_owner_thread != FALSE)
             ? 0
             : static_cast<uint32_t>(E_FAIL);
}

uint32_t IPCServiceProvider::UnregisterMessageHandler(uint32_t message_id, IpcMessageCallback callback) {
  // The result is 0 whatever the dispatcher did, so unregistering a handler that is not there also
  // answers 0.
  dispatcher_.UnregisterMessageHandler(message_id, callback);
  return 0;
}

}  // namespace IPC
