#pragma once

#include "VOReduRozo/ISyncTaskFactory.h"

// The engine's task factory: file events become CFileSyncTask, folder events CFolderSyncTask.
// Change-list tasks are not made here yet (null), so a request for one is dropped.
class CSyncTaskFactory : public ISyncTaskFactory {
 public:
  CSyncTask* NewFileTask(const DiskEvent& event) override;
  CSyncTask* NewFolderTask(const DiskEvent& event) override;
  CSyncTask* NewChangeListTask() override;
};
