#pragma once

// Holds a byte stream to a rate: callers report what they moved and sleep as long as they are ahead.

#include <chrono>
#include <cstdint>
#include <mutex>

namespace DiskTransfer {

class CSpeedPacer {
 public:
  // 0: no limit.
  void SetRate(uint64_t bytesPerSecond);
  // Counts bytes and returns how long the caller should wait before moving more.
  std::chrono::milliseconds Account(uint64_t bytes);

 private:
  std::mutex lock_;
  uint64_t rate_ = 0;
  std::chrono::steady_clock::time_point start_;
  uint64_t bytes_ = 0;
};

}  // namespace DiskTransfer
