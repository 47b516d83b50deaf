#include "Util/MessageLoop.h"

#include "Util/CriticalSectionLock.h"
#include "Util/Task.h"

namespace {

thread_local CZRMessageLoop* t_current_loop = nullptr;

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
  bool deleting;
  {
    CCriticalSectionLock lock(&lock_);
    incoming_queue_.push_back(task);
    deleting = tasks_deleted_;
  }
  // Once the loop is being destroyed its handle may be gone; the destructor's passes pick the task up.
  if (!deleting) WakeUp();
}

size_t CZRMessageLoop::PendingTaskCount() const {
  CCriticalSectionLock lock(&lock_);
  return incoming_queue_.size();
}

bool CZRMessageLoop::BeginWakeUp() {
  if (InterlockedExchange(&have_work_, 1) != 0) return false;
  InterlockedIncrement(&signalled_wakeups_);
  return true;
}

void CZRMessageLoop::ReloadWorkQueue() {
  if (!work_queue_.empty()) return;
  CCriticalSectionLock lock(&lock_);
  work_queue_.swap(incoming_queue_);
}

bool CZRMessageLoop::RunNextTask() {
  ReloadWorkQueue();
  if (work_queue_.empty()) return false;
  Task* task = work_queue_.front();
  work_queue_.pop_front();
  task->Run();
  delete task;
  return true;
}

bool CZRMessageLoop::DeleteQueuedTasksOnce() {
  bool deleted = false;
  while (!work_queue_.empty()) {
    delete work_queue_.front();
    work_queue_.pop_front();
    deleted = true;
  }
  ReloadWorkQueue();
  return deleted;
}

void CZRMessageLoop::DeletePendingTasks() {
  {
    CCriticalSectionLock lock(&lock_);
    tasks_deleted_ = true;
  }
  // A task's destructor may post again; a bounded number of passes catches those.
  for (int pass = 0; pass < 100; ++pass) {
    if (!DeleteQueuedTasksOnce() && work_queue_.empty()) break;
  }
}

void CZRMessageLoop::Run() {
  for (;;) {
    const bool ran = RunNextTask();
    if (quit_) return;
    if (ran) continue;
    if (quit_when_idle_) {
      quit_ = true;
      return;
    }
    WaitForTasks();
  }
}

void ThreadQuitTask::Run() {
  if (CZRMessageLoop* loop = CZRMessageLoop::current()) loop->QuitWhenIdle();
}
