/*
 * Keeps the engine's own renames in a time-ordered deque under one mutex: Remember appends and
 * trims, and Take trims, then removes the first match from the oldest end.
 */
#include "VOReduRozo/watching/OwnRenames.h"

#include "Util/CoreLog.h"
#include "Util/StringUtil.h"

OwnRenames& OwnRenames::Instance() {
  static OwnRenames renames;
  return renames;
}

void OwnRenames::DropOld(uint64_t now_ms) {
  // Trims only from the front, which holds the oldest entry while Remember is called with a rising
  // clock; an entry exactly kKeepMs old stays.
  while (!renames_.empty() && (now_ms - renames_.front().at > kKeepMs || renames_.size() > kMostKept)) {
    renames_.pop_front();
  }
}

void OwnRenames::Remember(const std::wstring& from, const std::wstring& to, uint64_t now_ms) {
  std::lock_guard<std::mutex> hold(lock_);
  renames_.push_back({from, to, now_ms});
  DropOld(now_ms);
}

bool OwnRenames::Take(const std::wstring& from, const std::wstring& to, uint64_t now_ms) {
  std::lock_guard<std::mutex> hold(lock_);
  DropOld(now_ms);
  // The oldest match goes first, so two identical renames are taken one per call.
  for (auto it = renames_.begin(); it != renames_.end(); ++it) {
    if (EqualsIgnoreCase(it->from, from) == 0 && EqualsIgnoreCase(it->to, to) == 0) {
      renames_.erase(it);
      return true;
    }
  }
  return false;
}

bool IsOwnRename(long task, const std::wstring& from, const std::wstring& to) {
  if (!OwnRenames::Instance().Take(from, to)) return false;
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld the engine itself moved %s aside", task, from.c_str());
  return true;
}
