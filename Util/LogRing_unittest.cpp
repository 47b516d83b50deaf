#include "Util/LogRing.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Util/RabbitCipher.h"

namespace {

using core_log::LogRingReader;
using core_log::RingWriteOutcome;
using core_log::RingWriteResult;
using core_log::kRingRecordsOffset;

const uint8_t kKey[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 1, 2, 3, 4, 5, 6, 7, 8};

// A ring in ordinary memory, laid out as the viewer lays out its mapping.
class MemoryRing {
 public:
  explicit MemoryRing(uint32_t capacity, const std::string& filter = "*_*")
      : capacity_(capacity), words_((kRingRecordsOffset + capacity + 3) / 4, 0) {
    EXPECT_TRUE(core_log::InitLogRingHeader(view(), size(), capacity, filter));
  }
  uint8_t* view() { return reinterpret_cast<uint8_t*>(words_.data()); }
  size_t size() const { return kRingRecordsOffset + capacity_; }
  uint8_t* area() { return view() + kRingRecordsOffset; }

  uint32_t offset() { return Field(core_log::kRingWriteOffset); }
  void set_offset(uint32_t value) { SetField(core_log::kRingWriteOffset, value); }
  uint32_t Field(size_t at) {
    uint32_t value;
    memcpy(&value, view() + at, 4);
    return value;
  }
  void SetField(size_t at, uint32_t value) { memcpy(view() + at, &value, 4); }

  RingWriteResult Write(const std::string& line, const char* module = "Lumo", const char* file = "Test") {
    return core_log::WriteLogRingRecord(view(), size(), line.data(), line.size(), module, file, kKey);
  }
  RingWriteResult WriteInto(size_t view_size, const std::string& line) {
    return core_log::WriteLogRingRecord(view(), view_size, line.data(), line.size(), "Lumo", "Test", kKey);
  }
  // The deciphered bytes of [at, at + length) of the record area.
  std::string Plain(uint32_t at, uint32_t length) {
    std::vector<uint8_t> bytes(area() + at, area() + at + length);
    EXPECT_TRUE(RabbitEncryptBlocks(kKey, bytes.data(), bytes.size()));
    return std::string(bytes.begin(), bytes.end());
  }
  bool AreaIsZero() {
    return std::all_of(area(), area() + capacity_, [](uint8_t b) { return b == 0; });
  }

