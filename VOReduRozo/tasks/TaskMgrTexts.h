#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

// The texts of the task manager's tray notices, apart from the manager so they read and test
// on their own. Pure functions and one plain bookkeeping class; no thread rules of their own.

// "1023B/s", "1.5KB/s", "2.0MB/s", "1.0GB/s".
std::wstring TransferSpeedText(uint64_t bytes_per_second);

// The second line of a transfer notice: the speed text and the remaining time. With speed 0 the
// remaining time is unknown and only the speed text is given.
std::wstring TransferRemainingText(uint64_t size, uint64_t done, uint64_t bytes_per_second);

// "正在同步%d个文件" with at least 1.
std::wstring SyncingCountText(size_t in_progress);

// The four path lists behind the notice that ends a batch of tasks: each path counted in one of
// them, by its last report. A batch may be a first sync of every file in the folder, so a report
// finds its path's earlier one without a walk of the batch.
class BatchSummary {
 public:
  struct Notice {
    std::wstring title;
    std::wstring text;
  };

  // One finished task: `removal` for a removal event. A skipped success (result 1, value 2)
  // and a finish without a path (a change list) are not counted.
  void Record(const std::wstring& path, bool removal, uint32_t result, uint32_t value);
  // The notice for what was counted ("所有文件同步完成" titled "Lumo" when nothing was).
  Notice Compose() const;
  void Clear();

  size_t synced() const { return counts_[kSyncedOk]; }
  size_t failed() const { return counts_[kSyncedFailed]; }
  size_t removed() const { return counts_[kRemovedOk]; }

 private:
  enum List { kSyncedOk, kSyncedFailed, kRemovedOk, kRemovedFailed, kLists };

  // The one path in `list` (its count is 1).
  std::wstring OnlyPathIn(List list) const;

  std::unordered_map<std::wstring, List> lists_;
  size_t counts_[kLists] = {};
};
