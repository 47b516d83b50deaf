/*
 * Remembers the size and last-write time recorded for each path, keyed by lowercased path under
 * one mutex, so a later check can tell whether a file is still exactly as it was when remembered.
 * Remember stores an entry and queues it by time, Take consumes an entry once and reports whether
 * it matched, and DropOld ages entries out by time and count.
 */
#include "VOReduRozo/watching/OwnPlacements.h"

#include "Util/StringUtil.h"

OwnPlacements& OwnPlacements::Instance() {
  static OwnPlacements placements;
  return placements;
}

void OwnPlacements::DropOld(uint64_t now_ms) {
  // Drops queued entries while the oldest is older than kKeepMs or more than kMostKept are queued.
  while (!order_.empty() && (now_ms - order_.front().second > kKeepMs || order_.size() > kMostKept)) {
    auto found = placed_.find(order_.front().first);
    // A later placement of the same path stays.
    if (found != placed_.end() && found->second.at == order_.front().second) placed_.erase(found);
    order_.pop_front();
  }
}

void OwnPlacements::Remember(const std::wstring& path, uint64_t size, uint64_t write_time, uint64_t now_ms) {
  const std::wstring key = ToLowerCase(path);
  std::lock_guard<std::mutex> hold(lock_);
  placed_[key] = Placement{size, write_time, now_ms};
  // A repeated path leaves its earlier queue entry behind, so order_ can hold more entries than
  // placed_.
  order_.emplace_back(key, now_ms);
  DropOld(now_ms);
}

bool OwnPlacements::Take(const std::wstring& path, uint64_t size, uint64_t write_time, uint64_t now_ms) {
  const std::wstring key = ToLowerCase(path);
  std::lock_guard<std::mutex> hold(lock_);
  // Aging out first keeps an expired entry from matching.
  DropOld(now_ms);
  auto found = placed_.find(key);
  if (found == placed_.end()) return false;
  const bool as_placed = found->second.size == size && found->second.writeTime == write_time;
  // Taken either way: a file written since is the user's from now on.
  placed_.erase(found);
  return as_placed;
}

bool IsOwnPlacementAsPlaced(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  // A folder is never matched; only a file's size and time are compared.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  const uint64_t write_time =
      (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  return OwnPlacements::Instance().Take(path, size, write_time);
}
