#pragma once

#include <cstdint>
#include <string>

// What a sync task reports to its observers: a start, a progress figure or its one finish.
// Copied by value into every posted work item, so it may cross threads freely.
enum SyncProgressStatus : uint32_t {
  kProgressStarted = 1,
  kProgressFinished = 3,
  kProgressDownload = 4,
  kProgressUpload = 5,
};

// Finish results. 1 and 2 are final; anything else lets the task run again while its budget
// lasts (3 is the usual failure).
enum SyncTaskResult : uint32_t {
  kResultSuccess = 1,
  kResultFinal = 2,  // cancelled, or failed in a way a retry cannot mend
  kResultFailed = 3,
};

// Detail values of a finish record.
enum SyncResultValue : uint32_t {
  kValueNone = 0,
  kValueSkipped = 2,   // nothing needed doing (success without server work)
  kValueNoSpace = 3,   // the account's space does not hold the item; size carries its size
  kValueRequestFailed = 4,  // a change list whose own request failed: nothing was applied
};

// Task kinds.
enum SyncTaskKind : uint32_t {
  kTaskKindNone = 0,
  kTaskKindChangeList = 1,
  kTaskKindFolder = 2,
  kTaskKindFile = 3,
};

struct SyncProgressData {
  SyncProgressData() = default;
  SyncProgressData(uint32_t status_, uint32_t result_, uint32_t value_, uint32_t kind_, const std::wstring& path_,
                   uint32_t event_type, const std::wstring& path2_, uint64_t size_)
      : path(path_), path2(path2_), status(status_), result(result_), value(value_), kind(kind_),
        eventType(event_type), size(size_) {}

  std::wstring path;   // the task's local path (empty for a change-list task)
  std::wstring path2;  // the new path of a rename or move
  uint32_t status = 0;
  uint32_t result = 0;     // meaningful with status 3
  uint32_t value = 0;      // further detail of the result
  uint32_t kind = 0;       // the reporting task's kind
  uint32_t eventType = 0;  // the task's DiskEvent type; 0 for a change-list task
  uint64_t size = 0;       // total size (or, with value 3, the size that did not fit)
  uint64_t done = 0;       // transferred so far
  uint64_t speed = 0;      // bytes per second
};
