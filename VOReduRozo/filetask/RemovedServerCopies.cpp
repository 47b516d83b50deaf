/*
 * Remembers process-wide which lower-cased paths had their server copy removed, behind one mutex,
 * so any thread may note, ask or forget. A set answers lookups while a deque keeps insertion
 * order, so past the cap the oldest path is dropped from both.
 */
#include "VOReduRozo/filetask/RemovedServerCopies.h"

#include <deque>
#include <mutex>
#include <set>

#include "Util/StringUtil.h"

namespace {

constexpr size_t kMostRemembered = 4096;

struct Memory {
  std::mutex lock;
  std::set<std::wstring> paths;  // lower-cased
  std::deque<std::wstring> order;  // oldest first
};

Memory& TheMemory() {
  static Memory memory;
  return memory;
}

}  // namespace

void NoteServerCopyRemoved(const std::wstring& path) {
  if (path.empty()) return;
  Memory& memory = TheMemory();
  const std::wstring key = ToLowerCase(path);
  std::lock_guard<std::mutex> hold(memory.lock);
  // A path already held returns here, so it neither grows the deque nor becomes newest.
  if (!memory.paths.insert(key).second) return;
  memory.order.push_back(key);
  // Each call adds at most one entry, so one eviction holds the size at the cap.
  if (memory.order.size() > kMostRemembered) {
    memory.paths.erase(memory.order.front());
    memory.order.pop_front();
  }
}

bool ServerCopyWasRemoved(const std::wstring& path) {
  Memory& memory = TheMemory();
  const std::wstring key = ToLowerCase(path);
  std::lock_guard<std::mutex> hold(memory.lock);
  return memory.paths.count(key) != 0;
}

void ForgetRemovedServerCopies() {
  Memory& memory = TheMemory();
  std::lock_guard<std::mutex> hold(memory.lock);
  memory.paths.clear();
  memory.order.clear();
}
