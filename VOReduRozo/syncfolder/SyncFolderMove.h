#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Moving the sync folder to a new place (the user's choice in the settings) while nothing syncs.
// The old folder loses nothing until the new place holds all of it: a rename when the volume
// allows one; otherwise a copy of the whole tree, checked entry by entry, and only then the old
// tree deleted. What cannot be deleted (a file another program holds open) stays in the old
// folder and is named in the outcome; the move still counts, since the new place is whole. A
// copy that fails is taken away again and the old folder is left exactly as it was.
//
// The engine's cache folder is not carried along (its partial downloads are the engine's own;
// it is made again at the new place) but goes with the old tree.
//
// File-system work only; the caller (the engine's thread 1) has stopped the watch and every task.
enum class SyncFolderMoveResult {
  kNotMoved,             // the old folder is as it was; the new place is not there
  kMoved,                // the new place holds the folder; the old one is gone
  kMovedWithLeftovers,   // the new place holds the folder; `leftovers` stayed in the old one
};

struct SyncFolderMoveOutcome {
  SyncFolderMoveResult result = SyncFolderMoveResult::kNotMoved;
  DWORD error = 0;                      // the first failure's system error
  std::vector<std::wstring> leftovers;  // full paths of the files left in the old folder
};

// Moves `from` to `to`, which must not exist yet (its parent is made when missing).
SyncFolderMoveOutcome MoveSyncFolder(const std::wstring& from, const std::wstring& to);
