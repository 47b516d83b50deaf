#include "VOReduRozo/DBHelper/SizeClassArena.h"

#include <windows.h>

#include <atomic>
#include <new>

namespace {

std::atomic<size_t> g_chunkBytes{0};

}  // namespace

size_t SizeClassArena::ChunkBytesOfAllArenas() { return g_chunkBytes.load(); }

SizeClassArena::~SizeClassArena() {
  for (void* chunk : chunks_) VirtualFree(chunk, 0, MEM_RELEASE);
  g_chunkBytes -= chunks_.size() * kChunkBytes;
}

void* SizeClassArena::do_allocate(size_t bytes, size_t alignment) {
  if (!Small(bytes, alignment)) return std::pmr::new_delete_resource()->allocate(bytes, alignment);
  const size_t sizeClass = SizeClass(bytes);
  if (FreeBlock* block = free_[sizeClass]) {
    free_[sizeClass] = block->next;
    return block;
  }
  const size_t size = sizeClass * kGranule;
  if (chunk_left_ < size) {
    // The rest of the old chunk is left unused: at most one block's worth.
    chunks_.reserve(chunks_.size() + 1);  // so that push_back cannot throw after the new
    // Chunks come from the system, not the heap: the cache grows while a sync's burst of tasks
    // comes and goes, and a chunk amid that burst's blocks would keep the heap from giving their
    // memory back once they are freed. 64 KiB is the system's allocation granularity.
    void* chunk = VirtualAlloc(nullptr, kChunkBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!chunk) throw std::bad_alloc();
    g_chunkBytes += kChunkBytes;
    chunks_.push_back(chunk);
    chunk_at_ = static_cast<char*>(chunk);
    chunk_left_ = kChunkBytes;
  }
  void* block = chunk_at_;
  chunk_at_ += size;
  chunk_left_ -= size;
  return block;
}

void SizeClassArena::do_deallocate(void* block, size_t bytes, size_t alignment) {
  if (!Small(bytes, alignment)) {
    std::pmr::new_delete_resource()->deallocate(block, bytes, alignment);
    return;
  }
  const size_t sizeClass = SizeClass(bytes);
  FreeBlock* freed = static_cast<FreeBlock*>(block);
  freed->next = free_[sizeClass];
  free_[sizeClass] = freed;
}
