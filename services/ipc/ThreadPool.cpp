/*
 * A self-sizing worker pool built on two I/O completion ports. Dispatch queues items on the
 * dispatch port. The pool's own thread (Run) moves each item to the workers' port and waits until
 * a worker marks it taken. If that wait times out while every worker is busy, it starts one more
 * worker. It also ends idle workers about every period. current_ and active_ are shared by the
 * dispatcher and the workers under lock_, and a zero key tells one worker to end. To stop, Run
 * posts one zero key per counted worker, waits for every worker thread, then releases the items
 * still queued; stopped_ makes later Dispatch calls release at once.
 */
#include "services/ipc/ThreadPool.h"

#include "Util/CriticalSectionLock.h"
#include "services/ipc/Exception.h"
#include "services/ipc/IOBuffer.h"
#include "services/ipc/IpcLog.h"

namespace IPC {

namespace {

const DWORD kFailedWaitPauseMs = 100;

}  // namespace

// For example, current 10 and active 0 gives 10 idle, so (10-5)/2+1 = 3 end; current 6 and active
// 0 gives (6-5)/2+1 = 1. If active exceeds current, idle is taken as 0 rather than wrapping.
uint32_t WorkersToTrim(uint32_t current, uint32_t active) {
  const uint32_t idle = current > active ? current - active : 0;
  if (current <= ThreadPoolSizes::kMinThreads || idle <= ThreadPoolSizes::kMaxDormantThreads) return 0;
  return (idle - ThreadPoolSizes::kMaxDormantThreads) / 2 + 1;
}

// (5,5) and (9,9) grow; (10,10) is at the maximum, and (6,5) still has an idle worker.
bool ShouldAddWorker(uint32_t current, uint32_t active) {
  return active >= current && current < ThreadPoolSizes::kMaxThreads;
}

// Whichever worker dequeues this zero key is the one that ends.
void CThreadPoolWorkerThread::Shutdown() { pool_.workers_port_.PostStatus(0); }

int CThreadPoolWorkerThread::Run() {
  for (;;) {
    CIOCompletionPort::Completion item;
    try {
      item = pool_.workers_port_.GetStatus();
    } catch (const utils::CException& e) {
      IPC_LOG(L"CThreadPoolWorkerThread::Run - " + e.GetWhere() + L": " + e.GetMessage());
      return 1;
    }
    // Dispatch refuses key 0, so a zero key is only ever an end request.
    if (item.key == 0) return 0;
    // An item posted without a buffer has a null overlapped and reaches the handler as null.
    CIOBuffer* buffer = item.overlapped ? CIOBuffer::FromOverlapped(item.overlapped) : nullptr;
    pool_.WorkerTookItem();
    try {
      ProcessMessage(item.key, item.bytes, buffer);
    } catch (const utils::CException& e) {
      IPC_LOG(L"CThreadPoolWorkerThread::ProcessMessage - " + e.GetWhere() + L": " + e.GetMessage());
    } catch (const std::exception& e) {
      IPC_LOG(L"CThreadPoolWorkerThread::ProcessMessage - " + utils::Format(L"{0}", e.what()));
    } catch (...) {
      // A worker that ended here would leave the pool one short for good, and its item unreleased.
      IPC_LOG(L"CThreadPoolWorkerThread::ProcessMessage - an unknown exception");
    }
    // The item is released whether the handler returned or threw, and only then is the worker
    // counted free.
    pool_.ReleaseItem(item.key, item.bytes, buffer);
    pool_.WorkerFinishedItem();
  }
}

CThreadPool::CThreadPool() : dispatch_port_(0), workers_port_(0) { InitializeCriticalSection(&lock_); }

CThreadPool::~CThreadPool() { DeleteCriticalSection(&lock_); }

void CThreadPool::Dispatch(ULONG_PTR key, DWORD code, CIOBuffer* buffer) {
  // Key 0 is reserved for ending workers; the throw comes before anything is posted.
  if (key == 0) throw utils::CException(L"CThreadPool::Dispatch()", L"0 is an invalid value for completionKey");
  {
    // stopped_ is read and the post made under the lock that DiscardQueuedItems sets it under. So
    // each item is either posted before the stop and drained there, or released below.
    CCriticalSectionLock lock(&lock_);
    if (!stopped_) {
      dispatch_port_.PostStatus(key, code, buffer ? buffer->overlapped() : nullptr);
      return;
    }
  }
  ReleaseItem(key, code, buffer);
}

// Run notices the event at its loop check; an idle dispatcher sees it within one kPeriodMs wait.
void CThreadPool::InitiateShutdown() { shutdown_.Set(); }

uint32_t CThreadPool::current_threads() {
  CCriticalSectionLock lock(&lock_);
  return current_;
}

uint32_t CThreadPool::active_threads() {
  CCriticalSectionLock lock(&lock_);
  return active_;
}

void CThreadPool::DiscardQueuedItems() {
  {
    CCriticalSectionLock lock(&lock_);
    stopped_ = true;
  }
  CIOCompletionPort::Completion item;
  // A zero time-out drains what is queued without blocking.
  while (dispatch_port_.GetStatus(&item, 0)) {
    ReleaseItem(item.key, item.bytes, item.overlapped ? CIOBuffer::FromOverlapped(item.overlapped) : nullptr);
  }
}

void CThreadPool::StartWorker() {
  // If Start throws, unique_ptr deletes the worker that never ran.
  std::unique_ptr<CThreadPoolWorkerThread> worker(CreateWorkerThread());
  {
    // Counted before it runs: a worker that takes an item at once must never make the busy
    // workers outnumber the workers.
    CCriticalSectionLock lock(&lock_);
    ++current_;
  }
  try {
    worker->Start();
  } catch (...) {
    CCriticalSectionLock lock(&lock_);
    // The count is undone before the exception goes on to Run's handler.
    --current_;
    throw;
  }
  workers_.push_back(std::move(worker));
}

void CThreadPool::TrimIdleWorkers() {
  uint32_t ending;
  {
    CCriticalSectionLock lock(&lock_);
    ending = WorkersToTrim(current_, active_);
    // The count drops at once, so the zero keys posted below are not counted twice at shutdown.
    current_ -= ending;
  }
  for (uint32_t i = 0; i < ending; ++i) workers_port_.PostStatus(0);
  ReapEndedWorkers(false);
}

void CThreadPool::ReapEndedWorkers(bool wait_for_all) {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (wait_for_all) (*it)->Wait();
    // Wait(0) only checks, so with wait_for_all false a worker still running stays in the list.
    if ((*it)->Wait(0)) {
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void CThreadPool::WorkerTookItem() {
  {
    CCriticalSectionLock lock(&lock_);
    ++active_;
  }
  // The event is set after active_ is counted, so a dispatcher that wakes on it already sees this
  // worker as busy.
  dispatch_complete_.Set();
}

void CThreadPool::WorkerFinishedItem() {
  CCriticalSectionLock lock(&lock_);
  --active_;
}

// Virtual so that tests can make the wait fail; FALSE means the wait ends on either handle.
DWORD CThreadPool::WaitForHandOver(DWORD count, const HANDLE* handles, DWORD ms) {
  return WaitForMultipleObjects(count, handles, FALSE, ms);
}

int CThreadPool::Run() {
  try {
    // A worker that fails to start is logged, and the pool runs with the ones that did start.
    for (uint32_t i = 0; i < ThreadPoolSizes::kInitialThreads; ++i) StartWorker();
  } catch (const utils::CException& e) {
    IPC_LOG(L"CThreadPool::Run - " + e.GetWhere() + L": " + e.GetMessage());
  }
  ULONGLONG period_start = GetTickCount64();
  while (!shutdown_.Wait(0)) {
    // A failure here is logged and the loop goes on: ending it would end every worker while the
    // link still looks alive, and no message would be handled again.
    try {
      CIOCompletionPort::Completion item;
      if (!dispatch_port_.GetStatus(&item, ThreadPoolSizes::kPeriodMs)) {
        TrimIdleWorkers();
        period_start = GetTickCount64();
        continue;
      }
      // Resetting before the post matters: a reset after it could erase the signal of a worker
      // that had already taken the item.
      dispatch_complete_.Reset();
      workers_port_.PostStatus(item.key, item.bytes, item.overlapped);
      bool added = false;
      const HANDLE waits[] = {dispatch_complete_.handle(), shutdown_.handle()};
      for (;;) {
        // 500 ms normally, or 1000 ms once all 10 workers run, since no new worker can help then.
        const DWORD timeout = ThreadPoolSizes::kDispatchTimeoutMs +
                              (current_threads() >= ThreadPoolSizes::kMaxThreads ? ThreadPoolSizes::kExtraTimeoutMs : 0);
        const DWORD result = WaitForHandOver(2, waits, timeout);
        if (result == WAIT_OBJECT_0 || result == WAIT_OBJECT_0 + 1) break;
        if (result != WAIT_TIMEOUT) {
          // The item is on the workers' port already: a worker takes it whether we watch or not.
          throw utils::CWin32Exception(L"CThreadPool::Dispatch() - WaitForMultipleObjects", GetLastError());
        }
        // At most one worker is added per item; later timeouts just keep waiting.
        if (!added) {
          bool grow;
          {
            CCriticalSectionLock lock(&lock_);
            grow = ShouldAddWorker(current_, active_);
          }
          if (grow) {
            StartWorker();
            added = true;
          }
        }
      }
      // Trimming here too covers a steady stream of items, which would never let the dispatch wait
      // time out.
      if (GetTickCount64() - period_start >= ThreadPoolSizes::kPeriodMs) {
        TrimIdleWorkers();
        period_start = GetTickCount64();
      }
    } catch (const utils::CException& e) {
      IPC_LOG(L"CThreadPool::Run - " + e.GetWhere() + L": " + e.GetMessage());
      // The pause ends early if shutdown is set.
      shutdown_.Wait(kFailedWaitPauseMs);  // a failure that repeats must not spin a processor
    }
  }
  // Every worker ends on a zero key of its own; those asked to end earlier have theirs queued.
  uint32_t ending;
  {
    CCriticalSectionLock lock(&lock_);
    // current_ is zeroed so the counts read after the stop show 0.
    ending = current_;
    current_ = 0;
  }
  for (uint32_t i = 0; i < ending; ++i) workers_port_.PostStatus(0);
  // The dispatcher blocks until every worker thread has ended, then empties the list.
  ReapEndedWorkers(true);
  DiscardQueuedItems();
  return 0;
}

}  // namespace IPC
