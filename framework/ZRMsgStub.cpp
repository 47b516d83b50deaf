/*
 * Carries bus messages through a hidden message-only window, so that sends and posts from any
 * thread reach the dispatcher on the window's thread. For plain sends and posts, the same-thread
 * flag is encoded in the window message number, with the id in wParam and the parameter in lParam.
 * Records given to PostOwned wait in pending_ under a ticket, and only that ticket travels in the
 * window message. The window procedure finds the stub through GWLP_USERDATA. DestroyBusWindow
 * clears that pointer and empties pending_, so stale messages find neither a stub nor a record.
 * Each use of the dispatcher takes its own reference under lock_, so SetDispatcher may replace the
 * dispatcher while a dispatch is running.
 */
#include "framework/ZRMsgStub.h"

#include <vector>

#include "Util/CriticalSectionLock.h"
#include "Util/ThisModule.h"

namespace {

// A null type, or a type without a free function, leaves the record untouched.
void FreeRecord(LPARAM record, const ZRMsgRecordType* type) {
  if (type && type->free_record) type->free_record(record);
}

}  // namespace

const wchar_t CZRMsgStub::kWindowClass[] = L"D823ABCA-A92F-429d-9E11-3779B5F682AA";

CZRMsgStub::CZRMsgStub() { InitializeCriticalSection(&lock_); }

CZRMsgStub::~CZRMsgStub() {
  DestroyBusWindow();
  SetDispatcher(nullptr);
  DeleteCriticalSection(&lock_);
}

HRESULT CZRMsgStub::CreateBusWindow() {
  // A repeated call keeps the existing window and succeeds.
  if (window_.load()) return S_OK;
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &CZRMsgStub::WindowProc;
  wc.hInstance = ThisModule();
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);  // fails harmlessly when an earlier bus registered it
  HWND window = CreateWindowExW(0, kWindowClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ThisModule(), nullptr);
  if (!window) return E_FAIL;
  // Stored before window_ is published, so any message posted through window_ already finds its
  // stub.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  window_ = window;
  return S_OK;
}

void CZRMsgStub::DestroyBusWindow() {
  HWND window;
  {
    CCriticalSectionLock lock(&lock_);
    // Clearing under lock_ pairs with PostOwned, which reads window_ and files its record under
    // the same lock: after this, no new record can enter pending_.
    window = window_.exchange(nullptr);
  }
  if (window && IsWindow(window)) {
    // From here on the window's messages reach no stub, whichever thread handles them.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
      DestroyWindow(window);
    } else {
      PostMessageW(window, WM_CLOSE, 0, 0);  // only the owning thread may destroy it
    }
  }
  // Records whose messages are still queued are freed here; OnBusMessage later finds their tickets
  // gone and returns 0.
  FreePendingOwned();
}

void CZRMsgStub::FreePendingOwned() {
  std::map<WPARAM, OwnedPost> pending;
  {
    CCriticalSectionLock lock(&lock_);
    // Swapping the map out lets the free functions run outside lock_.
    pending.swap(pending_);
  }
  for (const auto& item : pending) FreeRecord(item.second.record, item.second.type);
}

size_t CZRMsgStub::PendingOwnedCount() {
  CCriticalSectionLock lock(&lock_);
  return pending_.size();
}

void CZRMsgStub::SetDispatcher(CZRMsgDispatcher* dispatcher) {
  // The new reference is taken first and the old one dropped after the lock, so passing in the
  // current dispatcher again is harmless and a final Release runs outside lock_.
  if (dispatcher) dispatcher->AddRef();
  CZRMsgDispatcher* old;
  {
    CCriticalSectionLock lock(&lock_);
    old = dispatcher_;
    dispatcher_ = dispatcher;
  }
  if (old) old->Release();
}

CZRMsgDispatcher* CZRMsgStub::AcquireDispatcher() {
  CCriticalSectionLock lock(&lock_);
  if (dispatcher_) dispatcher_->AddRef();
  return dispatcher_;
}

LRESULT CZRMsgStub::SendMsg(DWORD msg_id, LPARAM param, BOOL same_thread_only) {
  return SendMessageW(window_.load(), same_thread_only ? kMsgSendSameThread : kMsgSendAll, msg_id, param);
}

