#pragma once

#include <windows.h>

#include <string>

// How the download road puts a checked content at its place in the sync folder. The content is
// first brought into the sync folder's own cache folder (copied there when it came down
// elsewhere, as the engine's own download cache on another volume), so the last step is one
// rename on the sync folder's volume: the user's name never shows half a file. Whatever stands at
// the place first moves aside under a conflict name in one rename and is looked at there, where
// no program saves to it any more: the entry's own copy, still as synced, is deleted once the new
// content is in place; anything else stays as the conflict copy. The new content never replaces
// a file: a save that lands at the place meanwhile moves aside too.
//
// LUMO_FILE_THREAD (the file task's body).

// Every move of the placement (MoveFileExW). A test's mover can make the volumes Wine hides, or
// land a save at the place; not thread-safe: set it before the road runs, null restores the system's.
using PlacementMoveCall = BOOL(WINAPI*)(LPCWSTR from, LPCWSTR to, DWORD flags);
void SetPlacementMoverForTesting(PlacementMoveCall mover);

