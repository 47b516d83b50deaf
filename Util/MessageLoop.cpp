#include "Util/MessageLoop.h"

#include <algorithm>

#include "Util/Task.h"

namespace {

thread_local CZRMessageLoop* t_current_loop = nullptr;

// std heap functions build a max-heap: "greater" puts the earliest due (then lowest sequence) on top.
struct LaterFirst {
  bool operator()(const QueuedTask& a, const QueuedTask& b) const {
    if (a.delayed_run_time != b.delayed_run_time)
      return static_cast<LONG>(a.delayed_run_time - b.delayed_run_time) > 0;
    return a.sequence_num > b.sequence_num;
  }
};

}  // namespace

CZRMessageLoop::CZRMessageLoop(Kind kind) : kind_(kind) {
  InitializeCriticalSection(&lock_);
  t_current_loop = this;
}

CZRMessageLoop::~CZRMessageLoop() {
  DeletePendingTasks();
  if (t_current_loop == this) t_current_loop = nullptr;
  DeleteCriticalSection(&lock_);
}

CZRMessageLoop* CZRMessageLoop::current() { return t_current_loop; }

void CZRMessageLoop::PostTask(const Location& from_here, Task* task) {
  if (!task) return;
  task->set_posted_from(from_here);
  QueuedTask pending = {task, 0, 0, 0};
  EnterCriticalSection(&lock_);
  incoming_queue_.push_back(pending);
  const bool deleting = tasks_deleted_;
  LeaveCriticalSection(&lock_);
  // Once the loop is being destroyed its handle may be gone; the destructor's passes pick the task up.
  if (!deleting) WakeUp();
}

size_t CZRMessageLoop::PendingTaskCount() const {
  EnterCriticalSection(&lock_);
  size_t n = incoming_queue_.size();
  LeaveCriticalSection(&lock_);
  return n;
}

bool CZRMessageLoop::BeginWakeUp() {
  if (InterlockedExchange(&have_work_, 1) != 0) return false;
  InterlockedIncrement(&signalled_wakeups_);
  return true;
}

void CZRMessageLoop::ArmDelayTimer(DWORD due_tick) { delayed_work_time_ = due_tick; }

void CZRMessageLoop::ReloadWorkQueue() {
  if (!work_queue_.empty()) return;
  EnterCriticalSection(&lock_);
  work_queue_.swap(incoming_queue_);
  LeaveCriticalSection(&lock_);
}

void CZRMessageLoop::PushDelayed(const QueuedTask& pending) {
  QueuedTask stamped = pending;
  stamped.sequence_num = next_sequence_num_++;
  delayed_queue_.push_back(stamped);
  std::push_heap(delayed_queue_.begin(), delayed_queue_.end(), LaterFirst());
  if (delayed_queue_.front().task == stamped.task) ArmDelayTimer(stamped.delayed_run_time);
}

bool CZRMessageLoop::RunNextTask() {
  for (;;) {
    ReloadWorkQueue();
    if (work_queue_.empty()) return false;
    QueuedTask pending = work_queue_.front();
    work_queue_.pop_front();
    if (pending.delayed_marker == 0) {
      pending.task->Run();
      delete pending.task;
      return true;
    }
    PushDelayed(pending);
  }
}

bool CZRMessageLoop::RunDueDelayedTask(DWORD* next_due) {
  const DWORD now = GetTickCount();
  if (delayed_queue_.empty()) {
    *next_due = now;
    return false;
  }
  const QueuedTask top = delayed_queue_.front();
  if (static_cast<LONG>(top.delayed_run_time - now) > 0) {
    *next_due = top.delayed_run_time;
    return false;
  }
  std::pop_heap(delayed_queue_.begin(), delayed_queue_.end(), LaterFirst());
  delayed_queue_.pop_back();
  if (!delayed_queue_.empty()) *next_due = delayed_queue_.front().delayed_run_time;
  top.task->Run();
  delete top.task;
  return true;
}

int CZRMessageLoop::TimeToNextDelayedTask() const {
  if (delayed_queue_.empty()) return -1;
  LONG delta = static_cast<LONG>(delayed_queue_.front().delayed_run_time - GetTickCount());
  return delta > 0 ? static_cast<int>(delta) : 0;
}

bool CZRMessageLoop::DeleteQueuedTasksOnce() {
  bool deleted = false;
  while (!work_queue_.empty()) {
    QueuedTask pending = work_queue_.front();
    work_queue_.pop_front();
    if (pending.delayed_marker == 0) {
      delete pending.task;
    } else {
      delayed_queue_.push_back(pending);  // deleted below with the rest of the delayed queue
    }
    deleted = true;
  }
  for (const QueuedTask& pending : delayed_queue_) {
    delete pending.task;
    deleted = true;
  }
  delayed_queue_.clear();
  ReloadWorkQueue();
  return deleted;
}

void CZRMessageLoop::DeletePendingTasks() {
  EnterCriticalSection(&lock_);
  tasks_deleted_ = true;
  LeaveCriticalSection(&lock_);
  // A task's destructor may post again; a bounded number of passes catches those.
  for (int pass = 0; pass < 100; ++pass) {
    if (!DeleteQueuedTasksOnce() && work_queue_.empty()) break;
  }
}

void CZRMessageLoop::Run() {
  bool more = RunNextTask();
  if (quit_) return;
  for (;;) {
    DWORD next_due = 0;
    more = RunDueDelayedTask(&next_due) || more;
    if (quit_) return;
    if (!more) {
      if (quit_when_idle_) quit_ = true;
      if (quit_) return;
      WaitForTasks();
    }
    more = RunNextTask();
    if (quit_) return;
  }
}

void ThreadQuitTask::Run() {
  if (CZRMessageLoop* loop = CZRMessageLoop::current()) loop->QuitWhenIdle();
}
