#include "Util/Task.h"

#include <new>

#include "Util/PrivateHeap.h"

namespace {

CPrivateHeap& PostedWorkHeap() {
  static CPrivateHeap heap;
  return heap;
}

}  // namespace

void* Task::operator new(size_t bytes) {
  void* block = PostedWorkHeap().Allocate(bytes);
  if (!block) throw std::bad_alloc();
  return block;
}

void Task::operator delete(void* block) { PostedWorkHeap().Free(block); }

Task::Task() : birth_tick_(GetTickCount()) {}

Task::~Task() = default;
