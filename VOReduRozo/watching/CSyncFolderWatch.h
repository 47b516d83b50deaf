#pragma once

#include <memory>
#include <string>

#include "VOReduRozo/watching/CDirectoryWatcher.h"
#include "VOReduRozo/watching/FileChangeListener.h"
#include "VOReduRozo/watching/OfflineChangeDetect.h"

// The engine's watch on the signed-in account's sync folder: the directory watcher with the file
// change listener as its sink. Started after sign-in and on a new sync folder, stopped at
// sign-out and before the folder moves. Owner's thread only (the engine's thread 1).
class CSyncFolderWatch {
 public:
  CSyncFolderWatch() = default;
  ~CSyncFolderWatch();  // stops
  CSyncFolderWatch(const CSyncFolderWatch&) = delete;
  CSyncFolderWatch& operator=(const CSyncFolderWatch&) = delete;

  // Kept for the next InitWatcher; offline detection is RunOfflineChangeDetection unless set.
  void SetOfflineDetection(FileChangeListener::OfflineDetection detection) { detection_ = std::move(detection); }
  void SetPoster(FileChangeListener::DiskEventPoster poster) { poster_ = std::move(poster); }
  // Kept for the next InitWatcher: see FileChangeListener::FolderTrouble.
  void SetFolderTrouble(FileChangeListener::FolderTrouble trouble) { trouble_ = std::move(trouble); }

  // Watches `root` (a running watch is stopped first); `cache` is the folder whose changes are
  // the engine's own. False when the folder cannot be watched; nothing runs then.
  bool InitWatcher(const std::wstring& root, const std::wstring& cache);
  // The dispatch thread first, then the watcher; changes not yet merged are dropped.
  void StopWatcher();

  bool running() const { return listener_ != nullptr; }

 private:
  FileChangeListener::OfflineDetection detection_ = &RunOfflineChangeDetection;
  FileChangeListener::DiskEventPoster poster_;
  FileChangeListener::FolderTrouble trouble_;
  std::unique_ptr<FileChangeListener> listener_;
  CDirectoryWatcher watcher_;
};
