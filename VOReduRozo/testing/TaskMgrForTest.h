#pragma once

#include <windows.h>

#include <mutex>
#include <vector>

#include "VOReduRozo/tasks/CSyncTask.h"
#include "VOReduRozo/tasks/CTaskMgr.h"
#include "VOReduRozo/tasks/CTaskMgrProxy.h"
#include "VOReduRozo/tasks/ISyncTaskFactory.h"
#include "VOReduRozo/testing/EngineTestSupport.h"

// The task manager as the engine runs it, for tests that drive whole tasks: made and initialised
// on thread 1 (which the test runs, e.g. with TestSyncThread) with the given factory, current for
// CTaskMgrProxy, and taken down again by the destructor. `offline` replaces offline detection
// when given.
class TaskMgrForTest {
 public:
  explicit TaskMgrForTest(ISyncTaskFactory* factory, CTaskMgr::OfflineDetection offline = nullptr) {
    RunOnEngineThread(SYNC_MGR_THREAD, [&] {
      manager_ = new CTaskMgr();
      manager_->AddRef();
      manager_->SetTaskFactory(factory);
      if (offline) manager_->SetOfflineDetection(offline);
      CTaskMgrProxy::SetCurrentTaskMgr(manager_);
      ready_ = manager_->Init() == 0;
    });
  }
  ~TaskMgrForTest() {
    RunOnEngineThread(SYNC_MGR_THREAD, [this] {
      manager_->UnInit();
      CTaskMgrProxy::SetCurrentTaskMgr(nullptr);
      manager_->Release();
    });
    DrainEngineThread(SYNC_MGR_THREAD);
  }
  TaskMgrForTest(const TaskMgrForTest&) = delete;
  TaskMgrForTest& operator=(const TaskMgrForTest&) = delete;

  bool ready() const { return ready_; }
  CTaskMgr* get() const { return manager_; }

  // Queues the task (as the engine's front door does) without waiting.
  void Push(CSyncTask* task) {
    scoped_refptr<CSyncTask> keep(task);
    RunOnEngineThread(SYNC_MGR_THREAD, [&] { manager_->OnCreateNewTaskUI(keep); });
  }
  // Queues the tasks in one turn of thread 1, as the events of one burst of changes are: none of
  // them finishes (nor is re-run) before the last is queued.
  void PushTogether(std::vector<scoped_refptr<CSyncTask>> tasks) {
    RunOnEngineThread(SYNC_MGR_THREAD, [&] {
      for (const auto& task : tasks) manager_->OnCreateNewTaskUI(task);
    });
  }
  // Waits until the queue is empty: every task and every child it spawned has finished.
  bool Settle(DWORD timeout_ms = 60000) {
    bool empty = false;
    return WaitUntil(
        [&] {
          RunOnEngineThread(SYNC_MGR_THREAD, [&] { empty = manager_->queuedCount() == 0; });
          return empty;
        },
        timeout_ms);
  }
  // Queues the task, waits until the queue is empty and returns the task's finish reports, one
  // per run, in order; its progress reports go to `progress` when given.
  std::vector<SyncProgressData> RunToEnd(CSyncTask* task, std::vector<SyncProgressData>* progress = nullptr) {
    scoped_refptr<CSyncTask> keep(task);
    Recorder recorder;
    RunOnEngineThread(SYNC_MGR_THREAD, [&] {
      keep->AddObserver(&recorder);
      manager_->OnCreateNewTaskUI(keep);
    });
    Settle();
    RunOnEngineThread(SYNC_MGR_THREAD, [&] {
      keep->RemoveObserver(&recorder);
      keep = nullptr;
    });
    if (progress) *progress = recorder.progress;
    return recorder.finishes;
  }

 private:
  // Thread 1 only.
  struct Recorder : TaskObserver {
    HRESULT OnTaskFinished(CSyncTask*, const SyncProgressData& data) override {
      finishes.push_back(data);
      return 0;
    }
    HRESULT OnTaskProgress(CSyncTask*, const SyncProgressData& data) override {
      progress.push_back(data);
      return 0;
    }
    std::vector<SyncProgressData> finishes;
    std::vector<SyncProgressData> progress;
  };

  CTaskMgr* manager_ = nullptr;
  bool ready_ = false;
};
