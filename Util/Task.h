#pragma once

#include <windows.h>

#include "Util/Location.h"

// A unit of work for a thread. Whoever holds the task last deletes it through the virtual
// destructor: the loop after Run, or the poster's side when no loop takes it.
class Task {
 public:
  Task();
  virtual ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  virtual void Run() = 0;

  // Posted work lives in a heap of its own (any thread). A burst of posts (a first sync's report of
  // every file) holds its tasks only until they have run; in the C runtime's heap the blocks that
  // outlive them would land among them and keep the freed memory committed.
  static void* operator new(size_t bytes);
  static void operator delete(void* block);

  DWORD birth_tick() const { return birth_tick_; }
  const Location& posted_from() const { return posted_from_; }
  // Called by the loop's post operation.
  void set_posted_from(const Location& from) { posted_from_ = from; }

 private:
  DWORD birth_tick_;
  Location posted_from_;
};

// A task that can drop what it holds before it runs; a cancelled task does nothing when run.
class CancelableTask : public Task {
 public:
  virtual void Cancel() = 0;
};
