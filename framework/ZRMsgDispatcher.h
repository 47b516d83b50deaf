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

 private:
  CZRMsgMap* AcquireMap();

  SRWLOCK map_lock_ = SRWLOCK_INIT;
  CZRMsgMap* map_ = nullptr;
};
