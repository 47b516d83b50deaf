/*
 * Lookups that file and folder tasks make before a request. Each returns whether it succeeded and
 * logs a failure with the task's id. LookAgainWhenFolderGone asks the task manager for a new look
 * over the sync folder, and the twin helpers choose a path for server names that collide only in
 * letter case.
 */
#include "VOReduRozo/tasks/TaskLookups.h"

#include "Util/CoreLog.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "VOReduRozo/tasks/CSyncTask.h"
#include "VOReduRozo/tasks/CTaskMgrProxy.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/engine/ServerIds.h"

bool FolderRecordOf(IFileInfo& files, const std::wstring& path, FileRecord* folder, long task_id) {
  // The folder is the path's parent, so for the path a\b.txt the record of a is looked up.
  const std::wstring folder_path = FilePath(path).DirName().value();
  if (files.GetFileRecordByPath(folder_path, *folder)) return true;
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld GetFileRecordByPath failed! Path=%s\n", task_id,
             folder_path.c_str());
  return false;
}

bool ReadTimes(const std::wstring& path, uint64_t* creation, uint64_t* write, long task_id) {
  // The access time is read only because GetFileTimes fills all three times; it is then dropped.
  uint64_t access = 0;
  if (GetFileTimes(FilePath(path), creation, &access, write)) return true;
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"TaskID %ld GetFileTime failed! Path=%s\n", task_id, path.c_str());
  return false;
}

void LookAgainWhenFolderGone(const std::wstring& path, long task_id) {
  const FilePath folder = FilePath(path).DirName();
  // If the folder still exists, only the entry itself is gone, and nothing more is asked.
  if (DirectoryExists(folder)) return;
  LogPrintfW(__FILE__, core_log::kLogModuleLumo,
             L"TaskID %ld the folder of %s is gone too: the sync folder is looked over again", task_id, path.c_str());
  CTaskMgrProxy::GetInstance()->LookAgainForLocalChangesAsync();
}

bool FreeTwinPath(IFileInfo& files, const std::wstring& target, std::wstring* free_path) {
  // Candidates run from conflict number 1 upward, and the first one that has neither a file on
  // disk nor a record wins. So number 1 is used whenever it is free, even when number 2 is taken.
  for (unsigned n = 1; n <= kLastTwinCandidate; ++n) {
    const std::wstring candidate = CSyncTask::ConflictName(target, n);
    FileRecord holder;
    if (!PathExists(FilePath(candidate)) && !files.GetFileRecordByPath(candidate, holder)) {
      *free_path = candidate;
      return true;
    }
  }
  return false;
}

bool IsTwinRecord(const FileRecord& holder, uint32_t entry_id, const std::wstring& name) {
  // Both must differ. A holder with the same server id is the entry itself, and one with the same
  // name is treated as a pending move or delete.
  return ServerId(holder.ucID) != entry_id && holder.strServerName != name;
}
