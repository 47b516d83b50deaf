// fund helpers of the key-value library: a non-copyable base and a critical-section lock with its
// scoped holder. The lock may be entered from any thread; it is re-entrant for its owner.
#ifndef NETWORK_FUNDLOCK_H_
#define NETWORK_FUNDLOCK_H_

#include <windows.h>

namespace fund {

class noncopyable {
 public:
  noncopyable() {}
  virtual ~noncopyable() {}
  noncopyable(const noncopyable&) = delete;
  noncopyable& operator=(const noncopyable&) = delete;
};

namespace lock {

class critical_section : public noncopyable {
 public:
  critical_section() { InitializeCriticalSection(&section_); }
  ~critical_section() override { DeleteCriticalSection(&section_); }
  void enter() { EnterCriticalSection(&section_); }
  void leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

class scoped_lock : public noncopyable {
 public:
  explicit scoped_lock(critical_section& section) : section_(section) { section_.enter(); }
  ~scoped_lock() override { section_.leave(); }

 private:
  critical_section& section_;
};

}  // namespace lock
}  // namespace fund

#endif  // NETWORK_FUNDLOCK_H_
