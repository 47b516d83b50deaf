#include "VOReduRozo/DBHelper/SizeClassArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace {

TEST(SizeClassArenaTest, FreedBlocksServeTheirSizeClassAgain) {
  SizeClassArena arena;
  void* a = arena.allocate(40, 8);
  void* b = arena.allocate(40, 8);
  EXPECT_NE(a, b);
  arena.deallocate(a, 40, 8);
  EXPECT_NE(a, arena.allocate(100, 8));  // another class does not take it
  EXPECT_EQ(a, arena.allocate(33, 8));   // 33 and 40 bytes share a class
}

TEST(SizeClassArenaTest, BlocksAreAlignedAndDoNotOverlap) {
  SizeClassArena arena;
  std::vector<std::pair<uint8_t*, size_t>> blocks;
  // Enough blocks for several chunks, of sizes from 1 byte to past the largest class.
  for (size_t i = 0; i < 5000; ++i) {
    const size_t size = 1 + (i * 37) % 1500;
    uint8_t* block = static_cast<uint8_t*>(arena.allocate(size, 16));
    ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 16) << size;
    std::memset(block, static_cast<int>(i & 0xFF), size);
    blocks.emplace_back(block, size);
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto& block = blocks[i];
    for (size_t at = 0; at < block.second; ++at) ASSERT_EQ(static_cast<uint8_t>(i & 0xFF), block.first[at]);
  }
  for (const auto& block : blocks) arena.deallocate(block.first, block.second, 16);
}

// The chunks come from the system, outside every heap: the memory figures count them here.
TEST(SizeClassArenaTest, ItsChunksAreCountedUntilItGoes) {
  const size_t before = SizeClassArena::ChunkBytesOfAllArenas();
  {
    SizeClassArena arena;
    for (int i = 0; i < 2000; ++i) arena.allocate(1000, 8);  // about 2 MB: several chunks
    EXPECT_GE(SizeClassArena::ChunkBytesOfAllArenas(), before + 2000u * 1000u);
  }
  EXPECT_EQ(before, SizeClassArena::ChunkBytesOfAllArenas());
}

TEST(SizeClassArenaTest, ServesStandardContainers) {
  SizeClassArena arena;
  std::pmr::set<int> numbers(&arena);
  for (int i = 0; i < 10000; ++i) numbers.insert(i * 7 % 10000);
  for (int i = 0; i < 10000; i += 2) numbers.erase(i);
  EXPECT_EQ(5000u, numbers.size());
  EXPECT_EQ(1, *numbers.begin());
}

}  // namespace
