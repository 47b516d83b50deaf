#pragma once

// Bytes-per-second over a sliding window of samples. Not locked: its owner serialises calls.

#include <cstdint>
#include <deque>
#include <functional>

namespace DiskTransfer {

// Millisecond tick source; tests inject their own.
using TickClock = std::function<uint64_t()>;
TickClock SystemTickClock();

class CSpeedMeter {
 public:
  explicit CSpeedMeter(TickClock clock, uint64_t windowSeconds = 10);

  void AddBytes(uint32_t bytes);
  // Sum of the window's samples * 1000 / elapsed, elapsed being the time since the first sample,
  // at most the window and at least 500 ms. 0 when the window is empty.
  uint32_t Speed();
  uint64_t TotalBytes() const { return total_; }

 private:
  struct Sample {
    uint64_t time;
    uint32_t bytes;
  };
  void DropOld(uint64_t now);

  TickClock clock_;
  std::deque<Sample> samples_;
  uint64_t windowSum_ = 0;
  uint64_t windowMs_;
  uint64_t total_ = 0;
  uint64_t firstSampleTime_ = 0;
  uint64_t createTime_;
};

}  // namespace DiskTransfer
