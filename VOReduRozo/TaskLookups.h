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
