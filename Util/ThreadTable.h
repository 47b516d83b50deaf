#pragma once

#include "Util/Location.h"

class Task;
class CZRThread;

// Ids of the engine's named threads: indexes into the process-wide five-slot thread table.
// Slot 0 stays empty (the GUI thread is not a CZRThread). Threads 2-4 are always stopped from
// thread 1 before thread 1 ends, so a thread never outlives one with a lower id.
enum ZRThreadId {
  SYNC_MGR_THREAD = 1,           // IO loop: engine state, task manager, every task's last release
  LUMO_FILE_THREAD = 2,          // IO loop: task bodies
  LUMO_NET_THREAD = 3,           // UI loop: every call into LumoTransfer
  LUMO_SHELL_EXTEND_THREAD = 4,  // UI loop: the window that talks to the shell extensions
};
const int kZRThreadTableSize = 5;

// Queues `task` on the running loop of thread `thread_id` and returns true; with no running loop
// the task is deleted unrun and the result is false. Owns the task in every case; a null task
// does nothing. Callable from any thread. A registered thread posting to an id lower than or
// equal to its own takes no lock (the target outlives it); every other post takes the table lock.
bool PostTaskToThread(int thread_id, const Location& from_here, Task* task);

// Table upkeep for CZRThread: a slot is taken only when empty.
bool RegisterZRThread(int thread_id, CZRThread* thread);
void UnregisterZRThread(int thread_id, CZRThread* thread);

// Number of posts that took the table lock; diagnostics for the locking rule.
long ThreadTableLockedPostCount();
