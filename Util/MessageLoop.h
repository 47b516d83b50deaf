#pragma once

#include <windows.h>

#include <deque>

#include "Util/Location.h"

#include "Util/Task.h"

// The task loop of one worker thread. Any thread may PostTask; everything else runs on the
// loop's own thread, which owns the loop (CZRThread creates and deletes it there). Tasks run in
// posting order, each as soon as the loop reaches it: nothing in the program posts with a delay,
// so the loop keeps no timer. Destroying the loop deletes every task still queued, unrun.
class CZRMessageLoop {
 public:
  enum Kind { kKindUI = 1, kKindIO = 2 };

  virtual ~CZRMessageLoop();
  CZRMessageLoop(const CZRMessageLoop&) = delete;
  CZRMessageLoop& operator=(const CZRMessageLoop&) = delete;

  // The loop of the calling thread, or null.
  static CZRMessageLoop* current();

  // Any thread. Stamps the posting site into the task, queues it and wakes the loop; the loop
  // owns the task from here on.
  void PostTask(const Location& from_here, Task* task);

  // Loop thread only.
  virtual void Run();
  void QuitWhenIdle() { quit_when_idle_ = true; }
  void Quit() { quit_ = true; }

  Kind kind() const { return kind_; }

  // False when the loop's native handle (window or completion port) could not be made: such a
  // loop can never be woken and must not run.
  virtual bool IsReady() const = 0;

  // Diagnostics (any thread): tasks posted but not yet taken by the loop, and how many wake-ups
  // actually reached the loop's native handle (posts while the loop has work collapse into one).
  size_t PendingTaskCount() const;
  LONG SignalledWakeUpCount() const { return signalled_wakeups_; }

 protected:
  explicit CZRMessageLoop(Kind kind);

  virtual void WakeUp() = 0;
  // Sleeps until a wake-up (or, for the UI loop, a window message) arrives.
  virtual void WaitForTasks() = 0;

  // Runs at most one task; true when one ran.
  bool RunNextTask();

  // have-work flag: set once per idle period by WakeUp, reset by the loop when it looks again.
  bool BeginWakeUp();  // true when this call must signal the native handle
  void ResetHaveWork() { InterlockedExchange(&have_work_, 0); }

  // Deletes every queued task unrun; derived destructors call it while their handle still
  // exists, because a task's destructor may post again.
  void DeletePendingTasks();

  bool quit() const { return quit_; }
  bool quit_when_idle() const { return quit_when_idle_; }

 private:
  void ReloadWorkQueue();
  bool DeleteQueuedTasksOnce();

  std::deque<Task*> incoming_queue_;  // any thread, under lock_
  std::deque<Task*> work_queue_;      // loop thread only
  mutable CRITICAL_SECTION lock_;
  volatile LONG have_work_ = 0;
  volatile LONG signalled_wakeups_ = 0;
  bool quit_ = false;
  bool quit_when_idle_ = false;
  bool tasks_deleted_ = false;
  Kind kind_;
};

// Ends the current thread's loop at its next idle moment; tasks already queued still run.
class ThreadQuitTask : public Task {
 public:
  void Run() override;
};
