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

void Erase(std::vector<std::wstring>& list, const std::wstring& path) {
  list.erase(std::remove(list.begin(), list.end(), path), list.end());
}

}  // namespace

std::wstring TransferSpeedText(uint64_t speed) {
  const double value = static_cast<double>(speed);
  if (speed < 1024ull) return FormatDouble(L"%.0fB/s", value);
  if (speed < 1048576ull) return FormatDouble(L"%.1fKB/s", value / 1024.0);
  if (speed < 1073741824ull) return FormatDouble(L"%.1fMB/s", value / 1048576.0);
  return FormatDouble(L"%.1fGB/s", value / 1073741824.0);
}

std::wstring TransferRemainingText(uint64_t size, uint64_t done, uint64_t speed) {
  const std::wstring speed_text = TransferSpeedText(speed);
  if (speed == 0 || done >= size) return speed_text;
  uint64_t seconds = (size - done) / speed;
  if (seconds == 0) seconds = 1;
  const uint64_t hours = seconds / 3600;
  const uint64_t minutes = (seconds % 3600) / 60;
  const uint64_t rest = seconds % 60;
  if (hours >= 24) return speed_text + L"，剩余时间大于一天";
  if (hours > 0) return speed_text + L"，剩余时间" + Number(hours) + L"小时" + Number(minutes) + L"分" + Number(rest) + L"秒";
  if (minutes > 0) return speed_text + L"，剩余时间" + Number(minutes) + L"分" + Number(rest) + L"秒";
  return speed_text + L"，剩余时间" + Number(rest) + L"秒";
}

std::wstring SyncingCountText(size_t in_progress) {
  return L"正在同步" + Number(std::max<size_t>(in_progress, 1)) + L"个文件";
}

void BatchSummary::Forget(const std::wstring& path) {
  Erase(syncedOk_, path);
  Erase(syncedFailed_, path);
  Erase(removedOk_, path);
  Erase(removedFailed_, path);
}

void BatchSummary::Record(const std::wstring& path, bool removal, uint32_t result, uint32_t value) {
  // A change list finishes without a path: it is no file of the user's.
  if (path.empty()) return;
  if (result == 1 && value == 2) return;
  Forget(path);
  if (result == 2) return;
  if (removal) {
    (result == 1 ? removedOk_ : removedFailed_).push_back(path);
  } else {
    (result == 1 ? syncedOk_ : syncedFailed_).push_back(path);
  }
}

BatchSummary::Notice BatchSummary::Compose() const {
  const size_t f = syncedFailed_.size();
  const size_t s = syncedOk_.size();
  const size_t r = removedOk_.size();
  if (f > 0 && s > 0) {
    return {Number(f) + L"个文件同步失败", Number(f) + L"个文件同步失败，其余" + Number(s) + L"个文件同步成功。"};
  }
  if (f > 0) return {Number(f) + L"个文件同步失败", Number(f) + L"个文件同步失败，请检查您的网络状况。"};
  if (s == 1) {
    const std::wstring name = FileNameOf(syncedOk_.front());
    return {L"\"" + name + L"\"同步成功", L"\"" + name + L"\"已成功同步到您的Lumo。"};
  }
  if (s > 1) return {Number(s) + L"个文件同步成功", Number(s) + L"个文件已成功同步到您的Lumo。"};
  if (r == 1) {
    const std::wstring name = FileNameOf(removedOk_.front());
    return {L"\"" + name + L"\"已经移除", L"\"" + name + L"\"已从您的Lumo中移除。"};
  }
  if (r > 1) return {Number(r) + L"个文件已经移除", Number(r) + L"个文件已从您的Lumo中移除。"};
  return {L"Lumo", L"所有文件同步完成"};
}

void BatchSummary::Clear() {
  // A batch may be the first sync of every file in the folder: the lists give back their storage,
  // not only their paths, or each would keep room for that many paths for the rest of the login.
  for (std::vector<std::wstring>* list : {&syncedOk_, &syncedFailed_, &removedOk_, &removedFailed_}) {
    std::vector<std::wstring>().swap(*list);
  }
}
