#pragma once

#include <windows.h>

#include "framework/TComUnknown.h"
#include "framework/ZRMsgMap.h"

// Calls the handlers of one message on the calling thread (the bus window's thread for sends
// and posts).
class CZRMsgDispatcher : public TCOMIUnknown {
 public:
  CZRMsgDispatcher() = default;
  ~CZRMsgDispatcher();
  CZRMsgDispatcher(const CZRMsgDispatcher&) = delete;
  CZRMsgDispatcher& operator=(const CZRMsgDispatcher&) = delete;

  HRESULT Init(void*) override { return S_OK; }
  HRESULT Uninit() override;

  // Runs the message's handlers in registration order over a copy of the list; a handler that is
  // unregistered while the walk runs is not called any more. With `same_thread_only`, only
  // handlers registered on the calling thread run. Always 0.
  virtual HRESULT Dispatch(DWORD msg_id, LPARAM param, BOOL same_thread_only);
  // Holds a reference to the map (null detaches).
  virtual void SetMsgMap(CZRMsgMap* map);

  // Dispatch that reports how many handlers ran.
  int DispatchCounted(DWORD msg_id, LPARAM param, BOOL same_thread_only);

  // Dispatch of a posted record: every handler that runs owns the record it is handed and frees
  // it. The last one gets `record` itself, each earlier one a copy of its own (a type without a
  // copy reaches the last handler only), so each allocation is freed exactly once. When no
  // handler takes `record`, it is freed here. How many handlers ran.
  int DispatchRecord(DWORD msg_id, LPARAM record, const ZRMsgRecordType& type, BOOL same_thread_only);

 private:
  CZRMsgMap* AcquireMap();
  // The handlers of `msg_id` up to the first of an unknown kind, where every walk stops.
  static std::vector<ZRMsgHandlerRecord> WalkedHandlers(CZRMsgMap* map, DWORD msg_id);
  // Whether `record` runs now: a callable kind, registered, and on this thread when asked.
  static bool Runs(CZRMsgMap* map, const ZRMsgHandlerRecord& record, BOOL same_thread_only, DWORD this_thread);
  static void Call(const ZRMsgHandlerRecord& record, DWORD msg_id, LPARAM param);

  SRWLOCK map_lock_ = SRWLOCK_INIT;
  CZRMsgMap* map_ = nullptr;
};
