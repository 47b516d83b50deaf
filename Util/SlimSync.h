#pragma once

#include <windows.h>

#include <chrono>
#include <mutex>

// Windows' slim lock and condition variable in the standard library's shape, for hand-offs
// between threads: CSlimMutex works with std::lock_guard and std::unique_lock, CSlimCondition
// waits on a std::unique_lock<CSlimMutex>. Under Wine they wait in the kernel's futex; the
// standard library's own (over the MinGW thread library's events and semaphores) cross to the
// Wine server when made, on every contended wait and on every wake, and that one server process
// is shared by every thread of every program of the session. Any thread; neither may be copied
// or moved, and a condition is waited on under one mutex at a time.
class CSlimMutex {
 public:
  CSlimMutex() { InitializeSRWLock(&lock_); }
  CSlimMutex(const CSlimMutex&) = delete;
  CSlimMutex& operator=(const CSlimMutex&) = delete;

  void lock() { AcquireSRWLockExclusive(&lock_); }
  bool try_lock() { return TryAcquireSRWLockExclusive(&lock_) != FALSE; }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }
  SRWLOCK* native_handle() { return &lock_; }

 private:
  SRWLOCK lock_;
};

class CSlimCondition {
 public:
  CSlimCondition() { InitializeConditionVariable(&changed_); }
  CSlimCondition(const CSlimCondition&) = delete;
  CSlimCondition& operator=(const CSlimCondition&) = delete;

  void notify_one() { WakeConditionVariable(&changed_); }
  void notify_all() { WakeAllConditionVariable(&changed_); }

  // `hold` owns its mutex; it is let go during the wait and held again after it. A wait may end
  // without a wake, as the standard one may.
  void wait(std::unique_lock<CSlimMutex>& hold) {
    SleepConditionVariableSRW(&changed_, hold.mutex()->native_handle(), INFINITE, 0);
  }
  template <class Ready>
  void wait(std::unique_lock<CSlimMutex>& hold, Ready ready) {
    while (!ready()) wait(hold);
  }
  // True when `ready` held before `timeout` passed.
  template <class Rep, class Period, class Ready>
  bool wait_for(std::unique_lock<CSlimMutex>& hold, const std::chrono::duration<Rep, Period>& timeout, Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return ready();
      // At most 49 days a wait: INFINITE is one more than the longest finite one.
      const DWORD ms = left.count() >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(left.count());
      SleepConditionVariableSRW(&changed_, hold.mutex()->native_handle(), ms, 0);
    }
    return true;
  }

 private:
  CONDITION_VARIABLE changed_;
};
