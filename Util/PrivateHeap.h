#pragma once

#include <windows.h>

#include <cstddef>

// A heap of its own for one kind of object that comes in bursts: in the C runtime's heap, blocks
// that outlive a burst land among its blocks, and Wine's heap gives a region back only once all
// of it is free. Made on first use, never destroyed (objects may be freed during the exit).
//
// Threads: any (the heap serialises its calls).
class CPrivateHeap {
 public:
  CPrivateHeap() : heap_(HeapCreate(0, 0, 0)) {}
  CPrivateHeap(const CPrivateHeap&) = delete;
  CPrivateHeap& operator=(const CPrivateHeap&) = delete;

  // Null when the heap could not be made or has no room left.
  void* Allocate(size_t bytes) noexcept { return heap_ ? HeapAlloc(heap_, 0, bytes ? bytes : 1) : nullptr; }
  void Free(void* block) noexcept {
    if (block) HeapFree(heap_, 0, block);
  }

 private:
  const HANDLE heap_;
};