BOOL CZRMsgStub::PostMsg(DWORD msg_id, LPARAM param, BOOL same_thread_only) {
  HWND window = window_.load();
  if (!window) return FALSE;
  return PostMessageW(window, same_thread_only ? kMsgPostSameThread : kMsgPostAll, msg_id, param);
}

BOOL CZRMsgStub::DispatchDirect(DWORD msg_id, LPARAM param, BOOL same_thread_only) {
  CZRMsgDispatcher* dispatcher = AcquireDispatcher();
  if (!dispatcher) return FALSE;
  const HRESULT hr = dispatcher->Dispatch(msg_id, param, same_thread_only);
  dispatcher->Release();
  // Any non-negative HRESULT counts as success, as SUCCEEDED would.
  return hr >= 0 ? TRUE : FALSE;
}

BOOL CZRMsgStub::PostRaw(DWORD msg_id, LPARAM param) {
  HWND window = window_.load();
  if (!window) return FALSE;
  return PostMessageW(window, kMsgPostRaw, msg_id, param);
}

LRESULT CZRMsgStub::SendRaw(UINT message, WPARAM wparam, LPARAM lparam) {
  return SendMessageW(window_.load(), message, wparam, lparam);
}

BOOL CZRMsgStub::PostOwned(DWORD msg_id, LPARAM record, const ZRMsgRecordType* type, BOOL same_thread_only) {
  WPARAM ticket = 0;
  HWND window;
  {
    CCriticalSectionLock lock(&lock_);
    window = window_;
    if (window) {
      // Tickets start at 1, so the first post gets ticket 1 and the next gets 2.
      ticket = ++next_ticket_;
      pending_[ticket] = OwnedPost{msg_id, record, type, same_thread_only};
    }
  }
  if (window && PostMessageW(window, kMsgPostOwned, ticket, 0)) return TRUE;
  bool still_pending = false;
  if (window) {
    CCriticalSectionLock lock(&lock_);
    // If a shutdown swapped pending_ out in between, erase finds nothing and the record was
    // already freed there, so it is not freed twice.
    still_pending = pending_.erase(ticket) != 0;
  }
  // Not queued: nobody else will ever see the record (unless a shut-down freed it meanwhile).
  if (!window || still_pending) FreeRecord(record, type);
  return FALSE;
}

LRESULT CALLBACK CZRMsgStub::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // kMsgIgnored (WM_USER + 1) lies below this range and goes to DefWindowProcW.
  if (message >= kMsgSendSameThread && message <= kMsgPostOwned) {
    auto* stub = reinterpret_cast<CZRMsgStub*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (stub) return stub->OnBusMessage(message, wparam, lparam);
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CZRMsgStub::OnBusMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kMsgPostOwned) {
    OwnedPost post;
    {
      CCriticalSectionLock lock(&lock_);
      auto it = pending_.find(wparam);
      if (it == pending_.end()) return 0;  // freed by a shut-down in between
      post = it->second;
      pending_.erase(it);
    }
    CZRMsgDispatcher* dispatcher = AcquireDispatcher();
    // With no dispatcher or no type, nothing will take the record, so the bus frees it.
    if (!dispatcher || !post.type) {
      FreeRecord(post.record, post.type);
      if (dispatcher) dispatcher->Release();
      return 0;
    }
    dispatcher->DispatchRecord(post.msg_id, post.record, *post.type, post.same_thread_only);
    dispatcher->Release();
    return 1;
  }
  // WM_USER + 2 to + 5 dispatch with flag TRUE, and + 6 and + 7 with FALSE; for example, kMsgSpare
  // (+ 4) dispatches same-thread.
  const BOOL same_thread_only = message <= kMsgPostRaw ? TRUE : FALSE;
  CZRMsgDispatcher* dispatcher = AcquireDispatcher();
  if (!dispatcher) return 0;
  const HRESULT hr = dispatcher->Dispatch(static_cast<DWORD>(wparam), lparam, same_thread_only);
  dispatcher->Release();
  return hr >= 0 ? 1 : 0;
}
