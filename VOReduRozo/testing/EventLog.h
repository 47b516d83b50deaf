#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "VOReduRozo/tasks/ISyncTaskFactory.h"

// Records the events the task manager gets ("file <type> <path>", "folder <type> <path>"), and
// makes no task of them. Any thread.
class EventLog : public ISyncTaskFactory {
 public:
  CSyncTask* NewFileTask(const DiskEvent& event) override { return Note(L"file ", event); }
  CSyncTask* NewFolderTask(const DiskEvent& event) override { return Note(L"folder ", event); }
  CSyncTask* NewChangeListTask() override { return nullptr; }
  std::vector<std::wstring> events() {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }

 private:
  CSyncTask* Note(const wchar_t* kind, const DiskEvent& event) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(kind + std::to_wstring(event.type) + L" " + event.path);
    return nullptr;
  }
  std::mutex lock_;
  std::vector<std::wstring> events_;
};
