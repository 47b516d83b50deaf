#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One change in the sync folder as the file change listener collects it between two merge
// passes, and the merge pass itself: pure work over a batch, so it reads and tests on its own.

enum FileChangeType : uint32_t {
  kFileChangeAdded = 0,
  kFileChangeModified = 1,
  kFileChangeRemoved = 2,
  kFileChangeRenamed = 3,
  kFileChangeMoved = 4,
};

struct FileChangeRecord {
  uint32_t type = kFileChangeAdded;
  std::wstring path;        // for a rename or move the old path
  std::wstring secondPath;  // the new path of a rename or move; else empty
};

// Every file and folder below `path`, at any depth, each folder before what it holds; empty when
// `path` is not a directory.
using ListEntriesUnder = std::function<std::vector<std::wstring>(const std::wstring& path)>;
// Whether `path` is a directory now.
using IsDirectoryNow = std::function<bool(const std::wstring& path)>;

// Merges one batch (in arrival order) into the changes worth a task, in the same order. Paths
// compare ignoring case, as Windows names do.
//  - An add or modification of a path that already has an add or modification in the batch is
//    dropped: creating a file and writing it is one add.
//  - An add of a path removed earlier in the batch is a modification (an editor's save), and the
//    removal goes; it is then dropped like any other second add or modification.
//  - An add of a different path with the same last name as a removal earlier in the batch is a
//    move from the removed path (the earliest such removal); the removal goes.
//  - A move to a path removed earlier in the batch is a removal of its old path and an add of the
//    new one (so the add is a modification).
//  - An accepted add of a directory is followed by an add of every file and folder below it, each
//    folder before what it holds: a folder moved into the sync folder reports only itself, and a
//    folder below it that holds no file (or only folders) is sent by nothing else.
//  - A file whose path is taken again in the batch after it was renamed away or removed, by an
//    add or by a rename onto it, was replaced (an editor's or office program's safe save: the
//    new content written to a temporary file, the original renamed to a backup name, the
//    temporary file renamed to the original name, the backup deleted or kept). It is a
//    modification of the path, so the server keeps the file (its id and history) and takes the
//    new content. The rename away becomes an add of the backup, which a removal of the backup
//    later in the batch cancels; the temporary file's add goes (its content is the path's now),
//    and a temporary file from an earlier batch, which may have gone up, is removed. Folders
//    (`is_directory`; none when not given) are never taken for replaced.
// Logs each dropped or paired change.
std::vector<FileChangeRecord> MergeFileChanges(const std::vector<FileChangeRecord>& batch,
                                               const ListEntriesUnder& list_entries,
                                               const IsDirectoryNow& is_directory = IsDirectoryNow());

// The real file system's ListEntriesUnder.
std::vector<std::wstring> ListEntriesOnDisk(const std::wstring& path);
