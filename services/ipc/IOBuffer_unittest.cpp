/*
 * Tests the IPC buffer and its allocator, then the queue that puts numbered buffers back in order.
 * They cover byte filling and the write descriptor, how many released buffers the allocator keeps
 * or destroys, and reuse before creation. They also show how completions arriving out of order are
 * parked and handed back by number.
 */
#include "services/ipc/IOBuffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/ipc/Exception.h"
#include "services/ipc/InOrderBuffers.h"

namespace {

// Counts what the allocator does with its buffers.
class CountingAllocator : public CIOBuffer::Allocator {
 public:
  CountingAllocator(size_t capacity, size_t max_free) : Allocator(capacity, max_free) {}
  // Raised by the OnBufferCreated hook, so the tests can tell a newly made buffer from a reused
  // one.
  int created = 0;
  int destroyed = 0;

 protected:
  void OnBufferCreated() override { ++created; }
  void OnBufferDestroyed() override { ++destroyed; }
};

TEST(IOBufferTest, AddDataFillsUpToTheCapacityAndRefusesMore) {
  // Capacity 8 and max_free 0, so the released buffer is kept on the free list rather than
  // destroyed.
  CIOBuffer::Allocator allocator(8, 0);
  CIOBuffer* buffer = allocator.Allocate();
  buffer->AddData("12345", 5);
  // 5 bytes used plus 4 more is 9, over the capacity of 8, so the call throws.
  EXPECT_THROW(buffer->AddData("6789", 4), utils::CException);
  EXPECT_EQ(5u, buffer->used());  // nothing of the refused bytes went in
  buffer->AddData("678", 3);
  EXPECT_EQ(0, memcmp("12345678", buffer->data(), 8));
  // Write descriptor from offset 2 of the 8 used bytes: pointer at data() + 2, length 8 - 2 = 6.
  buffer->SetupWrite(2);
  EXPECT_EQ(buffer->data() + 2, buffer->transfer_pointer());
  EXPECT_EQ(6u, buffer->transfer_length());
  buffer->Release();
  EXPECT_THROW(buffer->Release(), utils::CException);  // kept on the free list with no reference
  EXPECT_EQ(1u, allocator.free_count());
}

// With max_free 10, releasing 11 buffers keeps the first 10 on the free list and destroys the last
// one.
TEST(IOBufferTest, TheAllocatorKeepsTenFreeBuffersAndDestroysTheEleventh) {
  CountingAllocator allocator(64, 10);
  std::vector<CIOBuffer*> buffers;
  for (int i = 0; i < 11; ++i) buffers.push_back(allocator.Allocate());
  EXPECT_EQ(11, allocator.created);
  EXPECT_EQ(11u, allocator.in_use_count());
  for (CIOBuffer* buffer : buffers) buffer->Release();
  EXPECT_EQ(10u, allocator.free_count());
  EXPECT_EQ(1, allocator.destroyed);
  EXPECT_EQ(0u, allocator.in_use_count());

  // Reuse before creation, and a reused buffer comes back empty.
  CIOBuffer* again = allocator.Allocate();
  // created stays at 11: Allocate took a free buffer instead of making a new one.
  EXPECT_EQ(11, allocator.created);
  EXPECT_EQ(0u, again->used());
  again->Release();

  // Flush destroys the 10 free buffers, which with the one destroyed earlier makes 11.
  allocator.Flush();
  EXPECT_EQ(0u, allocator.free_count());
  EXPECT_EQ(11, allocator.destroyed);
}

TEST(IOBufferTest, WithoutAMaximumEveryReleasedBufferIsKept) {
  CountingAllocator allocator(16, 0);
  std::vector<CIOBuffer*> buffers;
  for (int i = 0; i < 25; ++i) buffers.push_back(allocator.Allocate());
  for (CIOBuffer* buffer : buffers) buffer->Release();
  EXPECT_EQ(25u, allocator.free_count());
  EXPECT_EQ(0, allocator.destroyed);
  // Handing null to the allocator throws rather than being ignored.
  EXPECT_THROW(allocator.Release(nullptr), utils::CException);
}

TEST(InOrderBuffersTest, EarlyBuffersWaitForTheOnesBeforeThem) {
  CIOBuffer::Allocator allocator(16, 0);
  auto numbered = [&](uint32_t n) {
    CIOBuffer* buffer = allocator.Allocate();
    buffer->set_sequence(n);
    return buffer;
  };
  CInOrderBuffers order;
  std::vector<uint32_t> handled;
  // Completions arrive as 2, 0, 3, 1; each is handled the moment its turn has come.
  for (uint32_t arrival : {2u, 0u, 3u, 1u}) {
    // GetNext hands the buffer back only when its number is due, and ProcessAndGetNext then drains
    // any parked successors. Arrival 2 is parked, 0 is handled alone, 3 is parked, and arrival 1
    // then yields 1, 2 and 3 in turn.
    for (CIOBuffer* b = order.GetNext(numbered(arrival)); b; b = order.ProcessAndGetNext()) {
      handled.push_back(b->sequence());
      b->Release();
    }
    if (arrival == 2) {
      EXPECT_TRUE(handled.empty());
    }
  }
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3}), handled);
  EXPECT_EQ(0u, allocator.in_use_count());
}

TEST(InOrderBuffersTest, ParkedBuffersAreReleasedWithTheState) {
  CIOBuffer::Allocator allocator(16, 0);
  {
    CInOrderBuffers order;
    CIOBuffer* late = allocator.Allocate();
    late->set_sequence(5);
    // Number 5 is not the expected 0, so the buffer is parked; its reference stays with the queue
    // until the destructor releases it.
    EXPECT_EQ(nullptr, order.GetNext(late));
    EXPECT_EQ(1u, allocator.in_use_count());
  }
  EXPECT_EQ(0u, allocator.in_use_count());
}

}  // namespace
