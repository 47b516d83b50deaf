#pragma once

#include "VOReduRozo/watching/DiskEvent.h"

class CSyncTask;

// Makes the task manager's tasks. The engine installs the factory of the real task kinds; tests
// install their own. Called on SYNC_MGR_THREAD; each result is a new task without references
// (the caller takes the first), or null when the kind cannot be made.
class ISyncTaskFactory {
 public:
  virtual CSyncTask* NewFileTask(const DiskEvent& event) = 0;
  virtual CSyncTask* NewFolderTask(const DiskEvent& event) = 0;
  virtual CSyncTask* NewChangeListTask() = 0;

 protected:
  virtual ~ISyncTaskFactory() = default;
};
