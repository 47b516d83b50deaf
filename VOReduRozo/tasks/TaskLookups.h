#pragma once

#include <cstdint>
#include <string>

struct FileRecord;
class IFileInfo;

// Lookups that the file and folder tasks make before a request, each logging its failure with the
// task's id the way the tasks' log lines read. LUMO_FILE_THREAD.

// The record of the folder that holds `path`. Logs "GetFileRecordByPath failed!" when there is none.
bool FolderRecordOf(IFileInfo& files, const std::wstring& path, FileRecord* folder, long task_id);

// The creation and last-write times of a file or folder. Logs "GetFileTime failed!" when they
// cannot be read.
bool ReadTimes(const std::wstring& path, uint64_t* creation, uint64_t* write, long task_id);

// For an event whose path is gone. When the folder that held it is gone too, the event may name
// the entry under a place its folder has left since (the folder renamed or moved after the event
// was taken), and the entry may be there under the folder's new place: the task manager is asked
// to look the sync folder over again (logged), so the entry is not lost with the event.
void LookAgainWhenFolderGone(const std::wstring& path, long task_id);

// Server names that differ only in letter case land on one local path. When the record of
// another server entry already holds `target`, the entry that comes later lives under the first
// conflict name of `target` that neither a file nor a record takes. False when none of the first
// kLastTwinCandidate is free.
constexpr unsigned kLastTwinCandidate = 65534;
bool FreeTwinPath(IFileInfo& files, const std::wstring& target, std::wstring* free_path);

// Whether `holder`, the record at the place where the server entry `entry_id` named `name`
// belongs, is that entry's twin: another server entry whose name differs (in letter case only,
// since both land on one path). A holder with the very same name is a record the server has
// moved or deleted meanwhile, whose own change has not been applied here yet.
bool IsTwinRecord(const FileRecord& holder, uint32_t entry_id, const std::wstring& name);
