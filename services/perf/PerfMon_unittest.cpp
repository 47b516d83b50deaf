/*
 * Checks CPerfMon as a writer against a CPerfSectionReader acting as the reader, each test on
 * names of its own. The tests cover header repair on Open, where records land, the end of the
 * record area, hostile headers, concurrent writers, a held header lock and the start-up record.
 * Most tests create the reader before opening the monitor, since only the reader switches
 * recording on; a monitor opened first sees enabled 0 and appends nothing.
 */
#include "services/perf/PerfMon.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "Util/CoreLog.h"
#include "Util/ScopedWinHandle.h"
#include "services/perf/PerfSectionReader.h"

namespace {

// Names of this test's own objects, so test programs never meet the suite's section or each other.
PerfMonNames TestNames() {
  // The process id keeps test programs apart and the counter keeps this program's calls apart:
  // process 1234's third call gives the suffix "1234-3", so no two tests share a section.
  static int counter = 0;
  const std::wstring suffix = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
  PerfMonNames names;
  names.section = L"Local\\LumoPerfTestSection-" + suffix;
  names.header_lock = L"Local\\LumoPerfTestLock-" + suffix;
  names.full_event = L"Local\\LumoPerfTestFull-" + suffix;
  return names;
}

// A reader's section with recording on and one program's monitor opened on it.
struct RecordingSection {
  // Members are built in declaration order, names first because the reader and monitor are built
  // from it; the body then runs Create before Open, so the monitor finds version 1, a good
  // capacity and recording on.
  explicit RecordingSection(uint32_t capacity = kPerfDefaultCapacity) {
    EXPECT_TRUE(reader.Create(capacity));
    monitor.Open();
  }
  PerfMonNames names = TestNames();
  CPerfSectionReader reader{names};
  CPerfMon monitor{names};
};

PerfRecord Marked(uint32_t a, uint32_t b) {
  // MakeStartupRecord(0) sets words 0 and 1 to 4 and 6 and the elapsed time to zero; words 2 and 3
  // then carry the marks that tell records apart.
  PerfRecord record = MakeStartupRecord(0);
  record.words[2] = a;
  record.words[3] = b;
  return record;
}

TEST(PerfMonTest, OpenGivesABadHeaderVersionOneAndTheDefaultCapacityAndKeepsTheRest) {
  struct Case {
    LONG version, capacity;
    LONG expected_capacity;
  };
  // 0xFFFE0 is kPerfDefaultCapacity, the 1 MiB section less its 32-byte header; cursor 96 and
  // enabled 7 show that Open leaves both alone whatever it does to version and capacity.
  const Case cases[] = {
      {0, 0, 0xFFFE0},         // a new section
      {1, 0x1000, 0x1000},     // a good header keeps its capacity
      {2, 0x1000, 0xFFFE0},    // another version
      {1, 0, 0xFFFE0},         // no capacity
  };
  for (const Case& c : cases) {
    const PerfMonNames names = TestNames();
    CPerfSectionReader reader(names);
    ASSERT_TRUE(reader.Create());
    reader.header()->version = c.version;
    reader.header()->capacity = c.capacity;
    reader.header()->cursor = 96;
    reader.header()->enabled = 7;
    CPerfMon monitor(names);
    monitor.Open();
    ASSERT_TRUE(monitor.is_open());
    EXPECT_EQ(1, reader.header()->version) << c.version << "/" << c.capacity;
    EXPECT_EQ(c.expected_capacity, reader.header()->capacity) << c.version << "/" << c.capacity;
    EXPECT_EQ(96, reader.header()->cursor);
    EXPECT_EQ(7, reader.header()->enabled);
  }
}

TEST(PerfMonTest, ANewSectionWaitsForTheReaderToSwitchRecordingOn) {
  const PerfMonNames names = TestNames();
  CPerfMon monitor(names);
  monitor.Open();
  ASSERT_TRUE(monitor.is_open());
  // With no reader, Open creates the section itself: the all-zero header gets version 1 and the
  // default capacity, but enabled stays 0, so the append is refused and the cursor stays put.
  EXPECT_EQ(0xFFFE0u, monitor.capacity());
  EXPECT_FALSE(monitor.Append(MakeStartupRecord(1)));
  EXPECT_EQ(0, monitor.header()->cursor);
  // Closed: nothing at all.
  monitor.Close();
  EXPECT_FALSE(monitor.is_open());
  EXPECT_FALSE(monitor.Append(MakeStartupRecord(1)));
}

TEST(PerfMonTest, RecordsLandInTheirSlotsAndTheReaderCollectsThem) {
  RecordingSection section;
  CPerfSectionReader& reader = section.reader;
  CPerfMon& monitor = section.monitor;
  ASSERT_TRUE(monitor.Append(MakeStartupRecord(0x1122334455667788ull)));
  ASSERT_TRUE(monitor.Append(Marked(1, 2)));
  // Each append moves the cursor on by 32, from 0 to 32 to 64; a second Collect is empty because
  // the reader's next slot already equals the cursor.
  EXPECT_EQ(64, reader.header()->cursor);
  const auto entries = reader.Collect();
  ASSERT_EQ(2u, entries.size());
  // 0x1122334455667788 splits into 0x55667788 in word 4 and 0x11223344 in word 5.
  const uint32_t first[8] = {4, 6, 0, 0, 0x55667788, 0x11223344, 0, 0};  // elapsed time low word first
  EXPECT_EQ(0, memcmp(first, entries[0].record.words, sizeof first));
  EXPECT_EQ(32u, entries[1].slot);
  EXPECT_EQ(2u, entries[1].record.words[3]);
  EXPECT_TRUE(reader.Collect().empty());
}

TEST(PerfMonTest, TheLastSlotBeforeTheCapacityIsUsedAndTheNextAppendSignalsFull) {
  RecordingSection section;
  CPerfSectionReader& reader = section.reader;
  CPerfMon& monitor = section.monitor;
  const LONG capacity = reader.header()->capacity;
  // With capacity 0xFFFE0 the slot at capacity - 64 ends at 0xFFFC0, below the capacity, so it is
  // written and the cursor moves to capacity - 32.
  reader.header()->cursor = capacity - 64;
  ASSERT_TRUE(monitor.Append(Marked(9, 9)));
  EXPECT_EQ(capacity - 32, reader.header()->cursor);
  EXPECT_EQ(9u, reinterpret_cast<PerfRecord*>(reader.records() + capacity - 64)->words[2]);
  std::vector<uint8_t> last(reader.records() + capacity - 32, reader.records() + capacity);

  // This slot would end exactly at the capacity, not strictly below it: the writer resets the
  // cursor, clears enabled, sets the full event and leaves the slot's bytes unchanged.
  EXPECT_FALSE(monitor.Append(Marked(10, 10)));
  EXPECT_EQ(0, reader.header()->cursor);
  EXPECT_EQ(0, reader.header()->enabled);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(reader.full_event(), 0));
  EXPECT_EQ(last, std::vector<uint8_t>(reader.records() + capacity - 32, reader.records() + capacity));
  EXPECT_FALSE(monitor.Append(Marked(11, 11)));  // off until the reader turns it on again
  EXPECT_EQ(0, reader.header()->cursor);
}

