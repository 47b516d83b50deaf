#include "services/ipc/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "services/ipc/Exception.h"
#include "services/ipc/IOBuffer.h"
#include "services/ipc/KernelEvent.h"

namespace IPC {
namespace {

TEST(ThreadPoolSizingTest, TrimmingEndsHalfTheSurplusOfIdleWorkersPlusOne) {
  struct Case {
    uint32_t current, active, ended;
  } cases[] = {
      {10, 0, 3},  // 10 idle: (10 - 5) / 2 + 1
      {10, 4, 1},  // 6 idle
      {10, 5, 0},  // 5 idle: the dormant maximum
      {6, 0, 1},   // 6 idle
      {6, 5, 0},   // 1 idle
      {5, 0, 0},   // never below the minimum
      {9, 0, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(c.ended, WorkersToTrim(c.current, c.active)) << c.current << "/" << c.active;
}

TEST(ThreadPoolSizingTest, AnotherWorkerStartsOnlyWhenAllAreBusyAndTheMaximumIsNotReached) {
  EXPECT_TRUE(ShouldAddWorker(5, 5));
  EXPECT_TRUE(ShouldAddWorker(9, 9));
  EXPECT_FALSE(ShouldAddWorker(10, 10));
  EXPECT_FALSE(ShouldAddWorker(6, 5));
}

// A pool whose workers, for an item with code 1, hold on until the test opens the gate, and that
// records which threads did the work.
class RecordingPool : public CThreadPool {
 public:
  RecordingPool() { InitializeCriticalSection(&lock_); }
  ~RecordingPool() override {
    gate.Set();
    DiscardQueuedItems();
    DeleteCriticalSection(&lock_);
  }

  // True once `n` items have been taken (or handled), false after 30 s.
  bool WaitForStarted(int n) { return WaitFor(started, n); }
  bool WaitForDone(int n) { return WaitFor(done, n); }
  size_t thread_count() {
    EnterCriticalSection(&lock_);
    const size_t n = threads_.size();
    LeaveCriticalSection(&lock_);
    return n;
  }

  std::atomic<int> started{0};
  std::atomic<int> done{0};
  std::atomic<int> released{0};
  utils::CManualResetEvent gate;

 protected:
  class Worker : public CThreadPoolWorkerThread {
   public:
    explicit Worker(RecordingPool& pool) : CThreadPoolWorkerThread(pool), pool_(pool) {}

   protected:
    void ProcessMessage(ULONG_PTR, DWORD code, CIOBuffer*) override {
      EnterCriticalSection(&pool_.lock_);
      pool_.threads_.insert(GetCurrentThreadId());
      LeaveCriticalSection(&pool_.lock_);
      ++pool_.started;
      pool_.changed_.Set();
      if (code == 1) pool_.gate.Wait();  // a handler that takes its time
      ++pool_.done;
      pool_.changed_.Set();
      if (code == 2) throw 42;  // a handler that throws what nobody expects
    }

   private:
    RecordingPool& pool_;
  };
  CThreadPoolWorkerThread* CreateWorkerThread() override { return new Worker(*this); }
  void ReleaseItem(ULONG_PTR, DWORD, CIOBuffer*) override { ++released; }

 private:
  bool WaitFor(const std::atomic<int>& counter, int n) {
    const ULONGLONG deadline = GetTickCount64() + 30000;
    while (counter < n) {
      if (GetTickCount64() > deadline) return false;
      changed_.Wait(1000);
    }
    return true;
  }

  CRITICAL_SECTION lock_;
  std::set<DWORD> threads_;
  utils::CEvent changed_;
};

TEST(ThreadPoolTest, DispatchingWithKeyZeroThrowsAndPostsNothing) {
  RecordingPool pool;
  pool.Start();
  EXPECT_THROW(pool.Dispatch(0, 0, nullptr), utils::CException);
  pool.Dispatch(1, 0, nullptr);
  EXPECT_TRUE(pool.WaitForDone(1));
  pool.InitiateShutdown();
  pool.Wait();
  EXPECT_EQ(1, pool.done.load());
  EXPECT_EQ(1, pool.released.load());
}

TEST(ThreadPoolTest, BusyWorkersMakeThePoolGrowToTenAndEveryItemIsHandledOnce) {
  RecordingPool pool;
  pool.Start();
  // Twelve items that each hold a worker: the pool grows from five to its maximum of ten, one
  // worker per item that waited too long, and the last two wait for a free worker.
  for (int i = 0; i < 12; ++i) pool.Dispatch(1, 1, nullptr);
  ASSERT_TRUE(pool.WaitForStarted(10));
  EXPECT_EQ(10u, pool.current_threads());
  EXPECT_EQ(10u, pool.active_threads());
  pool.gate.Set();
  EXPECT_TRUE(pool.WaitForDone(12));
  pool.InitiateShutdown();
  pool.Wait();
  EXPECT_EQ(12, pool.done.load());
  EXPECT_EQ(12, pool.released.load());
  EXPECT_EQ(10u, pool.thread_count());
  EXPECT_EQ(0u, pool.current_threads());
}

TEST(ThreadPoolTest, ItemsDispatchedAfterTheStopAreGivenBackAtOnce) {
  RecordingPool pool;
  pool.Start();
  pool.InitiateShutdown();
  pool.Wait();
  pool.Dispatch(1, 0, nullptr);
  EXPECT_EQ(0, pool.done.load());
  EXPECT_EQ(1, pool.released.load());
}

// A worker whose item threw something other than an exception class ended, and so did the
// process; now it is logged, the item is given back and the worker takes the next one.
TEST(ThreadPoolTest, AnItemThatThrowsAnythingLeavesItsWorkerServing) {
  RecordingPool pool;
  pool.Start();
  for (int i = 0; i < 12; ++i) pool.Dispatch(1, 2, nullptr);
  EXPECT_TRUE(pool.WaitForDone(12));
  pool.InitiateShutdown();
  pool.Wait();
  EXPECT_EQ(12, pool.released.load());
  EXPECT_EQ(0u, pool.current_threads());
}

// A pool whose dispatcher sees its first hand-over wait fail.
class FailingWaitPool : public RecordingPool {
 public:
  std::atomic<int> failed{0};

 protected:
  DWORD WaitForHandOver(DWORD count, const HANDLE* handles, DWORD ms) override {
    if (failed++ == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    return CThreadPool::WaitForHandOver(count, handles, ms);
  }
};

TEST(ThreadPoolTest, AFailedHandOverWaitIsLoggedAndThePoolGoesOnHandlingItems) {
  FailingWaitPool pool;
  pool.Start();
  pool.Dispatch(1, 0, nullptr);
  ASSERT_TRUE(pool.WaitForDone(1));
  // Items after the failure are still handled: the workers did not end with the wait.
  for (int i = 0; i < 3; ++i) pool.Dispatch(1, 0, nullptr);
  EXPECT_TRUE(pool.WaitForDone(4));
  EXPECT_EQ(5u, pool.current_threads());
  pool.InitiateShutdown();
  pool.Wait();
  EXPECT_EQ(4, pool.released.load());
}

class CountingThread : public utils::CThread {
 public:
  utils::CManualResetEvent release;
  std::atomic<int> runs{0};

 protected:
  int Run() override {
    ++runs;
    release.Wait();
    return 7;
  }
};

TEST(KernelThreadTest, StartingTwiceThrowsAndLeavesTheFirstThreadRunning) {
  CountingThread thread;
  thread.Start();
  EXPECT_THROW(thread.Start(), utils::CException);
  EXPECT_FALSE(thread.Wait(50));
  thread.release.Set();
  EXPECT_TRUE(thread.Wait(10000));
  EXPECT_EQ(1, thread.runs.load());
}

TEST(KernelEventTest, ManualResetStaysSetAutoResetWakesOnce) {
  utils::CManualResetEvent manual;
  EXPECT_FALSE(manual.Wait(0));
  manual.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  manual.Reset();
  EXPECT_FALSE(manual.Wait(0));
  utils::CEvent automatic;
  automatic.Set();
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));
}

TEST(Win32ExceptionTest, CarriesTheSystemsTextForTheError) {
  const utils::CWin32Exception e(L"CEvent::Set()", ERROR_INVALID_HANDLE);
  EXPECT_EQ(L"CEvent::Set()", e.GetWhere());
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), e.GetError());
  EXPECT_FALSE(e.GetMessage().empty());
  EXPECT_NE(L'\n', e.GetMessage().back());
}

}  // namespace
}  // namespace IPC
