#pragma once

// An upload callback for tests that counts the calls and keeps the last values of each. The
// counts are atomic: engines and timers call back from their own threads.

#include <atomic>
#include <cstdint>

#include "transfer/IDiskTransferMgr.h"

namespace DiskTransfer {
namespace testing {

class RecordingUploadCallback : public CFileUploadCallback {
 public:
  void OnUploadComplete(int error, int serviceError, uint64_t total, uint64_t done) override {
    ++completions;
    lastError = error;
    lastServiceError = serviceError;
    lastTotal = total;
    lastDone = done;
  }
  void OnUploadProgress(uint64_t total, uint64_t done, uint32_t speed) override {
    ++progress;
    lastTotal = total;
    lastDone = done;
    lastSpeed = speed;
  }

  std::atomic<int> completions{0}, progress{0};
  int lastError = 0, lastServiceError = 0;
  uint64_t lastTotal = 0, lastDone = 0;
  uint32_t lastSpeed = 0;
};

}  // namespace testing
}  // namespace DiskTransfer
