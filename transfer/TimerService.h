#pragma once

// The manager's timer thread: repeating timers whose ticks run on that one thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace DiskTransfer {

class CTimerService {
 public:
  CTimerService();
  ~CTimerService();  // stops the thread; pending timers never tick again

  void Start();  // a second start does nothing
  void Stop();

  // Runs tick every intervalMs on the timer thread until tick returns false or the timer is
  // cancelled. Returns the timer's id (never 0).
  int Schedule(uint32_t intervalMs, std::function<bool()> tick);
  // Never waits for a running tick: owners make their tick a no-op before they cancel.
  void Cancel(int id);
  size_t PendingCount();

 private:
  struct Timer {
    std::chrono::steady_clock::time_point due;
    uint32_t intervalMs;
    std::function<bool()> tick;
  };
  void Run();

  std::mutex lock_;
  std::condition_variable wake_;
  std::map<int, Timer> timers_;
  int nextId_ = 1;
  bool running_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace DiskTransfer
