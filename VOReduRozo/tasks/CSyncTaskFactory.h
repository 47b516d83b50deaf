#pragma once

#include "VOReduRozo/tasks/ISyncTaskFactory.h"

// The engine's task factory: file events become CFileSyncTask, folder events CFolderSyncTask, a
// request for a full sync a CChangeListTask.
class CSyncTaskFactory : public ISyncTaskFactory {
 public:
  CSyncTask* NewFileTask(const DiskEvent& event) override;
  CSyncTask* NewFolderTask(const DiskEvent& event) override;
  CSyncTask* NewChangeListTask() override;
};
