#pragma once

#include "Util/Task.h"
#include "Util/ThreadTable.h"

// Destroys one sync task on the thread that runs it (SYNC_MGR_THREAD). The task type grants
// access to its destructor with `friend class ::DestuctSyncTask;`.
class DestuctSyncTask : public Task {
 public:
  template <class T>
  explicit DestuctSyncTask(const T* task) : task_(task), destroy_(&DestroyAs<T>) {}

  // Discarded unrun (thread 1 ended, or is ending with this still queued): the task is destroyed
  // where it is discarded. Nothing runs task state any more then, and it would leak for good.
  ~DestuctSyncTask() override { Run(); }

  void Run() override {
    const void* task = task_;
    task_ = nullptr;
    if (task) destroy_(task);
  }

 private:
  template <class T>
  static void DestroyAs(const void* task) {
    delete static_cast<const T*>(task);
  }

  const void* task_;
  void (*destroy_)(const void*);
};

// Reference-count traits of sync tasks: the last release, on whatever thread, hands the object
// to thread 1, which owns task state. Once thread 1 has ended, the object is destroyed where the
// destroy task is discarded.
struct CSyncTaskTraits {
  template <class T>
  static void Destruct(const T* task) {
    if (!task) return;
    PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CSyncTaskTraits::Destruct"),
                     new DestuctSyncTask(task));
  }
};
