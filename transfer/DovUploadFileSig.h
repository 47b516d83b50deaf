#pragma once

// Per-upload state of a direct upload: sizes, the speed meter and the once-a-second speed
// timer that reports progress to the caller's callback.
// Progress comes from the engine's event thread, ticks from the timer thread; both take the
// signal's own lock, which is also held while the callback runs.

#include <cstdint>
#include <memory>
#include <mutex>

#include "transfer/IDiskTransferMgr.h"
#include "transfer/SpeedMeter.h"
#include "transfer/TimerService.h"

namespace DiskTransfer {

class CDovUploadFileSig : public std::enable_shared_from_this<CDovUploadFileSig> {
 public:
  CDovUploadFileSig(CFileUploadCallback* callback, uint64_t totalSize, TickClock clock);

  // Schedules the speed timer (every intervalMs) on timers; the timer holds only a weak reference.
  void StartSpeedTimer(CTimerService* timers, uint32_t intervalMs = 1000);
  // After Stop returns the callback is never called again from this signal.
  void Stop();

  void OnProgress(uint64_t total, uint64_t completed);
  // One speed tick. Returns false once stopped (the timer then ends).
  bool OnCalcSpeedTimer();

  uint64_t Total();
  uint64_t Completed();
  CFileUploadCallback* Callback() const { return callback_; }

 private:
  std::mutex lock_;
  uint64_t total_;
  uint64_t completed_ = 0;
  uint64_t lastCompleted_ = 0;
  CSpeedMeter meter_;
  bool bytesAdded_ = false;
  uint32_t speed_ = 0;
  CFileUploadCallback* callback_;
  CTimerService* timers_ = nullptr;
  int timerId_ = 0;
  bool stopping_ = false;
};

}  // namespace DiskTransfer
