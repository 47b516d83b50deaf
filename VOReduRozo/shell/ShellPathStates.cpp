#include "VOReduRozo/shell/ShellPathStates.h"

#include <windows.h>

#include <algorithm>

#include "Util/StringUtil.h"

bool PathStateForReport(uint32_t status, uint32_t result, shell_link::ShellPathState* state) {
  if (status == 1) {
    *state = shell_link::kPathStateSynchronising;
    return true;
  }
  if (status == 3) {
    *state = result == 1 ? shell_link::kPathStateNormal : shell_link::kPathStateFailed;
    return true;
  }
  return false;
}

shell_link::ShellPathRecord MakeShellPathRecord(int32_t value, const std::wstring& path) {
  shell_link::ShellPathRecord record = {};
  record.value = value;
  const size_t count = std::min(path.size(), shell_link::kShellRecordPathChars - 1);
  std::copy(path.begin(), path.begin() + count, record.path);
  record.path[count] = L'\0';
  return record;
}

void ShellPathStates::Set(const std::wstring& path, shell_link::ShellPathState state) {
  auto found = entries_.find(path);
  if (found == entries_.end()) {
    entries_.emplace(path, state);
    return;
  }
  found->second = state;
  if (found->first != path) {
    // The same entry under the letter case reported now.
    auto node = entries_.extract(found);
    node.key() = path;
    entries_.insert(std::move(node));
  }
}
