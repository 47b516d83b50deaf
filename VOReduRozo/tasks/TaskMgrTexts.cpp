/*
 * Builds the Chinese status texts for transfers and the notice that sums up a batch. BatchSummary
 * keeps each path in at most one list, with the latest result deciding which, and keeps a count
 * per list in step. Compose chooses one notice from those counts.
 */
#include "VOReduRozo/tasks/TaskMgrTexts.h"

#include <algorithm>
#include <cwchar>

#include "Util/FilePath.h"

namespace {

std::wstring FormatDouble(const wchar_t* format, double value) {
  wchar_t buffer[64];
  swprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), format, value);
  return buffer;
}

std::wstring Number(uint64_t n) { return std::to_wstring(n); }

std::wstring FileNameOf(const std::wstring& path) { return FilePath(path).BaseName().value(); }

}  // namespace

std::wstring TransferSpeedText(uint64_t speed) {
  const double value = static_cast<double>(speed);
  // Units are powers of 1024: 1023 shows as 1023B/s and 1536 as 1.5KB/s.
  if (speed < 1024ull) return FormatDouble(L"%.0fB/s", value);
  if (speed < 1048576ull) return FormatDouble(L"%.1fKB/s", value / 1024.0);
  if (speed < 1073741824ull) return FormatDouble(L"%.1fMB/s", value / 1048576.0);
  return FormatDouble(L"%.1fGB/s", value / 1073741824.0);
}

std::wstring TransferRemainingText(uint64_t size, uint64_t done, uint64_t speed) {
  const std::wstring speed_text = TransferSpeedText(speed);
  // With no speed or nothing left, only the speed is shown; this check also keeps the division
  // below from dividing by zero.
  if (speed == 0 || done >= size) return speed_text;
  uint64_t seconds = (size - done) / speed;
  // Less than a second left is shown as one second. For example, size 1000, done 900 and speed 200
  // give 0, shown as 1.
  if (seconds == 0) seconds = 1;
  // For example, 3725 seconds split into 1 hour, 2 minutes and 5 seconds.
  const uint64_t hours = seconds / 3600;
  const uint64_t minutes = (seconds % 3600) / 60;
  const uint64_t rest = seconds % 60;
  if (hours >= 24) return speed_text + L"，剩余时间大于一天";
  if (hours > 0) return speed_text + L"，剩余时间" + Number(hours) + L"小时" + Number(minutes) + L"分" + Number(rest) + L"秒";
  if (minutes > 0) return speed_text + L"，剩余时间" + Number(minutes) + L"分" + Number(rest) + L"秒";
  return speed_text + L"，剩余时间" + Number(rest) + L"秒";
}

std::wstring SyncingCountText(size_t in_progress) {
  // At least one file is shown, even when the count is zero.
  return L"正在同步" + Number(std::max<size_t>(in_progress, 1)) + L"个文件";
}

void BatchSummary::Record(const std::wstring& path, bool removal, uint32_t result, uint32_t value) {
  // A change list finishes without a path: it is no file of the user's.
  if (path.empty()) return;
  // Result 1 with value 2 leaves whatever list the path is already in untouched.
  if (result == 1 && value == 2) return;
  auto found = lists_.find(path);
  // A path already listed leaves its old list first, so each path counts once and its latest
  // result decides where it goes.
  if (found != lists_.end()) {
    --counts_[found->second];
    lists_.erase(found);
  }
  // Result 2 takes the path out of every list and puts it in none; any result other than 1 counts
  // as failed.
  if (result == 2) return;
  const List list = removal ? (result == 1 ? kRemovedOk : kRemovedFailed) : (result == 1 ? kSyncedOk : kSyncedFailed);
  lists_.emplace(path, list);
  ++counts_[list];
}

// Used only for a list whose count is one. It returns the first matching path, or an empty string
// when none matches.
std::wstring BatchSummary::OnlyPathIn(List list) const {
  for (const auto& entry : lists_) {
    if (entry.second == list) return entry.first;
  }
  return std::wstring();
}

BatchSummary::Notice BatchSummary::Compose() const {
  const size_t f = counts_[kSyncedFailed];
  const size_t s = counts_[kSyncedOk];
  const size_t r = counts_[kRemovedOk];
  // Failures come first, then successes, then removals. Failed removals never appear in any
  // notice.
  if (f > 0 && s > 0) {
    return {Number(f) + L"个文件同步失败", Number(f) + L"个文件同步失败，其余" + Number(s) + L"个文件同步成功。"};
  }
  if (f > 0) return {Number(f) + L"个文件同步失败", Number(f) + L"个文件同步失败，请检查您的网络状况。"};
  if (s == 1) {
    const std::wstring name = FileNameOf(OnlyPathIn(kSyncedOk));
    return {L"\"" + name + L"\"同步成功", L"\"" + name + L"\"已成功同步到您的Lumo。"};
  }
  if (s > 1) return {Number(s) + L"个文件同步成功", Number(s) + L"个文件已成功同步到您的Lumo。"};
  if (r == 1) {
    const std::wstring name = FileNameOf(OnlyPathIn(kRemovedOk));
    return {L"\"" + name + L"\"已经移除", L"\"" + name + L"\"已从您的Lumo中移除。"};
  }
  if (r > 1) return {Number(r) + L"个文件已经移除", Number(r) + L"个文件已从您的Lumo中移除。"};
  return {L"Lumo", L"所有文件同步完成"};
}

void BatchSummary::Clear() {
  // A batch may be the first sync of every file in the folder: the table gives back its storage,
  // not only its paths, or it would keep room for that many paths for the rest of the login.
  std::unordered_map<std::wstring, List>().swap(lists_);
  for (size_t& count : counts_) count = 0;
}
