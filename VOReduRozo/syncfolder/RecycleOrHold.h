#pragma once

#include <string>
#include <vector>

#include "Util/FilePath.h"

// A file deleted here on someone else's word (the server's listing) goes where the user can take
// it back. The shell's delete with "allow undo" deletes for good, without a word, a file too large
// for the Recycle Bin or on a volume without one, and only the path's absence can be seen
// afterwards. So a second name of the file (a hard link) is made in a holding folder of the
// engine's first; when the shell's delete took away the file's last other name instead of moving
// it into the bin (the file's link count fell), that name is the file, kept. Where no link can be
// made (a volume without links mostly has no bin either), the file moves into the holding folder.
//
// Pure file work; the caller's thread (LUMO_FILE_THREAD in the engine). The recycle call can be
// replaced before use for tests.

// The folder beside the sync folder, on its volume and outside it, where such files are kept.
inline constexpr wchar_t kHoldingFolderName[] = L"Lumo保留的文件";

// The holding folders to try, in order: kHoldingFolderName beside `sync_root` (in its parent
// folder; none for a drive's root), then the same name in the user's own local data folder
// (private to the user, whatever volume it is on). Made when first used.
std::vector<std::wstring> HoldingFoldersFor(const std::wstring& sync_root);

enum class PutAway {
  kNothingThere,   // the path was already gone
  kRecycleBin,     // the Recycle Bin holds it
  kHoldingFolder,  // kept at `held`: the bin would not hold it (or it could not be confirmed)
  kStayed,         // nothing changed: the file is still in place (the delete was refused)
};

struct PutAwayResult {
  PutAway where = PutAway::kStayed;
  std::wstring held;  // the kept file's path, for kHoldingFolder
};

// Puts the file `path` into the Recycle Bin, or into the first of `holding_folders` that takes it
// (under its own name, or "name (n).ext" when that is taken). Folders are not handled here.
PutAwayResult RecycleOrHold(const std::wstring& path, const std::vector<std::wstring>& holding_folders);

// The shell's delete into the Recycle Bin (RecyclePath). Tests put a bin that refuses or deletes
// for good in its place; null restores the shell's. Not thread-safe: set it before use.
using RecycleCall = bool (*)(const FilePath& path);
void SetRecycleCallForTesting(RecycleCall call);
