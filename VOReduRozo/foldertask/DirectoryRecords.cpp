/*
 * Keeps the record store in step with a folder tree that moved or was deleted, and compares a file
 * on disk with its record. MoveFolderRecords rewrites the rows beneath through
 * RewriteRecordsBeneath, then the folder's own row. ServerPathOf gives the server path that both
 * write. Each function groups its writes in a RecordTransaction and returns before Commit when any
 * write fails.
 */
#include "VOReduRozo/foldertask/DirectoryRecords.h"

#include <cstring>
#include <list>

#include "Util/FilePath.h"
#include "Util/StringUtil.h"
#include "VOReduRozo/tasks/RecordTransaction.h"
#include "VOReduRozo/filetask/StillAsSynced.h"

std::wstring ServerPathOf(const FileRecord& folder) {
  return FilePath(folder.strParentPath).Append(folder.strServerName).value();
}

BOOL RewriteRecordsBeneath(IFileInfo& files, const FileRecord& old_folder, const std::wstring& new_local,
                           const std::wstring& new_server) {
  std::list<FileRecord> rows;
  // A failed query returns TRUE: nothing beneath is rewritten, and the caller still writes the
  // folder's own row.
  if (!files.GetFileRecordsByDirPath(old_folder.strLocalPath, rows)) return TRUE;  // not even the folder's own
  const FilePath old_local(old_folder.strLocalPath);
  const FilePath old_server(ServerPathOf(old_folder));
  RecordTransaction transaction;
  for (FileRecord& row : rows) {
    // The range query includes the folder's own row; this case-insensitive path match skips it.
    if (EqualsIgnoreCase(row.strLocalPath, old_folder.strLocalPath) == 0) continue;
    // Only the leading folder changes. For example, C:\S\Old\x\y.txt becomes C:\S\New\x\y.txt. The
    // ParentPath prefix comes from the server path taken before any row changed.
    row.strLocalPath = FilePath(row.strLocalPath).ReplaceComponent(old_local, FilePath(new_local)).value();
    row.strParentPath = FilePath(row.strParentPath).ReplaceComponent(old_server, FilePath(new_server)).value();
    if (!files.SetFileRecordAsGiven(row, kFileLocalPath | kFileParentPath)) return FALSE;
  }
  transaction.Commit();
  return TRUE;
}

BOOL MoveFolderRecords(IFileInfo& files, FileRecord& row, const FileRecord& parent, const std::wstring& name,
                       const std::wstring& new_local, uint32_t also_written) {
  const std::wstring new_server_parent = ServerPathOf(parent);
  RecordTransaction transaction;
  // Children are written first. If they fail, the function returns before `row` is changed or its
  // columns are written.
  if (!RewriteRecordsBeneath(files, row, new_local, FilePath(new_server_parent).Append(name).value())) return FALSE;
  row.strLocalPath = new_local;
  row.strParentPath = new_server_parent;
  row.strServerName = name;
  std::memcpy(row.ucParentID, parent.ucID, kRecordIdSize);
  // The mask limits which columns of `row` are stored, so callers add kFileVersion or local times
  // through also_written.
  const uint32_t columns = kFileLocalPath | kFileParentPath | kFileServerName | kFileParentID | also_written;
  if (!files.SetFileRecordAsGiven(row, columns)) return FALSE;
  transaction.Commit();
  return TRUE;
}

BOOL DeleteRecordsOfTree(IFileInfo& files, const FileRecord& folder) {
  std::list<FileRecord> rows;
  // The query's result is ignored: on failure rows stays empty, and only the folder and the
  // children set under its id are deleted.
  files.GetFileRecordsByDirPath(folder.strLocalPath, rows);
  RecordTransaction transaction;
  for (const FileRecord& row : rows) {
    // A subfolder's children are deleted by its parent id before its own row.
    if (row.bDir && !files.DelFileRecordSetByPID(row.ucID)) return FALSE;
    if (!files.DelFileRecord(row.ucID)) return FALSE;
  }
  if (!files.DelFileRecordSetByPID(folder.ucID) || !files.DelFileRecord(folder.ucID)) return FALSE;
  transaction.Commit();
  return TRUE;
}

bool ChangedSinceRecord(const FileRecord& record, const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A missing file, or one whose attributes cannot be read, counts as unchanged.
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  // The two 32-bit halves form one 64-bit value, as LooksAsSynced takes them.
  const uint64_t write = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  const uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // A directory counts as changed only when its record is a file's.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return !record.bDir;
  return !LooksAsSynced(record, size, write);
}
