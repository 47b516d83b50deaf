#pragma once

#include <windows.h>

#include <deque>

#include "Util/FilePath.h"
#include "Util/ScopedWinHandle.h"

// Lists the entries under a folder, breadth first: all of one folder, then (when recursive) the
// folders found in it, in the order found. Owned and used by one thread. Hidden and system
// entries are listed like any other; callers skip what they do not want.
class FileEnumerator {
 public:
  enum Types {
    kFiles = 1,
    kDirectories = 2,
    kIncludeDotDot = 4,  // also list ".." ("." never is)
  };

  FileEnumerator(const FilePath& root, bool recursive, int types);
  FileEnumerator(const FileEnumerator&) = delete;
  FileEnumerator& operator=(const FileEnumerator&) = delete;

  // The full path of the next entry, or an empty path when there are no more.
  FilePath Next();

 private:
  bool recursive_;
  int types_;
  std::deque<FilePath> pending_;  // folders still to list
  FilePath current_;              // the folder being listed
  ScopedFindHandle find_;
  bool has_current_ = false;
};
