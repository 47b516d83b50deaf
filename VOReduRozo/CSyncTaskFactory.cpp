#include "VOReduRozo/CSyncTaskFactory.h"

#include "VOReduRozo/CFileSyncTask.h"

CSyncTask* CSyncTaskFactory::NewFileTask(const DiskEvent& event) { return new CFileSyncTask(event); }

CSyncTask* CSyncTaskFactory::NewFolderTask(const DiskEvent&) { return nullptr; }

CSyncTask* CSyncTaskFactory::NewChangeListTask() { return nullptr; }
