#include "Util/ThreadTable.h"

#include <windows.h>

#include <atomic>

#include "Util/CriticalSectionLock.h"
#include "Util/MessageLoop.h"
#include "Util/Task.h"
#include "Util/Thread.h"

namespace {

std::atomic<CZRThread*> g_thread_table[kZRThreadTableSize];
std::atomic<long> g_locked_posts{0};

CRITICAL_SECTION* TableLock() {
  // Built on first use and never destroyed: threads may still post while statics go away.
  static CRITICAL_SECTION* lock = [] {
    auto* cs = new CRITICAL_SECTION;
    InitializeCriticalSection(cs);
    return cs;
  }();
  return lock;
}

bool ValidId(int thread_id) { return thread_id >= 0 && thread_id < kZRThreadTableSize; }

// The table id of the calling thread, or -1 when the caller is not a registered thread.
int CallerThreadId() {
  CZRMessageLoop* current = CZRMessageLoop::current();
  if (!current) return -1;
  for (int id = 0; id < kZRThreadTableSize; ++id) {
    CZRThread* thread = g_thread_table[id].load();
    if (thread && thread->message_loop() == current) return id;
  }
  return -1;
}

}  // namespace

bool RegisterZRThread(int thread_id, CZRThread* thread) {
  if (!ValidId(thread_id) || !thread) return false;
  CCriticalSectionLock lock(TableLock());
  if (g_thread_table[thread_id].load()) return false;
  g_thread_table[thread_id].store(thread);
  return true;
}

void UnregisterZRThread(int thread_id, CZRThread* thread) {
  if (!ValidId(thread_id)) return;
  CCriticalSectionLock lock(TableLock());
  if (g_thread_table[thread_id].load() == thread) g_thread_table[thread_id].store(nullptr);
}

bool PostTaskToThread(int thread_id, const Location& from_here, Task* task) {
  if (!ValidId(thread_id)) {
    delete task;
    return false;
  }
  const int caller = CallerThreadId();
  const bool take_lock = !(caller >= 0 && caller >= thread_id);
  if (take_lock) {
    EnterCriticalSection(TableLock());
    ++g_locked_posts;
  }

  CZRThread* target = g_thread_table[thread_id].load();
  CZRMessageLoop* loop = target ? target->message_loop() : nullptr;
  if (loop) {
    if (task) loop->PostTask(from_here, task);
  } else {
    delete task;
  }

  if (take_lock) LeaveCriticalSection(TableLock());
  return loop != nullptr;
}

long ThreadTableLockedPostCount() { return g_locked_posts.load(); }
