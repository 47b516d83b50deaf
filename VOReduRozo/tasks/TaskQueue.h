#pragma once

#include <list>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <vector>

#include "VOReduRozo/tasks/CSyncTask.h"
#include "VOReduRozo/tasks/TaskMemory.h"

// The task manager's queue of tasks, in the order queued, with what a new task is compared with
// found without a walk of the whole queue: membership, and the tasks of a local change by the
// path it starts from and the path a rename or move takes it to (letter case folded). A burst of a
// hundred thousand changes then queues in time proportional to its size, not to its square.
// Everything it keeps per task lives in the task memory (TaskMemory.h).
//
// Threads: SYNC_MGR_THREAD only (the task manager's). Holds one reference on each queued task.
class TaskQueue {
 public:
  using List = std::pmr::list<scoped_refptr<CSyncTask>>;
  using Tasks = std::pmr::vector<CSyncTask*>;

  List::const_iterator begin() const { return tasks_.begin(); }
  List::const_iterator end() const { return tasks_.end(); }
  size_t size() const { return tasks_.size(); }
  bool empty() const { return tasks_.empty(); }

  bool Contains(CSyncTask* task) const { return places_.count(task) != 0; }
  // Queues `task` at the end; a task queued already is left where it is.
  void PushBack(const scoped_refptr<CSyncTask>& task);
  // False when `task` was not queued.
  bool Remove(CSyncTask* task);
  void Clear();

  // The queued tasks whose local change starts at `path`, or whose rename or move ends there, in
  // the order queued; null when there are none.
  const Tasks* StartingAt(const std::wstring& path) const { return Find(starts_, path); }
  const Tasks* EndingAt(const std::wstring& path) const { return Find(ends_, path); }
  // The queued change-list tasks, in the order queued (a few at most: a new one is merged into
  // one that has not begun).
  const Tasks& changeLists() const { return changeLists_; }
  // How many file and folder tasks are queued.
  size_t fileAndFolderCount() const { return fileAndFolder_; }
  // The slots the indexes hold (hash buckets, list capacity), whether used or not.
  size_t indexSlots() const {
    return places_.bucket_count() + starts_.bucket_count() + ends_.bucket_count() + changeLists_.capacity();
  }

 private:
  using Key = std::pmr::wstring;
  struct KeyHash {
    size_t operator()(const Key& key) const { return std::hash<std::wstring_view>()(key); }
  };
  using PathIndex = std::pmr::unordered_map<Key, Tasks, KeyHash>;

  // One key for the paths that compare equal ignoring case.
  static Key KeyOf(const std::wstring& path);
  static const Tasks* Find(const PathIndex& index, const std::wstring& path);
  static void Index(PathIndex& index, const std::wstring& path, CSyncTask* task);
  static void Unindex(PathIndex& index, const std::wstring& path, CSyncTask* task);
  // The indexes of an empty queue made anew: a burst of ten thousand tasks leaves no hash table
  // of that size behind for the idle engine to hold.
  void ReleaseIndexes();

  List tasks_{TaskMemory()};
  std::pmr::unordered_map<CSyncTask*, List::iterator> places_{TaskMemory()};
  PathIndex starts_{TaskMemory()};
  PathIndex ends_{TaskMemory()};
  Tasks changeLists_{TaskMemory()};
  size_t fileAndFolder_ = 0;
};
