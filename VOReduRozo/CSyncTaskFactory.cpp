#include "VOReduRozo/CSyncTaskFactory.h"

#include "VOReduRozo/CChangeListTask.h"
#include "VOReduRozo/CFileSyncTask.h"
#include "VOReduRozo/CFolderSyncTask.h"

CSyncTask* CSyncTaskFactory::NewFileTask(const DiskEvent& event) { return new CFileSyncTask(event); }

CSyncTask* CSyncTaskFactory::NewFolderTask(const DiskEvent& event) { return new CFolderSyncTask(event, nullptr); }

CSyncTask* CSyncTaskFactory::NewChangeListTask() { return new CChangeListTask(); }
