#pragma once

#include <windows.h>

#include "VOReduRozo/engine/SyncProgressData.h"

class CSyncTask;

// Watches sync tasks. Called only on SYNC_MGR_THREAD (thread 1); the task walks a copy of its
// observer list, so an observer may remove itself during a call.
class TaskObserver {
 public:
  virtual HRESULT OnTaskProgress(CSyncTask* /*task*/, const SyncProgressData& /*data*/) { return 0; }
  virtual HRESULT OnTaskFinished(CSyncTask* task, const SyncProgressData& data) = 0;

 protected:
  virtual ~TaskObserver() = default;
};
