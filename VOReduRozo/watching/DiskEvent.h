#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// One change handed to the task manager: a local change seen in the sync folder, a server
// change found by the change list, or a change-list run.
enum DiskEventType : uint32_t {
  kDiskEventAdded = 1,
  kDiskEventRemoved = 2,
  kDiskEventRenamed = 4,
  kDiskEventModified = 8,
  kDiskEventMoved = 16,
  kDiskEventServer = 64,
  kDiskEventChangeList = 128,
};

struct DiskEvent {
  DiskEvent() = default;
  // One path (newPath empty), a local event: id zero.
  DiskEvent(uint32_t type_, const std::wstring& path_) : type(type_), path(path_) {}
  // Two paths: a rename or a move (path is the old one).
  DiskEvent(uint32_t type_, const std::wstring& path_, const std::wstring& new_path)
      : type(type_), path(path_), newPath(new_path) {}
  DiskEvent(uint32_t type_, const std::wstring& path_, const std::wstring& new_path, const uint8_t id_[4])
      : type(type_), path(path_), newPath(new_path) {
    std::memcpy(id, id_, sizeof(id));
  }

  uint32_t type = 0;
  std::wstring path;
  std::wstring newPath;
  uint8_t id[4] = {};  // the server's id of the entry (server changes only)
};
