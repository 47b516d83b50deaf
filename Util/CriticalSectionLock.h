#pragma once

#include <windows.h>

// Holds a critical section for the lifetime of the object. The caller owns the critical section,
// which must outlive the lock; the lock is taken and released on the same thread.
class CCriticalSectionLock {
 public:
  explicit CCriticalSectionLock(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
  ~CCriticalSectionLock() { LeaveCriticalSection(cs_); }
  CCriticalSectionLock(const CCriticalSectionLock&) = delete;
  CCriticalSectionLock& operator=(const CCriticalSectionLock&) = delete;

 private:
  CRITICAL_SECTION* cs_;
};
