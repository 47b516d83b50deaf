#include "Util/Task.h"

#include <new>

namespace {

HANDLE PostedWorkHeap() {
  static const HANDLE heap = HeapCreate(0, 0, 0);
  return heap;
}

}  // namespace

void* Task::operator new(size_t bytes) {
  HANDLE heap = PostedWorkHeap();
  void* block = heap ? HeapAlloc(heap, 0, bytes) : nullptr;
  if (!block) throw std::bad_alloc();
  return block;
}

void Task::operator delete(void* block) {
  if (block) HeapFree(PostedWorkHeap(), 0, block);
}

Task::Task() : birth_tick_(GetTickCount()) {}

Task::~Task() = default;
