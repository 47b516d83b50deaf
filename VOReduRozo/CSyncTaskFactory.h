#pragma once

#include "VOReduRozo/ISyncTaskFactory.h"

// The engine's task factory: file events become CFileSyncTask. Folder and change-list tasks are
// not made here yet (null), so their events are dropped.
class CSyncTaskFactory : public ISyncTaskFactory {
 public:
  CSyncTask* NewFileTask(const DiskEvent& event) override;
  CSyncTask* NewFolderTask(const DiskEvent& event) override;
  CSyncTask* NewChangeListTask() override;
};
