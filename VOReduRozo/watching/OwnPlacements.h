#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

// The files the engine itself puts into the sync folder: a download renamed from the cache folder
// to its name. The folder's watch reports each as an added file, and its task would read the
// whole file again only to find the recorded content. The dispatch of the watch's changes drops
// an add or change of such a file while it is still as placed (its size and last-write time, the
// rule by which the engine calls a file unchanged); any write since moves its time, and the
// change goes to a task as every change does.
//
// Thread-safe; the engine uses one instance (Instance()), tests their own.
class OwnPlacements {
 public:
  // How long a placement is remembered: its event comes within a merge pass or two, or not at
  // all (merged into another event); at most kMostKept are kept.
  static constexpr uint64_t kKeepMs = 60 * 1000;
  static constexpr size_t kMostKept = 16384;

  static OwnPlacements& Instance();

  void Remember(const std::wstring& path, uint64_t size, uint64_t write_time) {
    Remember(path, size, write_time, GetTickCount64());
  }
  // True, once, when the engine placed `path` (letter case aside) with this size and last-write
  // time within kKeepMs.
  bool Take(const std::wstring& path, uint64_t size, uint64_t write_time) {
    return Take(path, size, write_time, GetTickCount64());
  }

  // With the clock given (tests).
  void Remember(const std::wstring& path, uint64_t size, uint64_t write_time, uint64_t now_ms);
  bool Take(const std::wstring& path, uint64_t size, uint64_t write_time, uint64_t now_ms);

 private:
  struct Placement {
    uint64_t size = 0;
    uint64_t writeTime = 0;
    uint64_t at = 0;
  };
  void DropOld(uint64_t now_ms);

  std::mutex lock_;
  std::unordered_map<std::wstring, Placement> placed_;     // by lower-case path
  std::deque<std::pair<std::wstring, uint64_t>> order_;    // (lower-case path, at), oldest first
};

// True when `path` is a file the engine placed and nothing wrote since (OwnPlacements::Take with
// what the disk says now).
bool IsOwnPlacementAsPlaced(const std::wstring& path);
