#pragma once

#include <windows.h>

#include "framework/TComUnknown.h"
#include "framework/ZRMsgMap.h"
#include "framework/ZRMsgStub.h"

// The process's numbered-event bus, object 3 of the core table. Any thread sends or posts an
// event (a 32-bit id and a pointer-sized parameter); the handlers run on the thread that
// initialised the bus (the GUI thread), in registration order. Handlers may be added and
// removed from any thread, also from inside a handler.
//
// Records: a message whose parameter points to a record is posted with PostOwnedMsg (or
// PostZRMsgRecord below). Each handler that runs for it owns the record it is handed and frees
// it: the last handler gets the posted record, each earlier one a copy of its own, so every
// allocation is freed exactly once however many handlers a message has. When no handler runs,
// the bus frees the record, also when it shuts down with the message still queued.
class IZRMsg : public TCOMIUnknown {
 public:
  // SendMessage to the bus window: the handlers run before it returns. 1 once dispatched.
  virtual LRESULT SendMsg(DWORD msg_id, LPARAM param, BOOL same_thread_only) = 0;
  // PostMessage to the bus window: the handlers run later. Nonzero when queued.
  virtual BOOL PostMsg(DWORD msg_id, LPARAM param, BOOL same_thread_only) = 0;
  // The handlers at once on the calling thread. Always 0.
  virtual HRESULT SendDirect(DWORD msg_id, LPARAM param, BOOL same_thread_only) = 0;
  // The record is stamped with the calling thread. E_FAIL when the map refuses it (a handler
  // already registered for the message, or an unknown kind).
  virtual HRESULT AddHandlerRecord(DWORD kind, DWORD msg_id, ZRMsgAnyFn function, void* context) = 0;
  virtual HRESULT RemoveHandlerRecord(const ZRMsgHandlerRecord& record) = 0;
  virtual HRESULT AddContextHandler(void* context, DWORD msg_id, ZRMsgContextHandlerFn function) = 0;
  virtual HRESULT RemoveContextHandler(void* context, DWORD msg_id, ZRMsgContextHandlerFn function) = 0;
  virtual HRESULT AddHandler(DWORD msg_id, ZRMsgHandlerFn function) = 0;
  virtual HRESULT RemoveHandler(DWORD msg_id, ZRMsgHandlerFn function) = 0;
  // Creates the map, the dispatcher and the window (Init does this); undone in reverse on a failure.
  virtual HRESULT CreateParts() = 0;
  // The window (freeing queued records), the dispatcher, the map (Uninit does this).
  virtual HRESULT DestroyParts() = 0;
  // Posts a message that carries a record (see above). FALSE, with the record freed, when the
  // message could not be queued.
  virtual BOOL PostOwnedMsg(DWORD msg_id, LPARAM record, const ZRMsgRecordType* type, BOOL same_thread_only) = 0;

 protected:
  ~IZRMsg() = default;
};

// A new bus (not initialised) with one reference: the creator of object 3.
HRESULT CreateZRMsgObject(TCOMIUnknown** out);

// The process's bus with a reference the caller releases; E_FAIL without a core or a bus.
HRESULT GetZRMsg(IZRMsg** out);

// Posts a plain value (no record) for handlers registered on the bus thread. The post's result,
// 0 without a bus.
BOOL PostZRMsg(DWORD msg_id, LPARAM param);

// Posts a record for handlers registered on the bus thread; see IZRMsg. The record is freed
// here when there is no bus or the post fails.
BOOL PostZRMsgOwned(DWORD msg_id, LPARAM record, const ZRMsgRecordType* type);

// The record type of a copyable T made with `new`: freed with `delete`, copied with `new T`.
template <class T>
const ZRMsgRecordType* ZRMsgRecordTypeOf() {
  struct Ops {
    static void Free(LPARAM record) { delete reinterpret_cast<T*>(record); }
    static LPARAM Copy(LPARAM record) {
      try {
        return reinterpret_cast<LPARAM>(new T(*reinterpret_cast<const T*>(record)));
      } catch (...) {
        return 0;  // that handler goes without
      }
    }
  };
  static const ZRMsgRecordType type = {&Ops::Free, &Ops::Copy};
  return &type;
}

// Posts a record made with `new`; each handler that runs deletes what it is handed with `delete`.
template <class T>
BOOL PostZRMsgRecord(DWORD msg_id, T* record) {
  return PostZRMsgOwned(msg_id, reinterpret_cast<LPARAM>(record), ZRMsgRecordTypeOf<T>());
}
