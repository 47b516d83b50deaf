#include "transfer/TimerService.h"

namespace DiskTransfer {

CTimerService::CTimerService() = default;

CTimerService::~CTimerService() { Stop(); }

void CTimerService::Start() {
  std::lock_guard<std::mutex> hold(lock_);
  if (running_) return;
  running_ = true;
  stopping_ = false;
  thread_ = std::thread([this] { Run(); });
}

void CTimerService::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!running_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> hold(lock_);
  running_ = false;
  timers_.clear();
}

int CTimerService::Schedule(uint32_t intervalMs, std::function<bool()> tick) {
  std::lock_guard<std::mutex> hold(lock_);
  int id = nextId_++;
  if (nextId_ <= 0) nextId_ = 1;
  timers_[id] = Timer{std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs), intervalMs,
                      std::move(tick)};
  wake_.notify_all();
  return id;
}

void CTimerService::Cancel(int id) {
  std::lock_guard<std::mutex> hold(lock_);
  timers_.erase(id);
}

size_t CTimerService::PendingCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return timers_.size();
}

void CTimerService::Run() {
  std::unique_lock<std::mutex> hold(lock_);
  while (!stopping_) {
    auto now = std::chrono::steady_clock::now();
    auto next = now + std::chrono::hours(1);
    int dueId = 0;
    for (auto& t : timers_) {
      if (t.second.due <= now) {
        dueId = t.first;
        break;
      }
      if (t.second.due < next) next = t.second.due;
    }
    if (dueId == 0) {
      wake_.wait_until(hold, next);
      continue;
    }
    Timer& timer = timers_[dueId];
    timer.due = now + std::chrono::milliseconds(timer.intervalMs);
    std::function<bool()> tick = timer.tick;
    hold.unlock();
    bool again = tick();
    hold.lock();
    if (!again) timers_.erase(dueId);
  }
}

}  // namespace DiskTransfer
