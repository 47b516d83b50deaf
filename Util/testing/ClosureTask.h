#pragma once

#include <functional>
#include <utility>

#include "Util/Task.h"

// Test helper: a task that runs one closure and reports its own deletion, so tests can tell
// "ran", "deleted unrun" and "deleted after running" apart.
class ClosureTask : public Task {
 public:
  explicit ClosureTask(std::function<void()> run, std::function<void()> on_delete = nullptr)
      : run_(std::move(run)), on_delete_(std::move(on_delete)) {}
  ~ClosureTask() override {
    if (on_delete_) on_delete_();
  }
  void Run() override {
    if (run_) run_();
  }

 private:
  std::function<void()> run_;
  std::function<void()> on_delete_;
};

// Counts what happened to the tasks it made.
struct TaskTally {
  int ran = 0;
  int deleted = 0;
  Task* Make() {
    return new ClosureTask([this] { ++ran; }, [this] { ++deleted; });
  }
};
