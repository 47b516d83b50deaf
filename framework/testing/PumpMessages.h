#pragma once

#include <windows.h>

#include <functional>

// Test helpers for code that delivers through windows of the test thread.

// Dispatches every message already queued for the calling thread.
inline void PumpPendingMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Pumps the calling thread's messages until `done` holds; false after `timeout_ms`.
inline bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeout_ms = 10000) {
  const DWORD start = GetTickCount();
  for (;;) {
    PumpPendingMessages();
    if (done()) return true;
    if (GetTickCount() - start > timeout_ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// Posts a marker to the calling thread and pumps until it arrives: every message posted to the
// thread (its windows included) before the call has been handled by then, so a test can see
// that something did not happen without a pause. False when the marker is not back within
// `timeout_ms` (a modal loop that took it, or a thread that never pumps).
inline bool PumpMessagesPostedSoFar(DWORD timeout_ms = 10000) {
  static const UINT marker = RegisterWindowMessageW(L"LumoTestPostedSoFarMarker");
  static LONG counter = 0;
  const LPARAM cookie = InterlockedIncrement(&counter);
  if (!PostThreadMessageW(GetCurrentThreadId(), marker, 0, cookie)) return false;
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.hwnd == nullptr && msg.message == marker && msg.lParam == cookie) return true;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (GetTickCount() - start > timeout_ms) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}
