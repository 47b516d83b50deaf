/*
 * Runs one routine on one worker thread, which can be started successfully only once, and joins it
 * from any thread except the worker itself.
 */
#include "network/transport/FundThread.h"

#include <system_error>

namespace fund {

bool Thread::Start(std::function<void()> routine) {
  if (started_ || !routine) return false;
  finished_ = false;
  try {
    thread_ = std::thread([this, routine = std::move(routine)] {
      routine();
      finished_ = true;
    });
  } catch (const std::system_error&) {
    return false;
  }
  started_ = true;
  return true;
}

void Thread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace fund
