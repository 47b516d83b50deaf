#pragma once

#include <windows.h>

#include <atomic>
#include <map>

#include "framework/TComUnknown.h"
#include "framework/ZRMsgDispatcher.h"

// The bus window: a message-only window on the thread that initialises the stub (the GUI
// thread); sends and posts cross to that thread through it. Init, Uninit and the window's
// messages run on that thread; SendMsg, PostMsg, PostOwned and PostRaw may come from any thread.
class CZRMsgStub : public TCOMIUnknown {
 public:
  static const wchar_t kWindowClass[];
  // WM_USER + n: wParam = message id, lParam = parameter. The flag is the same-thread filter.
  static const UINT kMsgIgnored = WM_USER + 1;          // never dispatched
  static const UINT kMsgSendSameThread = WM_USER + 2;   // flag 1
  static const UINT kMsgPostSameThread = WM_USER + 3;   // flag 1
  static const UINT kMsgSpare = WM_USER + 4;            // flag 1, sent by nothing
  static const UINT kMsgPostRaw = WM_USER + 5;          // flag 1
  static const UINT kMsgSendAll = WM_USER + 6;          // flag 0
  static const UINT kMsgPostAll = WM_USER + 7;          // flag 0
  // A post that carries a record: wParam = ticket of the pending record (see PostOwned).
  static const UINT kMsgPostOwned = WM_USER + 8;

  CZRMsgStub();
  ~CZRMsgStub();
  CZRMsgStub(const CZRMsgStub&) = delete;
  CZRMsgStub& operator=(const CZRMsgStub&) = delete;

  HRESULT Init(void*) override { return CreateBusWindow(); }
  HRESULT Uninit() override {
    DestroyBusWindow();
    return S_OK;
  }

  // The window procedure's result: 1 once dispatched.
  virtual LRESULT SendMsg(DWORD msg_id, LPARAM param, BOOL same_thread_only);
  // Nonzero when queued.
  virtual BOOL PostMsg(DWORD msg_id, LPARAM param, BOOL same_thread_only);
  // Dispatches at once on the calling thread; 1 when dispatched.
  virtual BOOL DispatchDirect(DWORD msg_id, LPARAM param, BOOL same_thread_only);
  virtual BOOL PostRaw(DWORD msg_id, LPARAM param);
  virtual LRESULT SendRaw(UINT message, WPARAM wparam, LPARAM lparam);
  virtual void SetDispatcher(CZRMsgDispatcher* dispatcher);
  virtual HRESULT CreateBusWindow();  // E_FAIL when the window cannot be made
  // Destroys the window and frees every record still queued.
  virtual void DestroyBusWindow();

  // Posts a message whose parameter is a record allocated by the sender, of `type` (which must
  // outlive the post). Each handler that runs for it owns the record it is handed and frees it
  // (CZRMsgDispatcher::DispatchRecord); when no handler runs (none registered, none on the bus
  // thread for a same-thread post, or the bus shut down first) the bus frees it. When the post
  // fails the record is freed at once and FALSE returned.
  virtual BOOL PostOwned(DWORD msg_id, LPARAM record, const ZRMsgRecordType* type, BOOL same_thread_only);

  HWND window() const { return window_.load(); }
  size_t PendingOwnedCount();

 private:
  struct OwnedPost {
    DWORD msg_id;
    LPARAM record;
    const ZRMsgRecordType* type;
    BOOL same_thread_only;
  };

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnBusMessage(UINT message, WPARAM wparam, LPARAM lparam);
  CZRMsgDispatcher* AcquireDispatcher();
  void FreePendingOwned();

  std::atomic<HWND> window_{nullptr};  // cleared under lock_ so no record is queued after
  CRITICAL_SECTION lock_;  // guards dispatcher_, pending_ and next_ticket_
  CZRMsgDispatcher* dispatcher_ = nullptr;
  std::map<WPARAM, OwnedPost> pending_;
  WPARAM next_ticket_ = 0;
};
