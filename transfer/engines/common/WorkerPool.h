#pragma once

// The threads an engine runs its transfers on. A thread is made only when every thread the pool
// has is busy, and stays, with its scratch buffers, until the pool stops: a run of files costs no
// thread, no COM initialisation and no buffer per file.
// Post and Stop from any thread; jobs run on the pool's threads.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Util/SlimSync.h"

namespace DiskTransfer {

// What one pool thread keeps for the jobs it runs, one job at a time.
struct WorkerScratch {
  std::vector<char> bytes;
  std::vector<std::vector<char>> blocks;
};

class CWorkerPool {
 public:
  using Job = std::function<void(WorkerScratch&)>;
  // enterCom: each thread enters COM's multithreaded apartment once, for its whole life.
  explicit CWorkerPool(bool enterCom);
  ~CWorkerPool();  // Stop()
  CWorkerPool(const CWorkerPool&) = delete;
  CWorkerPool& operator=(const CWorkerPool&) = delete;

  // Runs the job on an idle thread, or on a new one when all are busy. False once stopped.
  bool Post(Job job);
  // Waits until no job is queued or running, except one running on the calling thread.
  void WaitIdle();
  // Drops the queued jobs, lets the running ones finish and ends every thread. Called on one of
  // the pool's own threads (a job that ends the engine), that thread is let go and ends as soon
  // as its job returns.
  void Stop();
  size_t Threads();

 private:
  struct State {
    // Every job crosses here to its thread, and tells here that it ended: the slim lock.
    CSlimMutex lock;
    CSlimCondition wake;
    CSlimCondition idle;
    std::deque<Job> queue;
    size_t threads = 0;
    size_t waiting = 0;  // threads waiting for a job
    size_t running = 0;  // jobs running
    bool stopping = false;
    bool enterCom = false;
  };
  static void ThreadMain(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
  std::mutex threadsLock_;
  std::vector<std::thread> threads_;
};

}  // namespace DiskTransfer
