#include "shellext/ShellLinkRecords.h"

#include <cstring>
#include <cwchar>

#include "Util/FilePath.h"

namespace shellext {

RecordCheck ReadShellLinkRecord(const COPYDATASTRUCT& data, ShellLinkRecord* record) {
  using namespace shell_link;
  switch (data.dwData) {
    case kCopyDataPause:
    case kCopyDataContinue:
      // Exactly the 4-byte number: the program's tray-agent requests use the same kind numbers
      // with no data, and are no record.
      if (data.lpData == nullptr || data.cbData != sizeof(ShellNumberRecord)) return RecordCheck::kWrongSize;
      record->kind = uint32_t(data.dwData);
      return RecordCheck::kAccepted;
    case kCopyDataPathState:
    case kCopyDataSyncRoot:
      break;
    default:
      return RecordCheck::kUnknownKind;
  }
  if (data.lpData == nullptr || data.cbData != sizeof(ShellPathRecord)) return RecordCheck::kWrongSize;
  ShellPathRecord copy;
  std::memcpy(&copy, data.lpData, sizeof copy);  // the sender's buffer need not be aligned
  const size_t length = wcsnlen(copy.path, kShellRecordPathChars);
  if (length == kShellRecordPathChars) return RecordCheck::kUnterminated;
  record->kind = uint32_t(data.dwData);
  record->value = copy.value;
  record->path.assign(copy.path, length);
  return RecordCheck::kAccepted;
}

bool IsAcceptableSyncRoot(const std::wstring& path) {
  if (path.size() < 3 || !IsDriveLetterPath(path) || !FilePath::IsSeparator(path[2])) return false;
  const wchar_t drive[] = {path[0], L':', L'\\', L'\0'};
  return GetDriveTypeW(drive) == DRIVE_FIXED;
}

}  // namespace shellext
