#include "VOReduRozo/tasks/CSyncTask.h"

#include "Util/CoreLog.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/StringUtil.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/engine/ServerIds.h"
#include "VOReduRozo/filetask/StillAsSynced.h"

int CSyncTask::MakeRoomAt(IFileInfo& files, const std::wstring& target, RoomPolicy policy, uint32_t own_id,
                          const std::wstring& own_path) {
  if (!PathExists(FilePath(target))) return 1;
  if (!own_path.empty() && EqualsIgnoreCase(target, own_path) == 0) return 1;
  FileRecord holder;
  if (files.GetFileRecordByPath(target, holder)) {
    if (policy == RoomPolicy::kKeepRecordedEntries) {
      LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld the place is held by another synced entry: %s",
                 static_cast<long>(id_), target.c_str());
      return 0;
    }
    if (ServerId(holder.ucID) == own_id && EqualsIgnoreCase(holder.strLocalPath, target) == 0 &&
        FileStillAsSynced(holder, target)) {
      return 1;  // our own unchanged copy: replaced by the new content
    }
  }
  return RenameToConflictName(target, 0);
}
