#include "VOReduRozo/DBHelper/SizeClassArena.h"

#include <new>

SizeClassArena::~SizeClassArena() {
  for (void* chunk : chunks_) ::operator delete(chunk, std::align_val_t(kGranule));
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
    // Aligned explicitly: a 32-bit heap hands out blocks aligned to 8 only.
    void* chunk = ::operator new(kChunkBytes, std::align_val_t(kGranule));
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
