#pragma once

#include <windows.h>

#include <cstdint>
#include <list>
#include <memory>

#include "services/ipc/IOCompletionPort.h"
#include "services/ipc/KernelEvent.h"
#include "services/ipc/KernelThread.h"

class CIOBuffer;

namespace IPC {

// The pool's sizes.
struct ThreadPoolSizes {
  static constexpr uint32_t kInitialThreads = 5;
  static constexpr uint32_t kMinThreads = 5;
  static constexpr uint32_t kMaxThreads = 10;
  static constexpr uint32_t kMaxDormantThreads = 5;
  static constexpr DWORD kPeriodMs = 200;            // the dispatcher's wait, and how often it trims
  static constexpr DWORD kDispatchTimeoutMs = 500;   // waiting for a worker to take an item
  static constexpr DWORD kExtraTimeoutMs = 500;      // added when the maximum already runs
};

// How many idle workers one trimming check ends: none unless more than the minimum run and more
// than the dormant maximum are idle; then half the surplus of idle ones, plus one.
uint32_t WorkersToTrim(uint32_t current, uint32_t active);
// Whether a dispatch that waits too long starts one more worker: only when every worker is busy
// and the maximum is not reached.
bool ShouldAddWorker(uint32_t current, uint32_t active);

class CThreadPool;

// A worker of the pool: takes items off the workers' port and handles them until it takes a
// zero key. Created and owned by the pool's dispatcher thread.
class CThreadPoolWorkerThread : public utils::CThread {
 public:
  explicit CThreadPoolWorkerThread(CThreadPool& pool) : pool_(pool) {}
  // Asks one worker of the pool (whichever takes it) to end.
  void Shutdown();

 protected:
  // Handles one item; exceptions are logged and the worker goes on. The worker gives the item's
  // references back afterwards (CThreadPool::ReleaseItem).
  virtual void ProcessMessage(ULONG_PTR key, DWORD code, CIOBuffer* buffer) = 0;

 private:
  int Run() override;
  CThreadPool& pool_;
};

// A self-sizing pool that takes work off the threads that produce it (the pipe's I/O threads),
// so handlers never run on them. Dispatch posts an item to the dispatch port; the pool's own
// thread (Run) hands each item to the workers' port and waits until a worker has taken it,
// starting more workers (up to 10) when all are busy and ending idle ones (down to 5).
//
// Threads: Dispatch from any thread; the owner starts the pool (Start), later calls
// InitiateShutdown and waits for the pool's thread (Wait), and destroys it after that.
class CThreadPool : public utils::CThread {
 public:
  CThreadPool();
  ~CThreadPool() override;

  // Posts (key, code, buffer); the item's references belong to the pool from here on. Throws
  // utils::CException for key 0 (posting nothing). Once the pool has stopped, the item is given
  // back at once (ReleaseItem).
  void Dispatch(ULONG_PTR key, DWORD code, CIOBuffer* buffer);
  // The dispatcher ends every worker, gives back the items still queued and ends itself.
  void InitiateShutdown();

  uint32_t current_threads();
  uint32_t active_threads();

 protected:
  virtual CThreadPoolWorkerThread* CreateWorkerThread() = 0;
  // Gives back the references an item holds: after a worker handled it, or unhandled at stop.
  virtual void ReleaseItem(ULONG_PTR key, DWORD code, CIOBuffer* buffer) = 0;
  // Gives back every item still queued; a subclass's destructor calls it (ReleaseItem is its).
  void DiscardQueuedItems();
  // The dispatcher thread's wait until a worker took the item it handed over (or the stop);
  // WaitForMultipleObjects's answer. A failed wait is logged and the pool goes on.
  virtual DWORD WaitForHandOver(DWORD count, const HANDLE* handles, DWORD ms);

 private:
  friend class CThreadPoolWorkerThread;

  int Run() override;
  void StartWorker();
  void TrimIdleWorkers();
  void ReapEndedWorkers(bool wait_for_all);
  void WorkerTookItem();
  void WorkerFinishedItem();

  utils::CManualResetEvent shutdown_;
  utils::CManualResetEvent dispatch_complete_;
  CIOCompletionPort dispatch_port_;
  CIOCompletionPort workers_port_;
  CRITICAL_SECTION lock_;
  bool stopped_ = false;                 // items are given back instead of posted
  uint32_t current_ = 0;                 // workers not asked to end
  uint32_t active_ = 0;                  // workers handling an item
  std::list<std::unique_ptr<CThreadPoolWorkerThread>> workers_;  // the dispatcher thread's
};

}  // namespace IPC
