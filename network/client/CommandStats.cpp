#include "network/client/CommandStats.h"

namespace DiskNetWork {

void CCommandStatsList::Append(const CommandStatRecord& record) {
  std::lock_guard<std::mutex> guard(lock_);
  // A report service that never drains the list must not make it grow without end.
  if (records_.size() >= kMaxRecords) records_.erase(records_.begin());
  records_.push_back(record);
}

std::vector<CommandStatRecord> CCommandStatsList::TakeAll() {
  std::vector<CommandStatRecord> taken;
  std::lock_guard<std::mutex> guard(lock_);
  taken.swap(records_);
  return taken;
}

size_t CCommandStatsList::size() const {
  std::lock_guard<std::mutex> guard(lock_);
  return records_.size();
}

}  // namespace DiskNetWork
