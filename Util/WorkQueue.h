#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

// The jobs of one worker thread. Its mutex is open to the owner, who may keep its own state of
// the job in hand under the same lock (what is taken and what is marked then change together).
// Any thread pushes and stops; the worker waits and takes.
template <class Job>
class TWorkQueue {
 public:
  std::mutex& mutex() { return lock_; }

  // Adds a job and wakes the worker; false once stopped.
  bool Push(Job job) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopped_) return false;
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
  }

  // With `hold` owning mutex(): waits for a job and takes it; false once stopped.
  bool WaitAndTake(std::unique_lock<std::mutex>& hold, Job* job) {
    wake_.wait(hold, [this] { return stopped_ || !jobs_.empty(); });
    if (stopped_) return false;
    *job = std::move(jobs_.front());
    jobs_.pop_front();
    return true;
  }

  // Drops every job and wakes the worker, whose next wait ends.
  void Stop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopped_ = true;
      jobs_.clear();
    }
    wake_.notify_all();
  }

  // With mutex() held.
  bool stopped() const { return stopped_; }
  // With mutex() held: drops the jobs `drop` picks; true when there were any.
  template <class Pick>
  bool RemoveIf(Pick drop) {
    bool any = false;
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      if (drop(*it)) {
        it = jobs_.erase(it);
        any = true;
      } else {
        ++it;
      }
    }
    return any;
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopped_ = false;
};
