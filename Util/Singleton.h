#pragma once

#include <atomic>
#include <mutex>

namespace utils {

// The process-wide object of T, made with T's default constructor on first use and kept until
// the program releases it at exit (ReleaseInstance). Any thread may call Instance: the first
// caller builds the object while the others wait for it. T derives from CSingleton<T> to say
// that it is one; its constructor stays public so tests can make private copies.
template <class T>
class CSingleton {
 public:
  static T& Instance() {
    T* object = instance_.load(std::memory_order_acquire);
    if (object) return *object;
    std::lock_guard<std::mutex> lock(mutex_);
    object = instance_.load(std::memory_order_relaxed);
    if (!object) {
      object = new T();
      instance_.store(object, std::memory_order_release);
    }
    return *object;
  }

  // Destroys the object (at exit, once nothing uses it any more); the next Instance makes a new
  // one.
  static void ReleaseInstance() {
    std::lock_guard<std::mutex> lock(mutex_);
    delete instance_.exchange(nullptr, std::memory_order_acq_rel);
  }

 protected:
  CSingleton() = default;
  ~CSingleton() = default;

 private:
  static inline std::atomic<T*> instance_{nullptr};
  static inline std::mutex mutex_;
};

}  // namespace utils
