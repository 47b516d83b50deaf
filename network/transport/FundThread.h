#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace fund {

// One worker thread running one routine. The owner starts it once and joins it (the destructor
// joins too); `finished` turns true when the routine has returned, so an owner can poll it.
class Thread {
 public:
  Thread() = default;
  ~Thread() { Join(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // False when the thread is already started or cannot be created.
  bool Start(std::function<void()> routine);
  // Waits for the routine to return; does nothing when not started or called from the thread
  // itself.
  void Join();

  bool started() const { return started_; }
  bool finished() const { return finished_.load(); }

 private:
  std::thread thread_;
  bool started_ = false;
  std::atomic<bool> finished_{false};
};

}  // namespace fund
