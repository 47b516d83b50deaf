/*
 * Keeps the queue's list, which holds one reference per task, in step with its side indexes: a map
 * from each task to its list position, two case-folded path indexes, and the change-list vector.
 * PushBack adds a task to each of them. Remove takes it out by the same ChangePath, ChangeNewPath
 * and kind, so these must read the same for as long as the task is queued.
 */
#include "VOReduRozo/tasks/TaskQueue.h"

#include <windows.h>

#include <algorithm>

// "a.TXT" and "A.txt" both become "A.TXT". The empty check keeps a zero-length buffer from being
// passed.
TaskQueue::Key TaskQueue::KeyOf(const std::wstring& path) {
  // The system's upper-case table, the one that case-insensitive ordinal comparison uses.
  Key key(path, TaskMemory());
  if (!key.empty()) CharUpperBuffW(&key[0], static_cast<DWORD>(key.size()));
  return key;
}

const TaskQueue::Tasks* TaskQueue::Find(const PathIndex& index, const std::wstring& path) {
  if (path.empty()) return nullptr;
  auto found = index.find(KeyOf(path));
  return found == index.end() ? nullptr : &found->second;
}

void TaskQueue::Index(PathIndex& index, const std::wstring& path, CSyncTask* task) {
  if (path.empty()) return;
  index[KeyOf(path)].push_back(task);
}

// The key is erased when its last task goes, so Find then gives null instead of an empty list.
void TaskQueue::Unindex(PathIndex& index, const std::wstring& path, CSyncTask* task) {
  if (path.empty()) return;
  auto found = index.find(KeyOf(path));
  if (found == index.end()) return;
  Tasks& tasks = found->second;
  auto at = std::find(tasks.begin(), tasks.end(), task);
  if (at != tasks.end()) tasks.erase(at);
  if (tasks.empty()) index.erase(found);
}

// List iterators stay valid across other inserts and erases, so the one kept in places_ still
// finds the task when Remove runs.
void TaskQueue::PushBack(const scoped_refptr<CSyncTask>& task) {
  if (!task || Contains(task.get())) return;
  places_[task.get()] = tasks_.insert(tasks_.end(), task);
  Index(starts_, task->ChangePath(), task.get());
  Index(ends_, task->ChangeNewPath(), task.get());
  if (task->kind() == kTaskKindChangeList) changeLists_.push_back(task.get());
  if (task->kind() == kTaskKindFile || task->kind() == kTaskKindFolder) ++fileAndFolder_;
}

bool TaskQueue::Remove(CSyncTask* task) {
  auto place = places_.find(task);
  if (place == places_.end()) return false;
  Unindex(starts_, task->ChangePath(), task);
  Unindex(ends_, task->ChangeNewPath(), task);
  if (task->kind() == kTaskKindChangeList) {
    changeLists_.erase(std::remove(changeLists_.begin(), changeLists_.end(), task), changeLists_.end());
  }
  if (task->kind() == kTaskKindFile || task->kind() == kTaskKindFolder) --fileAndFolder_;
  List::iterator it = place->second;
  places_.erase(place);
  if (places_.empty()) ReleaseIndexes();
  tasks_.erase(it);  // may drop the last reference: last
  return true;
}

// Swapping in new containers frees their bucket arrays and capacity, which clear() would keep.
void TaskQueue::ReleaseIndexes() {
  decltype(places_)(TaskMemory()).swap(places_);
  PathIndex(TaskMemory()).swap(starts_);
  PathIndex(TaskMemory()).swap(ends_);
  Tasks(TaskMemory()).swap(changeLists_);
}

void TaskQueue::Clear() {
  ReleaseIndexes();
  fileAndFolder_ = 0;
  tasks_.clear();
}
