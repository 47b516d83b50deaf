#pragma once

#include <cstdint>
#include <string>

#include "VOReduRozo/DBHelper/IFileInfo.h"

// The one rule by which the engine takes a file for still as it was synced: it is a file, and its
// size and last-write time both equal what its record holds. Any difference is a change: a later
// time (an edit), an earlier one (an older copy put back: restored from a backup, copied with its
// times kept), or another size under the same time. Every "still as synced" check uses it:
// offline detection, the local roads' record-in-place check, the download road's look at the
// local copy, the folder task's checks of synced content. Any thread.

// Pure: `size` and `last_write` (FILETIME as a 64-bit count of 100 ns) of a file seen on disk.
bool LooksAsSynced(const FileRecord& record, uint64_t size, uint64_t last_write);

// The entry at `path` now. False when it cannot be looked at, or is a directory.
bool FileStillAsSynced(const FileRecord& record, const std::wstring& path);
