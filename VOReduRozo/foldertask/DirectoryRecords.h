#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "VOReduRozo/DBHelper/IFileInfo.h"

// Record work of the folder task on whole directory trees. "Beneath a folder" is the folder's own
// subtree only (the record store's range query), never a sibling whose name merely starts the
// same. Called on LUMO_FILE_THREAD; each groups its writes in one transaction.

// The folder's place on the server as the rows of its children keep it in ParentPath.
std::wstring ServerPathOf(const FileRecord& folder);

// After the folder `old_folder` went to `new_local` (its server path now `new_server`): every row
// beneath it gets the leading old folder of its LocalPath and of its ParentPath replaced, the
// rest of each path kept as it is. The folder's own row is left to the caller. FALSE when a row
// could not be written.
BOOL RewriteRecordsBeneath(IFileInfo& files, const FileRecord& old_folder, const std::wstring& new_local,
                           const std::wstring& new_server);

// The folder of `row` now stands at `new_local`, named `name` in the server folder `parent`: its
// own row (place, server name, parent) and every row beneath it follow, in one transaction; the
// columns in `also_written` of `row` are written with its own. `row` holds the new values after.
// FALSE when a row could not be written (then none was).
BOOL MoveFolderRecords(IFileInfo& files, FileRecord& row, const FileRecord& parent, const std::wstring& name,
                       const std::wstring& new_local, uint32_t also_written = 0);

// Deletes the folder's row and every row beneath it. FALSE when a delete failed.
BOOL DeleteRecordsOfTree(IFileInfo& files, const FileRecord& folder);

// True when the file at `path` is not what its record says was synced: it exists and its
// last-write time or size differ from the record's.
bool ChangedSinceRecord(const FileRecord& record, const std::wstring& path);
