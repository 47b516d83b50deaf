#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Util/FolderListing.h"

class IFileInfo;

// Offline change detection: what changed in the sync folder while nothing watched it (the program
// was not running, or the watcher lost events). Walks the folder breadth first from the root,
// compares what is on disk with the account's file records and reports each difference as the
// watcher would have: a file not as its record says it was synced (StillAsSynced.h: another size or
// last-write time, earlier as well as later) is modified, an entry without a record
// is added (a folder once, then walked, so its files are added too), a record whose entry is gone
// from a folder that was listed is removed. A removed record and an added entry that are one
// entry renamed or moved (a file of the record's size and time; a folder holding at least half of
// what the record's folder held, unchanged, or both empty in one folder) are reported as that
// rename or move, in the add's place, and nothing else beneath a moved folder is reported: the
// move's task looks at what differs there once the records followed. Sent as a removal and an add,
// the server's folder would be deleted with whatever another client put in it meanwhile. The
// cache folder and everything in it is never looked at. A folder that cannot be listed (missing,
// access denied, any error) reports nothing for what is beneath it: an unreadable folder never
// turns into deletions.
//
// Runs on the calling thread (thread 2 for the task manager's comparisons, thread 1 for the
// engine's own at the start, the watcher's dispatch thread after an overflow); it only reads the
// record store and hands events on.

// Where the differences go.
class OfflineChangeSink {
 public:
  virtual void OnFileModified(const std::wstring& path) = 0;
  virtual void OnFileAdded(const std::wstring& path) = 0;
  virtual void OnDirAdded(const std::wstring& path) = 0;
  virtual void OnPathRemoved(const std::wstring& path) = 0;
  // The entry recorded at `old_path` is now at `new_path` (renamed when both are in one folder).
  virtual void OnPathMoved(const std::wstring& old_path, const std::wstring& new_path, bool folder) = 0;

 protected:
  virtual ~OfflineChangeSink() = default;
};

// How a folder is listed: ListFolder, unless a test stands in for the file system's failures.
using FolderLister = std::function<bool(const std::wstring& folder, std::vector<FolderEntry>* entries)>;

// The walk over `root` against `files`, skipping `cache`.
void DetectOfflineChanges(IFileInfo& files, const std::wstring& root, const std::wstring& cache,
                          OfflineChangeSink& sink, const FolderLister& lister = &ListFolder);

// The engine's entry point: the signed-in account's records, the differences to the task
// manager through CTaskMgrProxy; while the watch runs, through its listener, after the watch's
// own reports of the same moment (FileChangeListener::HandOverFoundChanges). Does nothing when no
// account's records are open.
void RunOfflineChangeDetection(const std::wstring& root, const std::wstring& cache);
