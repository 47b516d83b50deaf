#include "transfer/DovUploadFileSig.h"

#include "transfer/TransferHelpers.h"

namespace DiskTransfer {

CDovUploadFileSig::CDovUploadFileSig(CFileUploadCallback* callback, uint64_t totalSize, TickClock clock)
    : total_(totalSize), meter_(std::move(clock), 10), callback_(callback) {}

void CDovUploadFileSig::StartSpeedTimer(CTimerService* timers, uint32_t intervalMs) {
  std::weak_ptr<CDovUploadFileSig> weak = shared_from_this();
  int id = timers->Schedule(intervalMs, [weak] {
    auto self = weak.lock();
    return self && self->OnCalcSpeedTimer();
  });
  std::lock_guard<std::mutex> hold(lock_);
  timers_ = timers;
  timerId_ = id;
}

void CDovUploadFileSig::Stop() {
  CTimerService* timers;
  int id;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    timers = timers_;
    id = timerId_;
    timers_ = nullptr;
  }
  if (timers) timers->Cancel(id);
}

void CDovUploadFileSig::OnProgress(uint64_t total, uint64_t completed) {
  std::lock_guard<std::mutex> hold(lock_);
  total_ = total;
  if (completed > completed_) {
    uint64_t increase = completed - completed_;
    lastCompleted_ = completed_;
    completed_ = completed;
    // One sample holds at most 4 GiB - 1; larger jumps are split.
    while (increase > 0) {
      uint32_t part = increase > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(increase);
      meter_.AddBytes(part);
      increase -= part;
    }
    bytesAdded_ = true;
    TransferTrace("CDovUploadFileSig::OnProgress, m_i64CompleteSize=%I64u, m_i64LastCompleteSize=%I64u",
                  completed_, lastCompleted_);
  }
}

bool CDovUploadFileSig::OnCalcSpeedTimer() {
  std::lock_guard<std::mutex> hold(lock_);
  if (stopping_) return false;
  uint32_t speed = meter_.Speed();
  TransferTrace("CDovUploadFileSig::OnCalcSpeedTimer, m_dwSpeed=%u", speed);
  if (speed != speed_ || bytesAdded_) {
    speed_ = speed;
    bytesAdded_ = false;
    if (callback_) callback_->OnUploadProgress(total_, completed_, speed);
  }
  return true;
}

uint64_t CDovUploadFileSig::Total() {
  std::lock_guard<std::mutex> hold(lock_);
  return total_;
}

uint64_t CDovUploadFileSig::Completed() {
  std::lock_guard<std::mutex> hold(lock_);
  return completed_;
}

}  // namespace DiskTransfer
