#pragma once

#include <string>

// What the directory watcher reports, on its own thread, one call per change it read. Paths are
// full paths (the watched folder joined with the name the system reported).
class IFileChangeListener {
 public:
  virtual void OnFileAdded(std::wstring path) = 0;
  virtual void OnFileRemoved(std::wstring path) = 0;
  virtual void OnFileModified(std::wstring path) = 0;
  virtual void OnFileRenamed(std::wstring old_path, std::wstring new_path) = 0;
  // The system could not say what changed (its buffer overflowed, or the watch failed): some
  // changes are lost and the folder has to be compared with what is known.
  virtual void OnChangesLost() = 0;
  // The watch gave up (its reads kept failing: the folder went away, or cannot be read): nothing
  // more is reported until it is started again.
  virtual void OnWatchEnded() = 0;

 protected:
  virtual ~IFileChangeListener() = default;
};
