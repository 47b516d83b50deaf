#pragma once

#include "Util/Task.h"
#include "Util/ThreadTable.h"

// Destroys one sync task on the thread that runs it (SYNC_MGR_THREAD). The task type grants
// access to its destructor with `friend class ::DestuctSyncTask;`.
class DestuctSyncTask : public Task {
 public:
  template <class T>
  explicit DestuctSyncTask(const T* task) : task_(task), destroy_(&DestroyAs<T>) {}

  void Run() override {
    if (task_) destroy_(task_);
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
// to thread 1, which owns task state. Once thread 1 has ended the destroy task is discarded
// unrun and the object is left alone (nothing may touch task state off thread 1).
struct CSyncTaskTraits {
  template <class T>
  static void Destruct(const T* task) {
    if (!task) return;
    PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CSyncTaskTraits::Destruct"),
                     new DestuctSyncTask(task));
  }
};
