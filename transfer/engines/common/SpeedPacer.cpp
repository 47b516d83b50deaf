#include "transfer/engines/common/SpeedPacer.h"

namespace DiskTransfer {

void CSpeedPacer::SetRate(uint64_t bytesPerSecond) {
  std::lock_guard<std::mutex> hold(lock_);
  rate_ = bytesPerSecond;
  start_ = std::chrono::steady_clock::now();
  bytes_ = 0;
}

std::chrono::milliseconds CSpeedPacer::Account(uint64_t bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  if (rate_ == 0) return std::chrono::milliseconds(0);
  auto now = std::chrono::steady_clock::now();
  bytes_ += bytes;
  auto due = start_ + std::chrono::milliseconds(bytes_ * 1000 / rate_);
  if (due > now) return std::chrono::duration_cast<std::chrono::milliseconds>(due - now);
  // Far behind (an idle spell): start a fresh window so the idle time never turns into a burst.
  if (now - due > std::chrono::seconds(1)) {
    start_ = now;
    bytes_ = 0;
  }
  return std::chrono::milliseconds(0);
}

}  // namespace DiskTransfer
