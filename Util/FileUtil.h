#pragma once

#include <windows.h>

#include <cstdint>

#include "Util/FilePath.h"

// Synchronous file-system helpers over FilePath through which the sync engine touches the local
// disk (it calls them on its file thread; any thread may). Each returns a success flag and
// never throws; on failure the Windows error is left for GetLastError. Paths of MAX_PATH (260)
// characters or more are refused by the shell-based helpers and by DeletePath before anything
// is touched.

// Shell operations (SHFileOperationW, silent, no confirmation, no error UI). '/' is accepted and
// passed on as '\\'. Success is judged by the result on disk where the shell's codes differ
// between systems: a delete succeeds when the item is gone afterwards.
bool FileCopyWithShell(const FilePath& from, const FilePath& to);
bool FileMoveWithShell(const FilePath& from, const FilePath& to);
bool FileDeleteWithShell(const FilePath& path);
// Copies a file or a folder; not recursive copies only the files directly inside.
bool CopyPath(const FilePath& from, const FilePath& to, bool recursive);

// Plain operations.
bool MoveFileSimple(const FilePath& from, const FilePath& to);
bool CopyFileSimple(const FilePath& from, const FilePath& to, bool fail_if_exists);
// Moves (replacing an existing file, across volumes too); a folder that cannot be moved in one
// step is copied and then deleted.
bool MovePath(const FilePath& from, const FilePath& to);
// Recursive copy, then recursive delete of the source (only after the copy succeeded); true
// only when both succeed.
bool CopyThenDelete(const FilePath& from, const FilePath& to);
// Deletes a file or a folder (with its contents when `recursive`). An item that is already gone
// counts as deleted.
bool DeletePath(const FilePath& path, bool recursive);
bool SDDeleteFile(const FilePath& path);  // DeletePath(path, true)
// Moves a file or a folder (with its contents) to the Recycle Bin, where the user can take it
// back: for deletes made on someone else's word. Where the volume has no Recycle Bin the system
// deletes it. An item that is already gone counts as done; a path of MAX_PATH characters or more
// is refused and stays.
bool RecyclePath(const FilePath& path);
// Asks the system to delete the file at the next restart.
bool SDDeleteFileAfterReboot(const FilePath& path);

bool PathExists(const FilePath& path);
bool DirectoryExists(const FilePath& path);
// True for an existing file that is not a folder, by its attributes (SuiteFolders.h's FileExists
// asks whether it opens): what a module or component is loaded from.
bool RegularFileExists(const FilePath& path);
// Creates the folder and every missing parent; an existing folder is success, an existing file
// of that name is failure.
bool CreateDirectoryTree(const FilePath& path);
bool GetFileSize64(const FilePath& path, uint64_t* size);
// FILETIMEs as 64-bit counts of 100 ns; works for folders too. Any out pointer may be null.
bool GetFileTimes(const FilePath& path, uint64_t* creation, uint64_t* last_access, uint64_t* last_write);
// True when the base name is "..".
bool IsDotDotName(const FilePath& path);
// True when both files can be read and have the same length and bytes.
bool ContentsEqual(const FilePath& a, const FilePath& b);

// Results of MoveFolder.
enum MoveFolderResult {
  kMoveFolderShellFailed = 1,
  kMoveFolderRefused = 4,  // the destination lies inside (or is) the source, or no source
  kMoveFolderMoved = 5,
};
// Moves the folder `source` to `destination`: a shell move on the same drive; across drives a
// shell copy, then a shell delete of the source once the copy succeeded.
int MoveFolder(const FilePath& destination, const FilePath& source);

// Sets `is_usb` when the volume of drive `letter` sits on a USB bus. False when the letter is
// not a drive letter or the volume cannot be opened or queried.
bool IsUsbDrive(wchar_t letter, bool* is_usb);
// True only when the volume of drive `letter` answered that it is not on a USB bus: a volume
// whose bus cannot be asked may be a USB one, and is no place for the sync folder.
bool IsDriveKnownOffUsb(wchar_t letter);

// The volume query behind IsUsbDrive: the storage bus type of a drive letter's volume (7 is
// USB). Tests replace it; null restores the system query. Not thread-safe: set it before use.
using StorageBusTypeQuery = bool (*)(wchar_t letter, int* bus_type);
void SetStorageBusTypeQueryForTesting(StorageBusTypeQuery query);
