#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <thread>

#include "framework/testing/PumpMessages.h"

// Asks a window from a thread of its own, every 50 ms, whether it answers (WM_NULL, up to 2 s an
// ask: a busy machine may delay an answer, a blocked GUI thread never gives one) while the test's
// GUI thread does something that must not block it. Counts the asks answered (in all, and while
// `during` said so), those not answered, and the slowest answer. Made and stopped on the window's
// thread.
class WindowPinger {
 public:
  explicit WindowPinger(HWND window, std::function<bool()> during = nullptr)
      : thread_([this, window, during] { Ask(window, during); }) {}
  ~WindowPinger() { Stop(); }
  WindowPinger(const WindowPinger&) = delete;
  WindowPinger& operator=(const WindowPinger&) = delete;

  // Stops asking. The last ask may be on its way: it is answered as the program's loop would.
  void Stop() {
    if (!thread_.joinable()) return;
    done_ = true;
    PumpMessagesUntil([this] { return ended_.load(); }, 10000);
    thread_.join();
  }

  int answered() const { return answered_; }
  int answered_during() const { return answered_during_; }
  int unanswered() const { return unanswered_; }
  DWORD slowest() const { return slowest_; }

 private:
  void Ask(HWND window, const std::function<bool()>& during) {
    while (!done_) {
      const bool counts = during && during();
      const DWORD sent = GetTickCount();
      DWORD_PTR result = 0;
      if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &result)) {
        ++answered_;
        if (counts) ++answered_during_;
        if (GetTickCount() - sent > slowest_) slowest_ = GetTickCount() - sent;
      } else {
        ++unanswered_;
      }
      Sleep(50);
    }
    ended_ = true;
  }

  std::atomic<bool> done_{false};
  std::atomic<bool> ended_{false};
  std::atomic<int> answered_{0};
  std::atomic<int> answered_during_{0};
  std::atomic<int> unanswered_{0};
  std::atomic<DWORD> slowest_{0};
  std::thread thread_;  // last: it starts once the counters exist
};
