#pragma once

#include <windows.h>

#include <map>

// The owner side of a one-shot timer: OnTimer runs on the GUI thread with the tick's id.
class COrvikTimer {
 public:
  virtual void OnTimer(UINT id) = 0;

 protected:
  ~COrvikTimer() = default;
};

// One-shot timers on a message-only window of the GUI thread. Every call comes from that thread
// (the first call makes the window there); ticks arrive while the thread pumps messages.
// Callbacks are held by raw pointer: an owner erases its timers before it goes away.
class CTimerService {
 public:
  static CTimerService& Instance();

  CTimerService();
  ~CTimerService();
  CTimerService(const CTimerService&) = delete;
  CTimerService& operator=(const CTimerService&) = delete;

  // Arms (or re-arms) the tick `id` of `callback` to fire once after `delay_ms`.
  bool SetTimeout(UINT delay_ms, COrvikTimer* callback, UINT id);
  // Cancels that tick; nothing happens when it is not armed.
  void EraseTimerCallback(COrvikTimer* callback, UINT id);
  bool IsArmed(COrvikTimer* callback, UINT id) const;

 private:
  struct Key {
    COrvikTimer* callback;
    UINT id;
    bool operator<(const Key& other) const {
      return callback != other.callback ? callback < other.callback : id < other.id;
    }
  };

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void OnTick(UINT_PTR cookie);
  bool EnsureWindow();

  HWND window_ = nullptr;
  UINT_PTR next_cookie_ = 0;
  std::map<Key, UINT_PTR> cookies_;
  std::map<UINT_PTR, Key> armed_;
};
