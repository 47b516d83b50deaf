#pragma once

#include <array>
#include <cstddef>
#include <memory_resource>
#include <vector>

// A memory resource for many small blocks that come and go: blocks up to 1 KiB are cut from
// 64 KiB chunks and, once freed, kept on a free list of their size class for the next block of
// that class. Larger blocks go to the default resource. Chunks come from the system, not the
// heap, and are returned only when the arena is destroyed.
//
// The file-record cache keeps every row's nodes and texts here. From the process heap, a
// hundred thousand such blocks lie between SQLite's own allocations and make every statement
// after them slower; the general pool resource of the standard library costs more per block.
//
// Threads: none of its own; the owner serialises every use.
class SizeClassArena final : public std::pmr::memory_resource {
 public:
  SizeClassArena() = default;
  ~SizeClassArena() override;
  SizeClassArena(const SizeClassArena&) = delete;
  SizeClassArena& operator=(const SizeClassArena&) = delete;

  // What the chunks of every arena of the process hold, in bytes (any thread).
  static size_t ChunkBytesOfAllArenas();

 private:
  static constexpr size_t kGranule = 16;  // block sizes are multiples; chunks are aligned to it
  static constexpr size_t kLargestBlock = 1024;
  static constexpr size_t kChunkBytes = 64 * 1024;

  struct FreeBlock {
    FreeBlock* next;
  };

  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void* block, size_t bytes, size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  static bool Small(size_t bytes, size_t alignment) { return bytes <= kLargestBlock && alignment <= kGranule; }
  static size_t SizeClass(size_t bytes) { return bytes == 0 ? 1 : (bytes + kGranule - 1) / kGranule; }

  std::array<FreeBlock*, kLargestBlock / kGranule + 1> free_{};
  std::vector<void*> chunks_;
  char* chunk_at_ = nullptr;
  size_t chunk_left_ = 0;
};
