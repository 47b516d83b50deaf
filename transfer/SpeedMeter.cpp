#include "transfer/SpeedMeter.h"

#include <windows.h>

namespace DiskTransfer {

TickClock SystemTickClock() {
  return [] { return static_cast<uint64_t>(GetTickCount64()); };
}

CSpeedMeter::CSpeedMeter(TickClock clock, uint64_t windowSeconds)
    : clock_(std::move(clock)), windowMs_(windowSeconds * 1000), createTime_(clock_()) {}

void CSpeedMeter::DropOld(uint64_t now) {
  while (!samples_.empty() && samples_.front().time + windowMs_ < now) {
    windowSum_ -= samples_.front().bytes;
    samples_.pop_front();
  }
}

void CSpeedMeter::AddBytes(uint32_t bytes) {
  uint64_t now = clock_();
  DropOld(now);
  if (firstSampleTime_ == 0) firstSampleTime_ = now;
  samples_.push_back({now, bytes});
  total_ += bytes;
  windowSum_ += bytes;
}

uint32_t CSpeedMeter::Speed() {
  uint64_t now = clock_();
  DropOld(now);
  if (samples_.empty()) return 0;
  if (firstSampleTime_ == 0) firstSampleTime_ = now;
  uint64_t elapsed = now > firstSampleTime_ ? now - firstSampleTime_ : 0;
  if (elapsed > windowMs_) elapsed = windowMs_;
  if (elapsed < 500) elapsed = 500;
  uint64_t speed = windowSum_ * 1000 / elapsed;
  return speed > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(speed);
}

}  // namespace DiskTransfer
