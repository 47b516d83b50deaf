/*
 * Clears the place a task is about to write. MakeRoomAt returns 1 when the target is absent or is
 * the entry's own path. It returns 0 when a recorded entry must be kept or the rename fails.
 * Otherwise it renames whatever is at the target to a conflict name and returns 1. A test hook can
 * run just before that rename.
 */
#include "VOReduRozo/tasks/CSyncTask.h"

#include "Util/CoreLog.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/StringUtil.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/engine/ServerIds.h"
#include "VOReduRozo/filetask/StillAsSynced.h"

namespace {

CSyncTask::BeforeReplaceHook g_before_replace = nullptr;

}  // namespace

void CSyncTask::SetBeforeReplaceHookForTesting(BeforeReplaceHook hook) { g_before_replace = hook; }

int CSyncTask::MakeRoomAt(IFileInfo& files, const std::wstring& target, RoomPolicy policy, uint32_t own_id,
                          const std::wstring& own_path, std::wstring* replaced_copy) {
  if (replaced_copy) replaced_copy->clear();
  if (!PathExists(FilePath(target))) return 1;
  // When the target is the entry's own path (ignoring case), the entry already lives there and
  // nothing is moved.
  if (!own_path.empty() && EqualsIgnoreCase(target, own_path) == 0) return 1;
  FileRecord holder;
  const bool recorded = files.GetFileRecordByPath(target, holder) != FALSE;
  if (recorded && policy == RoomPolicy::kKeepRecordedEntries) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld the place is held by another synced entry: %s",
               static_cast<long>(id_), target.c_str());
    return 0;
  }
  // The holder counts as own only when its record carries this server id and this very path,
  // ignoring case.
  const bool own = recorded && ServerId(holder.ucID) == own_id && EqualsIgnoreCase(holder.strLocalPath, target) == 0;
  if (g_before_replace) g_before_replace(target);
  // Checked only once it is aside: a look at the place followed by a replace of it would take
  // a save made in between.
  std::wstring aside;
  if (!RenameToConflictName(target, 0, &aside)) return 0;
  // A copy is reported only for the entry's own file that is still as last synced. A file edited
  // locally stays aside under its conflict name, and replaced_copy stays empty.
  if (own && replaced_copy && FileStillAsSynced(holder, aside)) *replaced_copy = aside;
  return 1;
}
