#pragma once

#include <cstddef>
#include <string>

#include "VOReduRozo/watching/OfflineChangeDetect.h"

class IFileInfo;

// Whether the sync folder still holds what the records say was synced into it, looked at before
// a comparison that follows a time when nothing watched the folder (the start of syncing, the
// watch started again after the folder was gone). Such a comparison reports every recorded entry
// it does not find as deleted here, and the server then deletes it: a folder that is missing (a
// drive not mounted yet, a folder deleted while the program was closed), or that was made again
// empty by a script or another program, would delete the account's files on the server. Such a
// folder is not compared: the user is asked first.
//
// The rule: the folder is lost when the records hold at least one entry below it and
//  - the folder cannot be listed (missing, or unreadable), or
//  - none of the recorded entries is there any more, or
//  - at least kLostFolderMinGone entries and more than kLostFolderPercent per cent of the
//    recorded entries are gone at once.
// An entry counts as gone when its folder lists without it, or its folder is gone (so a folder
// deleted offline counts with everything that was in it). The cache folder is left out.
//
// Pure reads of the record store and the disk; any thread.

constexpr size_t kLostFolderMinGone = 20;
constexpr size_t kLostFolderPercent = 50;

enum class SyncFolderState {
  kIntact,   // compare as usual
  kMissing,  // the folder cannot be listed
  kEmptied,  // none, or too large a share, of what was synced is there
};

struct SyncFolderLook {
  SyncFolderState state = SyncFolderState::kIntact;
  size_t recorded = 0;  // records below the folder (its own row and the cache folder left out)
  size_t gone = 0;      // of them, not found on disk
};

SyncFolderLook LookAtSyncFolder(IFileInfo& files, const std::wstring& root, const std::wstring& cache,
                                const FolderLister& lister = &ListFolder);

// The log's and the runner's name of a state.
const wchar_t* SyncFolderStateText(SyncFolderState state);
