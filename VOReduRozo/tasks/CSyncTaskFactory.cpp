/*
 * Makes one task per request: a file event gives a CFileSyncTask, a folder event a CFolderSyncTask
 * with a null second argument, and a full sync a CChangeListTask.
 */
#include "VOReduRozo/tasks/CSyncTaskFactory.h"

#include "VOReduRozo/tasks/CChangeListTask.h"
#include "VOReduRozo/filetask/CFileSyncTask.h"
#include "VOReduRozo/foldertask/CFolderSyncTask.h"

CSyncTask* CSyncTaskFactory::NewFileTask(const DiskEvent& event) { return new CFileSyncTask(event); }

CSyncTask* CSyncTaskFactory::NewFolderTask(const DiskEvent& event) { return new CFolderSyncTask(event, nullptr); }

CSyncTask* CSyncTaskFactory::NewChangeListTask() { return new CChangeListTask(); }
