/*
 * Runs one reader and one monitor through a whole cycle of a 128-byte record area: filling, full,
 * the reader's catch-up and recording from slot 0 again.
 */
#include "services/perf/PerfSectionReader.h"

#include <gtest/gtest.h>

#include "services/perf/PerfMon.h"

namespace {

PerfMonNames ReaderTestNames() {
  const std::wstring suffix = std::to_wstring(GetCurrentProcessId());
  PerfMonNames names;
  names.section = L"Local\\LumoPerfReaderTestSection-" + suffix;
  names.header_lock = L"Local\\LumoPerfReaderTestLock-" + suffix;
  names.full_event = L"Local\\LumoPerfReaderTestFull-" + suffix;
  return names;
}

PerfRecord Numbered(uint32_t n) {
  PerfRecord record = {};
  record.words[2] = n;
  return record;
}

TEST(PerfSectionReaderTest, AFullAreaIsReadToItsEndAndRecordingStartsAgainAtSlotZero) {
  const PerfMonNames names = ReaderTestNames();
  CPerfSectionReader reader(names);
  ASSERT_TRUE(reader.Create(128));  // slots 0, 32 and 64 end below the capacity
  CPerfMon monitor(names);
  monitor.Open();
  EXPECT_TRUE(monitor.Append(Numbered(1)));
  EXPECT_EQ(1u, reader.Collect().size());
  EXPECT_TRUE(monitor.Append(Numbered(2)));
  EXPECT_TRUE(monitor.Append(Numbered(3)));
  // Slot 96 would end at 128, not below the capacity: the writer sets the full event, clears
  // enabled and puts the cursor back to 0.
  EXPECT_FALSE(monitor.Append(Numbered(4)));  // full
  EXPECT_TRUE(reader.WaitForFull(1000));
  const auto rest = reader.Collect();
  ASSERT_EQ(2u, rest.size());
  EXPECT_EQ(2u, rest[0].record.words[2]);
  EXPECT_EQ(64u, rest[1].slot);
  EXPECT_EQ(1, reader.header()->enabled);
  EXPECT_TRUE(monitor.Append(Numbered(5)));
  const auto again = reader.Collect();
  ASSERT_EQ(1u, again.size());
  EXPECT_EQ(0u, again[0].slot);
  EXPECT_EQ(5u, again[0].record.words[2]);
  // WaitForFull consumed the event and Collect cleared full_seen_, so a zero wait finds nothing.
  EXPECT_FALSE(reader.WaitForFull(0));
}

}  // namespace
