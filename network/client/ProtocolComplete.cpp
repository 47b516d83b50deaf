#include "network/client/ProtocolComplete.h"

#include <chrono>

namespace DiskNetWork {

void CProtocolComplete::OnComplete(std::shared_ptr<CProtocol> protocol) {
  {
    std::lock_guard<CSlimMutex> guard(lock_);
    if (done_) return;
    reply_ = std::move(protocol);
    done_ = true;
  }
  done_event_.notify_all();
}

bool CProtocolComplete::Wait(uint64_t timeout_ms) {
  std::unique_lock<CSlimMutex> guard(lock_);
  return done_event_.wait_for(guard, std::chrono::milliseconds(timeout_ms), [this] { return done_; });
}

std::shared_ptr<CProtocol> CProtocolComplete::reply() const {
  std::lock_guard<CSlimMutex> guard(lock_);
  return reply_;
}

}  // namespace DiskNetWork