 private:
  uint32_t capacity_;
  std::vector<uint32_t> words_;  // 4-byte aligned, as a mapped view is
};

std::string Line(size_t length, char fill = 'a') { return std::string(length, fill); }

TEST(LogRingWriteTest, RecordsArePaddedWithZerosToWholeBlocks) {
  MemoryRing ring(4096);
  struct Case {
    size_t line;
    uint32_t occupies;
  };
  // Every record ends in at least one zero byte, so a reader can tell records apart.
  const Case cases[] = {{1, 16}, {15, 16}, {16, 32}, {20, 32}, {31, 32}, {32, 48}};
  uint32_t at = 0;
  for (const Case& c : cases) {
    const std::string line = Line(c.line, 'q');
    const RingWriteResult result = ring.Write(line);
    ASSERT_EQ(RingWriteOutcome::kWritten, result.outcome) << c.line;
    EXPECT_EQ(at, result.offset);
    EXPECT_EQ(c.occupies, result.length) << c.line;
    EXPECT_FALSE(result.wrapped);
    EXPECT_EQ(line + std::string(c.occupies - c.line, '\0'), ring.Plain(at, c.occupies)) << c.line;
    at += c.occupies;
    EXPECT_EQ(at, ring.offset());
  }
}

TEST(LogRingWriteTest, AClaimEndingExactlyAtTheEndWritesAndWraps) {
  MemoryRing ring(64);
  ring.set_offset(32);
  const RingWriteResult result = ring.Write(Line(20));
  EXPECT_EQ(RingWriteOutcome::kWritten, result.outcome);
  EXPECT_TRUE(result.wrapped);
  EXPECT_EQ(32u, result.offset);
  EXPECT_EQ(0u, ring.offset());
  EXPECT_EQ(Line(20) + std::string(12, '\0'), ring.Plain(32, 32));
}

TEST(LogRingWriteTest, AClaimPastTheEndWritesACutRecordWhenABlockIsLeft) {
  MemoryRing ring(80);
  ring.set_offset(48);
  const RingWriteResult result = ring.Write(Line(40, 'c'));  // needs 48, 32 are left
  EXPECT_EQ(RingWriteOutcome::kWritten, result.outcome);
  EXPECT_TRUE(result.wrapped);
  EXPECT_EQ(48u, result.offset);
  EXPECT_EQ(32u, result.length);
  EXPECT_EQ(0u, ring.offset());
  EXPECT_EQ(Line(31, 'c') + std::string(1, '\0'), ring.Plain(48, 32));  // cut, still terminated
}

TEST(LogRingWriteTest, AClaimPastTheEndWithLessThanABlockLeftStartsOver) {
  MemoryRing ring(72);  // a capacity that is not whole blocks leaves 8 bytes at the end
  ring.set_offset(64);
  const RingWriteResult result = ring.Write(Line(20, 'd'));
  EXPECT_EQ(RingWriteOutcome::kWritten, result.outcome);
  EXPECT_TRUE(result.wrapped);
  EXPECT_EQ(0u, result.offset);
  EXPECT_EQ(32u, ring.offset());
  EXPECT_EQ(Line(20, 'd') + std::string(12, '\0'), ring.Plain(0, 32));
}

TEST(LogRingWriteTest, RefusalsLeaveTheRingUntouched) {
  struct Case {
    const char* what;
    uint32_t capacity;
    std::string filter;
    uint32_t closed;
    uint32_t offset;
    size_t line;
    RingWriteOutcome outcome;
  };
  const Case cases[] = {
      {"closed", 256, "*_*", 1, 0, 10, RingWriteOutcome::kClosed},
      {"filtered", 256, "SSO_*", 0, 0, 10, RingWriteOutcome::kFiltered},
      {"empty filter", 256, "", 0, 0, 10, RingWriteOutcome::kFiltered},
      {"longer than the ring", 64, "*_*", 0, 0, 64, RingWriteOutcome::kNoRoom},
      {"offset at the capacity", 64, "*_*", 0, 64, 10, RingWriteOutcome::kBadHeader},
      {"offset beyond the capacity", 64, "*_*", 0, 0x7FFFFFF0, 10, RingWriteOutcome::kBadHeader},
  };
  for (const Case& c : cases) {
    MemoryRing ring(c.capacity, c.filter);
    ring.SetField(core_log::kRingClosedOffset, c.closed);
    ring.set_offset(c.offset);
    EXPECT_EQ(c.outcome, ring.Write(Line(c.line)).outcome) << c.what;
    EXPECT_EQ(c.offset, ring.offset()) << c.what;
    EXPECT_TRUE(ring.AreaIsZero()) << c.what;
  }
}

TEST(LogRingWriteTest, TheHeaderCannotPointPastTheMapping) {
  MemoryRing ring(256);
  // A header claiming more room than the view has: the writer believes the view's size.
  ring.SetField(core_log::kRingCapacityOffset, 1 << 20);
  EXPECT_EQ(RingWriteOutcome::kBadHeader, ring.Write(Line(10)).outcome);
  ring.SetField(core_log::kRingCapacityOffset, 256);
  EXPECT_EQ(RingWriteOutcome::kBadHeader, ring.WriteInto(kRingRecordsOffset + 255, Line(10)).outcome);
  EXPECT_EQ(RingWriteOutcome::kBadHeader, ring.WriteInto(kRingRecordsOffset - 1, Line(10)).outcome);
  EXPECT_EQ(RingWriteOutcome::kBadHeader, ring.WriteInto(0, Line(10)).outcome);
  EXPECT_TRUE(ring.AreaIsZero());
  EXPECT_EQ(RingWriteOutcome::kWritten, ring.Write(Line(10)).outcome);
}

TEST(LogRingWriteTest, AFilterWithoutTerminatorIsReadOnlyToTheEndOfItsField) {
  MemoryRing ring(256);
  // "*_xxxx…" filling the whole field, then what an unbounded read would take as a second entry.
  uint8_t* field = ring.view() + core_log::kRingFilterOffset;
  memset(field, 'x', core_log::kRingFilterSize);
  field[0] = '*';
  field[1] = '_';
  memcpy(ring.area(), ";*_*", 5);
  EXPECT_EQ(RingWriteOutcome::kFiltered, ring.Write(Line(10)).outcome);
}

TEST(LogRingReadTest, ReadsEachLineOnce) {
  MemoryRing ring(4096);
  LogRingReader reader(kKey);
  const std::vector<std::string> written = {"first line", Line(16, 'b'), Line(47, 'c'), "\xd6\xd0\xce\xc4 text"};
  for (const std::string& line : written) ASSERT_EQ(RingWriteOutcome::kWritten, ring.Write(line).outcome);
  std::vector<std::string> lines;
  reader.Read(ring.view(), ring.size(), false, &lines);
  EXPECT_EQ(written, lines);
  lines.clear();
  reader.Read(ring.view(), ring.size(), false, &lines);
  reader.Read(ring.view(), ring.size(), true, &lines);  // a stale wrap signal shows nothing again
  EXPECT_TRUE(lines.empty());

  ASSERT_EQ(RingWriteOutcome::kWritten, ring.Write("later").outcome);
  reader.Read(ring.view(), ring.size(), false, &lines);
  EXPECT_EQ(std::vector<std::string>{"later"}, lines);
}

TEST(LogRingReadTest, FollowsTheWriterAcrossWraps) {
  MemoryRing ring(160);
  LogRingReader reader(kKey);
  std::vector<std::string> expected, lines;
  for (int i = 0; i < 40; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(i % 23, '.');
    const RingWriteResult result = ring.Write(line);
    ASSERT_EQ(RingWriteOutcome::kWritten, result.outcome);
    expected.push_back(result.length > line.size() ? line : line.substr(0, result.length - 1));
    reader.Read(ring.view(), ring.size(), result.wrapped, &lines);
  }
  EXPECT_EQ(expected, lines);
}

TEST(LogRingReadTest, WaitsForAClaimedBlockThatIsNotWrittenYet) {
  MemoryRing ring(4096);
  LogRingReader reader(kKey);
  ASSERT_EQ(RingWriteOutcome::kWritten, ring.Write("before").outcome);
  // A writer claims 16 bytes and has not written them when the next writer finishes.
  const uint32_t gap = ring.offset();
  ring.set_offset(gap + 16);
  ASSERT_EQ(RingWriteOutcome::kWritten, ring.Write("after").outcome);

  std::vector<std::string> lines;
  for (int poll = 0; poll < 5; ++poll) reader.Read(ring.view(), ring.size(), false, &lines);
  EXPECT_EQ(std::vector<std::string>{"before"}, lines);

  // The slow writer finishes.
  ring.set_offset(gap);
  ASSERT_EQ(RingWriteOutcome::kWritten, ring.Write("slow").outcome);
  ring.set_offset(gap + 32);
  reader.Read(ring.view(), ring.size(), false, &lines);
  EXPECT_EQ((std::vector<std::string>{"before", "slow", "after"}), lines);
}

TEST(LogRingReadTest, PassesOverAClaimThatIsNeverWritten) {
  MemoryRing ring(4096);
  LogRingReader reader(kKey);
  ring.set_offset(16);  // claimed by a writer that died
  ASSERT_EQ(RingWriteOutcome::kWritten, ring.Write("after").outcome);
  std::vector<std::string> lines;
  for (int poll = 0; poll < 100 && lines.empty(); ++poll) reader.Read(ring.view(), ring.size(), false, &lines);
  EXPECT_EQ(std::vector<std::string>{"after"}, lines);
}

TEST(LogRingWriteTest, ConcurrentWritersNeverShareBytes) {
  const int kThreads = 4, kPerThread = 300;
  MemoryRing ring(kThreads * kPerThread * 48);  // room for every record: no wrap
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kPerThread; ++i) {
        const std::string line = "thread " + std::to_string(t) + " record " + std::to_string(i);
        EXPECT_EQ(RingWriteOutcome::kWritten, ring.Write(line).outcome);
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();

  LogRingReader reader(kKey);
  std::vector<std::string> lines;
  reader.Read(ring.view(), ring.size(), false, &lines);
  std::set<std::string> unique(lines.begin(), lines.end());
  EXPECT_EQ(size_t(kThreads * kPerThread), lines.size());
  EXPECT_EQ(lines.size(), unique.size());
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i)
      EXPECT_EQ(1u, unique.count("thread " + std::to_string(t) + " record " + std::to_string(i)));
  }
}

TEST(LogRingWriteTest, ConcurrentWritersAroundASmallRingKeepItConsistent) {
  const int kThreads = 4, kPerThread = 500;
  MemoryRing ring(320);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const RingWriteResult result = ring.Write("writer " + std::to_string(t) + std::string(i % 40, '+'));
        EXPECT_EQ(RingWriteOutcome::kWritten, result.outcome);
        EXPECT_LE(result.offset + result.length, 320u);
        EXPECT_EQ(0u, result.offset % 16);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_LT(ring.offset(), 320u);
  EXPECT_EQ(0u, ring.offset() % 16);
}

}  // namespace
