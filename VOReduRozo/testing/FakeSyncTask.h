#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Util/StringUtil.h"
#include "VOReduRozo/tasks/CSyncTask.h"

// A sync task whose run is a closure returning the finish result; records what happened to it.
// The shared `Log` outlives the task, so tests can read it after the task was destroyed.
class FakeSyncTask : public CSyncTask {
 public:
  struct Log {
    std::mutex lock;
    std::vector<SyncProgressData> finishes;  // as delivered on thread 1
    std::atomic<int> runs{0};
    std::atomic<int> notifyStarts{0};
    std::atomic<DWORD> destroyedOn{0};
    std::atomic<bool> destroyed{false};

    std::vector<SyncProgressData> Finishes() {
      std::lock_guard<std::mutex> hold(lock);
      return finishes;
    }
  };

  FakeSyncTask(uint32_t kind, uint32_t event_type, const std::wstring& path, std::shared_ptr<Log> log)
      : eventType_(event_type), path_(path), log_(std::move(log)) {
    kind_ = kind;
    retryBudget_ = kind == kTaskKindFolder ? 3 : 2;
    // The task manager compares a new task only with the queued changes of its path.
    NameLocalChange(&path_, nullptr);
  }

  // The run's result; success unless set.
  std::function<uint32_t()> body;
  uint32_t finishValue = 0;
  uint64_t finishSize = 0;

  uint32_t GetEventType() override { return eventType_; }
  void NotifyStart() override { log_->notifyStarts++; }
  bool IsSameTask(CSyncTask* other) override {
    auto* fake = static_cast<FakeSyncTask*>(other);
    return other->kind() == kTaskKindFile && kind_ == kTaskKindFile && EqualsIgnoreCase(fake->path_, path_) == 0 &&
           fake->eventType_ == eventType_;
  }
  void OnFinished(SyncProgressData data) override {
    {
      std::lock_guard<std::mutex> hold(log_->lock);
      log_->finishes.push_back(data);
    }
    CSyncTask::OnFinished(data);
  }

 protected:
  ~FakeSyncTask() override {
    log_->destroyedOn = GetCurrentThreadId();
    log_->destroyed = true;
  }
  void RunInternal() override {
    log_->runs++;
    const uint32_t result = body ? body() : kResultSuccess;
    OnFinishedAsync(
        SyncProgressData(kProgressFinished, result, finishValue, kind_, path_, eventType_, std::wstring(), finishSize));
  }
  void ReRunInternal() override { RunInternal(); }

 private:
  uint32_t eventType_;
  std::wstring path_;
  std::shared_ptr<Log> log_;
};