TEST(PerfMonTest, FullWithoutAReaderEventOnlyStopsRecording) {
  const PerfMonNames names = TestNames();
  CPerfMon monitor(names);
  monitor.Open();
  // No reader created the full event, so SignalFull can only clear enabled; recording is switched
  // on by hand and the cursor put on the slot that ends at the capacity.
  monitor.header()->enabled = 1;
  monitor.header()->cursor = monitor.capacity() - 32;
  EXPECT_FALSE(monitor.Append(Marked(1, 1)));
  EXPECT_EQ(0, monitor.header()->enabled);
}

TEST(PerfMonTest, AHostileHeaderNeverMovesAWriteOutsideTheView) {
  struct Case {
    const char* what;
    LONG capacity;
    LONG cursor;
    bool written;
  };
  const LONG room = kPerfDefaultCapacity;  // the view less the header
  // With capacity() clamped to 0xFFFE0, slot room - 64 fits and room - 32 does not; a capacity of
  // 100 lets slot 64 (ending at 96) through and refuses slot 96 (ending at 128).
  const Case cases[] = {
      {"capacity far beyond the view, cursor at its last slot", 0x7FFFFFFF, room - 64, true},
      {"capacity far beyond the view, cursor at the view's end", 0x7FFFFFFF, room - 32, false},
      {"cursor beyond the view", 0x7FFFFFFF, 0x200000, false},
      {"negative cursor", 0x7FFFFFFF, -32, false},
      {"capacity that is not a whole number of records, a slot that fits", 100, 64, true},
      {"capacity that is not a whole number of records, a slot that does not", 100, 96, false},
  };
  for (const Case& c : cases) {
    // A fresh section per case, so one case's cleared enabled flag cannot refuse the next.
    RecordingSection section;
    CPerfSectionReader& reader = section.reader;
    CPerfMon& monitor = section.monitor;
    reader.header()->capacity = c.capacity;
    reader.header()->cursor = c.cursor;
    EXPECT_EQ(c.written, monitor.Append(Marked(5, 5))) << c.what;
    EXPECT_LE(monitor.capacity(), static_cast<uint32_t>(room)) << c.what;
  }
}

