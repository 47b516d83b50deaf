#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>

#include "Util/SlimSync.h"

namespace fund {

// A first-in first-out queue between threads: any thread pushes, the owner takes, waiting a
// bounded time when the queue is empty. The slim lock: a reply crosses it on its way to the caller.
template <class T>
class Cache {
 public:
  void Push(T item) {
    {
      std::lock_guard<CSlimMutex> lock(mutex_);
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
  }

  // Takes the oldest item; false when none arrived within `wait`.
  bool Take(T* out, std::chrono::milliseconds wait) {
    std::unique_lock<CSlimMutex> lock(mutex_);
    if (!ready_.wait_for(lock, wait, [this] { return !items_.empty(); })) return false;
    *out = std::move(items_.front());
    items_.pop_front();
    return true;
  }

  size_t size() const {
    std::lock_guard<CSlimMutex> lock(mutex_);
    return items_.size();
  }

  void Clear() {
    std::lock_guard<CSlimMutex> lock(mutex_);
    items_.clear();
  }

 private:
  mutable CSlimMutex mutex_;
  CSlimCondition ready_;
  std::deque<T> items_;
};

}  // namespace fund
