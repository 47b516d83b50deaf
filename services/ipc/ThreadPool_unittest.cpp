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

// A pool whose workers sleep `code` milliseconds per item and record which threads did the work.
class RecordingPool : public CThreadPool {
 public:
  RecordingPool() { InitializeCriticalSection(&lock_); }
  ~RecordingPool() override {
    DiscardQueuedItems();
    DeleteCriticalSection(&lock_);
  }

  // True once `n` items have been handled, false after 30 s.
  bool WaitForDone(int n) {
    const ULONGLONG deadline = GetTickCount64() + 30000;
    while (done < n) {
      if (GetTickCount64() > deadline) return false;
      item_done_.Wait(1000);
    }
    return true;
  }
  size_t thread_count() {
    EnterCriticalSection(&lock_);
    const size_t n = threads_.size();
    LeaveCriticalSection(&lock_);
    return n;
  }

  std::atomic<int> done{0};
  std::atomic<int> released{0};

 protected:
  class Worker : public CThreadPoolWorkerThread {
   public:
    explicit Worker(RecordingPool& pool) : CThreadPoolWorkerThread(pool), pool_(pool) {}

   protected:
    void ProcessMessage(ULONG_PTR, DWORD code, CIOBuffer*) override {
      if (code) Sleep(code);  // a handler that takes its time
      EnterCriticalSection(&pool_.lock_);
      pool_.threads_.insert(GetCurrentThreadId());
      LeaveCriticalSection(&pool_.lock_);
      ++pool_.done;
      pool_.item_done_.Set();
    }

   private:
    RecordingPool& pool_;
  };
  CThreadPoolWorkerThread* CreateWorkerThread() override { return new Worker(*this); }
  void ReleaseItem(ULONG_PTR, DWORD, CIOBuffer*) override { ++released; }

 private:
  CRITICAL_SECTION lock_;
  std::set<DWORD> threads_;
  utils::CEvent item_done_;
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

TEST(ThreadPoolTest, BusyWorkersMakeThePoolGrowAndEveryItemIsHandledOnce) {
  RecordingPool pool;
  pool.Start();
  // Twelve items that each keep a worker busy: five workers are not enough.
  for (int i = 0; i < 12; ++i) pool.Dispatch(1, 700, nullptr);
  EXPECT_TRUE(pool.WaitForDone(12));
  pool.InitiateShutdown();
  pool.Wait();
  EXPECT_EQ(12, pool.done.load());
  EXPECT_EQ(12, pool.released.load());
  EXPECT_GT(pool.thread_count(), 5u);
  EXPECT_LE(pool.thread_count(), 10u);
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
