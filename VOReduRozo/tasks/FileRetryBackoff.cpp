/*
 * Keeps, per lower-cased path, a count of failures in a row, a retry time and a pending flag, all
 * behind one mutex. Failed lengthens a path's wait and marks it pending, and Succeeded forgets the
 * path. Waits and AnyDue compare the retry time with Now. TakeDue clears the pending flag of every
 * path whose time has come, so AnyDue stays false until some path fails again.
 */
#include "VOReduRozo/tasks/FileRetryBackoff.h"

#include <windows.h>

#include "Util/StringUtil.h"

void FileRetryBackoff::SetClock(Clock clock) {
  std::lock_guard<std::mutex> hold(lock_);
  clock_ = std::move(clock);
}

// Now takes no lock of its own; each caller here already holds lock_, the lock under which
// SetClock replaces clock_.
uint64_t FileRetryBackoff::Now() const { return clock_ ? clock_() : GetTickCount64(); }

uint64_t FileRetryBackoff::WaitAfter(unsigned failures) {
  if (failures <= 1) return 0;
  uint64_t wait = kFirstWaitMs;
  // The loop stops once the cap is reached, so the doubling never overflows. For example, 2
  // failures give 60000, 3 give 120000 and 6 give 960000; 7 would give 1920000, which is cut to
  // 1800000.
  for (unsigned n = 2; n < failures && wait < kLongestWaitMs; ++n) wait *= 2;
  return wait < kLongestWaitMs ? wait : kLongestWaitMs;
}

void FileRetryBackoff::Failed(const std::wstring& path) {
  if (path.empty()) return;
  std::lock_guard<std::mutex> hold(lock_);
  const std::wstring key = ToLowerCase(path);
  // Once kMostFiles paths are noted, a new path is not noted at all and is tried as often as it
  // would be without backoff; paths already noted keep counting.
  if (!entries_.count(key) && entries_.size() >= kMostFiles) return;  // bounded: the rest as before
  Entry& entry = entries_[key];
  // The count stops at 64 so it cannot wrap, and WaitAfter reaches its cap long before that.
  if (entry.failures < 64) ++entry.failures;
  entry.retryAt = Now() + WaitAfter(entry.failures);
  entry.pending = true;
}

void FileRetryBackoff::Succeeded(const std::wstring& path) {
  if (path.empty()) return;
  std::lock_guard<std::mutex> hold(lock_);
  entries_.erase(ToLowerCase(path));
}

bool FileRetryBackoff::Waits(const std::wstring& path) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = entries_.find(ToLowerCase(path));
  return it != entries_.end() && it->second.pending && Now() < it->second.retryAt;
}

bool FileRetryBackoff::AnyDue() const {
  std::lock_guard<std::mutex> hold(lock_);
  const uint64_t now = Now();
  for (const auto& entry : entries_) {
    if (entry.second.pending && entry.second.retryAt <= now) return true;
  }
  return false;
}

void FileRetryBackoff::TakeDue() {
  std::lock_guard<std::mutex> hold(lock_);
  const uint64_t now = Now();
  for (auto& entry : entries_) {
    if (entry.second.pending && entry.second.retryAt <= now) entry.second.pending = false;
  }
}

void FileRetryBackoff::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  entries_.clear();
}

FileRetryBackoff& TheFileRetryBackoff() {
  static FileRetryBackoff backoff;
  return backoff;
}
