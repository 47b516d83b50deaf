#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Util/testing/ScopedTestKey.h"
#include "shellext/ShellLinkWindow.h"

// Small helpers shared by the shell extension's tests. Test thread unless said otherwise.

// Link names no other test program uses: test programs run side by side in one Wine session.
inline shellext::ShellLinkNames UniqueLinkNames() {
  static std::atomic<unsigned> counter{0};
  const std::wstring suffix = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
  shellext::ShellLinkNames names;
  names.mutex_name = L"LumoTestMutex-" + suffix;
  names.shared_memory_name = L"LumoTestShareMemory-" + suffix;
  return names;
}

// The paths a notify function was called with, from any thread.
class NotificationLog {
 public:
  void Add(const std::wstring& path) {
    std::lock_guard<std::mutex> hold(lock_);
    paths_.push_back(path);
    changed_.notify_all();
  }
  // Waits until `path` has been notified at least `times` times; false after `timeout_ms`.
  bool WaitFor(const std::wstring& path, size_t times = 1, unsigned timeout_ms = 15000) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return CountLocked(path) >= times; });
  }
  size_t Count(const std::wstring& path) const {
    std::lock_guard<std::mutex> hold(lock_);
    return CountLocked(path);
  }
  std::vector<std::wstring> paths() const {
    std::lock_guard<std::mutex> hold(lock_);
    return paths_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    paths_.clear();
  }

 private:
  size_t CountLocked(const std::wstring& path) const {
    size_t n = 0;
    for (const auto& p : paths_) n += p == path ? 1 : 0;
    return n;
  }

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::wstring> paths_;
};

// Dispatches this thread's messages (sent ones included) until `done` answers true or
// `timeout_ms` passed; answers `done`'s last answer.
template <class Done>
bool PumpMessagesUntil(Done done, unsigned timeout_ms = 15000) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    if (done()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    const ULONGLONG left = deadline - now;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(left < 100 ? left : 100), QS_ALLINPUT);
  }
}
