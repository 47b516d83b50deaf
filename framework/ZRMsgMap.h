#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "framework/TComUnknown.h"

// Handlers of bus messages. Both are free functions; their results would be ignored, so they
// return nothing. A handler of a message that carries a record owns the record it is handed
// (see ZRMsg.h).
typedef void (*ZRMsgHandlerFn)(DWORD msg_id, LPARAM param);
typedef void (*ZRMsgContextHandlerFn)(void* context, DWORD msg_id, LPARAM param);
typedef void (*ZRMsgAnyFn)();  // either of the above, by kind

// How the bus frees and copies the records of one type that travel with posted messages.
struct ZRMsgRecordType {
  void (*free_record)(LPARAM record);
  // A new copy of the record, 0 when it cannot be made. Null when the type cannot be copied.
  LPARAM (*copy_record)(LPARAM record);
};

enum ZRMsgHandlerKind : DWORD {
  kZRMsgPlainHandler = 1,    // function(msg_id, param)
  kZRMsgContextHandler = 2,  // function(context, msg_id, param)
  kZRMsgReservedHandler = 4, // kept in the table, never called
};

struct ZRMsgHandlerRecord {
  DWORD kind;
  DWORD msg_id;
  ZRMsgAnyFn function;
  void* context;
  DWORD thread_id;  // the registering thread; same-thread-only deliveries compare against it

  // Records are equal when kind, message, function and context are: the thread is not part of
  // a handler's identity.
  bool SameHandler(const ZRMsgHandlerRecord& other) const {
    return kind == other.kind && msg_id == other.msg_id && function == other.function &&
           context == other.context;
  }
};

// Message id -> handlers in registration order. Any thread: every operation takes the map's lock,
// and readers get copies, so handlers may subscribe or unsubscribe while a dispatch runs.
class CZRMsgMap : public TCOMIUnknown {
 public:
  CZRMsgMap();
  ~CZRMsgMap();
  CZRMsgMap(const CZRMsgMap&) = delete;
  CZRMsgMap& operator=(const CZRMsgMap&) = delete;

  HRESULT Init(void*) override { return S_OK; }
  HRESULT Uninit() override;

  // E_FAIL for a handler already registered for the message (so it runs once per message) and
  // for an unknown kind.
  virtual HRESULT AddHandler(const ZRMsgHandlerRecord& record);
  // E_FAIL when the message or the record is absent.
  virtual HRESULT RemoveHandler(const ZRMsgHandlerRecord& record);
  virtual void Clear();
  virtual bool HasHandlers(DWORD msg_id);
  virtual std::vector<ZRMsgHandlerRecord> GetHandlers(DWORD msg_id);
  // True while the handler is registered (a dispatch skips handlers removed during it).
  virtual bool IsRegistered(const ZRMsgHandlerRecord& record);

 private:
  CRITICAL_SECTION lock_;
  std::map<DWORD, std::vector<ZRMsgHandlerRecord>> handlers_;
};