TEST(PerfMonTest, ConcurrentWritersNeverShareASlot) {
  const PerfMonNames names = TestNames();
  CPerfSectionReader reader(names);
  ASSERT_TRUE(reader.Create());
  // 8 writers of 500 records fill 4000 slots, 128000 bytes, far below 0xFFFE0, so the area never
  // fills and the cursor must end at exactly 128000.
  const int kThreads = 8, kRecords = 500;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // Each writer has its own object, as each program of the suite has.
    writers.emplace_back([&names, t] {
      CPerfMon monitor(names);
      monitor.Open();
      for (int i = 0; i < kRecords; ++i) monitor.Append(Marked(t, i));
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(kThreads * kRecords * 32, reader.header()->cursor);
  std::set<std::pair<uint32_t, uint32_t>> seen;
  // Every (thread, index) pair is distinct, so 4000 distinct pairs means no slot was written
  // twice.
  for (const auto& entry : reader.Collect()) seen.insert({entry.record.words[2], entry.record.words[3]});
  EXPECT_EQ(static_cast<size_t>(kThreads * kRecords), seen.size());
}

TEST(PerfMonTest, AHeldHeaderLockDelaysOpenButDoesNotStopIt) {
  const PerfMonNames names = TestNames();
  ScopedKernelHandle held(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ScopedKernelHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread holder([&] {
    ScopedKernelHandle lock(CreateMutexW(nullptr, TRUE, names.header_lock.c_str()));
    SetEvent(held.get());
    WaitForSingleObject(release.get(), 30000);
    ReleaseMutex(lock.get());
  });
  // Waiting on held makes sure the thread owns the header lock before Open tries to take it.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held.get(), 30000));
  core_log::ScopedLogCapture log;
  CPerfMon monitor(names);
  // The holder keeps the lock until release is set after Open, so Open must stop waiting after 100
  // ms and go on, which the captured log line confirms.
  monitor.set_lock_timeout_ms(100);
  monitor.Open();
  EXPECT_TRUE(monitor.is_open());
  EXPECT_EQ(1, monitor.header()->version);
  EXPECT_TRUE(log.Contains("going on without it"));
  SetEvent(release.get());
  holder.join();
}

// A standard user may not create objects under "Global\\" (it takes SeCreateGlobalPrivilege,
// which Wine grants everyone, so only the names can be checked here): the suite's objects are
// the session's own, and a reader and a writer of the session still meet under them.
TEST(PerfMonTest, TheSuiteNamesAreTheSessionsOwnAndReaderAndWriterMeetUnderThem) {
  const PerfMonNames names;
  for (const std::wstring* name : {&names.section, &names.header_lock, &names.full_event}) {
    EXPECT_EQ(0u, name->rfind(L"Local\\", 0)) << name->c_str();
  }
  CPerfSectionReader reader{names};
  ASSERT_TRUE(reader.Create(kPerfDefaultCapacity));
  CPerfMon monitor{names};
  monitor.Open();
  ASSERT_TRUE(monitor.is_open());
  RecordStartupTime(monitor);
  EXPECT_LE(1u, reader.Collect().size());  // a Lumo that other tests start may add its own
}

// Joins a FILETIME's halves into one count of 100-nanosecond intervals.
uint64_t Value(const FILETIME& time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

TEST(PerfMonTest, TheStartupRecordMeasuresFromProcessCreation) {
  RecordingSection section;
  CPerfSectionReader& reader = section.reader;
  CPerfMon& monitor = section.monitor;
  FILETIME creation, exit, kernel, user, before, after;
  ASSERT_TRUE(GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user));
  GetSystemTimeAsFileTime(&before);
  RecordStartupTime(monitor);
  GetSystemTimeAsFileTime(&after);
  const auto entries = reader.Collect();
  ASSERT_EQ(1u, entries.size());
  const PerfRecord& record = entries[0].record;
  EXPECT_EQ(4u, record.words[0]);
  EXPECT_EQ(6u, record.words[1]);
  const uint64_t elapsed = (uint64_t(record.words[5]) << 32) | record.words[4];
  // The record takes its "now" between before and after, so its elapsed time lies between those
  // two times less the creation time.
  EXPECT_GE(elapsed, Value(before) - Value(creation));
  EXPECT_LE(elapsed, Value(after) - Value(creation));
}

}  // namespace
