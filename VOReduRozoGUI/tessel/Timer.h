#pragma once

#include <windows.h>

#include <cstddef>

namespace tessel {

// Receives the ticks of a timer set with WNTimer.
class ITimerCallback {
 public:
  virtual void OnTimer(UINT id) = 0;

 protected:
  virtual ~ITimerCallback() = default;
};

// Timers keyed by (callback, id), ticking through a hidden message-only window of the GUI
// thread. A callback must be erased before it is destroyed. GUI thread only.
namespace WNTimer {

// Starts (or restarts with the new period) the timer `id` of `callback`; a period of 0 ticks as
// fast as the system allows. False for a null callback or when the system refuses the timer.
bool SetTimerCallback(ITimerCallback* callback, UINT id, UINT period_ms);
// Stops it; true when it was running. Safe inside the callback's own tick.
bool EraseTimerCallback(ITimerCallback* callback, UINT id);
// Stops every timer of `callback`.
void EraseAllTimerCallbacks(ITimerCallback* callback);
size_t ActiveTimerCount();

}  // namespace WNTimer

// Work for the moments when the GUI thread's message queue is empty. The message loops of the
// program (the application's and every modal window's) run the callbacks with reason 1 before
// they wait for the next message.
class IIdleCallback {
 public:
  virtual void OnIdle(int reason) = 0;

 protected:
  virtual ~IIdleCallback() = default;
};

namespace Window {

// 0 when added; 1 for a null callback; 2 when it is already added.
int AddIdleCallback(IIdleCallback* callback);
// 0 when removed; 1 when it was not added.
int DelIdleCallback(IIdleCallback* callback);
// Calls every added callback once, in the order they were added; a callback may remove itself.
void RunIdleCallbacks(int reason);

}  // namespace Window

}  // namespace tessel
