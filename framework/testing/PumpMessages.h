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
