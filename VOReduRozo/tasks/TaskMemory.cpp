/*
 * Sends task allocations to one private heap, made on first use and kept for the rest of the
 * process. TaskMemory wraps that heap as a single polymorphic resource for containers.
 */
#include "VOReduRozo/tasks/TaskMemory.h"

#include <windows.h>

#include <new>

#include "Util/PrivateHeap.h"

namespace {

CPrivateHeap& TaskHeap() {
  static CPrivateHeap heap;
  return heap;
}

// What HeapAlloc aligns every block to.
constexpr size_t kHeapAlignment = 2 * sizeof(void*);

class TaskHeapResource final : public std::pmr::memory_resource {
  void* do_allocate(size_t bytes, size_t alignment) override {
    // Blocks aligned beyond the heap's guarantee go to new_delete_resource. do_deallocate applies
    // the same test, so each block is freed by the allocator that made it.
    if (alignment > kHeapAlignment) return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    void* block = AllocateTaskMemory(bytes);
    // A null from the heap becomes bad_alloc, which is what callers of memory_resource::allocate
    // expect.
    if (!block) throw std::bad_alloc();
    return block;
  }
  void do_deallocate(void* block, size_t bytes, size_t alignment) override {
    if (alignment > kHeapAlignment) {
      std::pmr::new_delete_resource()->deallocate(block, bytes, alignment);
    } else {
      FreeTaskMemory(block);
    }
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

}  // namespace

void* AllocateTaskMemory(size_t bytes) noexcept { return TaskHeap().Allocate(bytes); }

void FreeTaskMemory(void* block) noexcept { TaskHeap().Free(block); }

std::pmr::memory_resource* TaskMemory() {
  static TaskHeapResource resource;
  return &resource;
}
