/*
 * Checks the part writers' byte layout and their end-of-buffer rule, the version packing, and the
 * cap on command statistics. For the end rule, each case fills a fresh stream to a given size and
 * then tries one write against the rule that a value may not reach the last byte.
 */
#include "services/report/ReportStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/report/ReportRecords.h"

namespace {

std::vector<uint8_t> StreamBytes(const CReportStream& stream) {
  return std::vector<uint8_t>(stream.data(), stream.data() + stream.size());
}

TEST(ReportStreamTest, WritersAreBigEndianAndStringsCarryLengthPlusOneAndAZero) {
  CReportStream stream;
  EXPECT_TRUE(stream.WriteByte(0xAB));
  EXPECT_TRUE(stream.WriteUInt16(0x0102));
  EXPECT_TRUE(stream.WriteUInt32(0x03040506));
  EXPECT_TRUE(stream.WriteUInt64(1));
  EXPECT_TRUE(stream.WriteString("hello"));
  EXPECT_TRUE(stream.WriteString(""));
  // "hello" is the length word 6, five letters and a zero; the empty string is length 1 and a
  // zero.
  const std::vector<uint8_t> expected = {0xAB, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 1,
                                         0x00, 0x06, 'h', 'e', 'l', 'l', 'o', 0x00, 0x00, 0x01, 0x00};
  EXPECT_EQ(expected, StreamBytes(stream));
}

TEST(ReportStreamTest, AValueThatWouldReachTheEndIsNotWritten) {
  struct Case {
    const char* what;
    size_t filled;  // bytes written before
    std::function<bool(CReportStream&)> write;
    bool written;
  };
  const size_t cap = CReportStream::kCapacity;
  // A write succeeds only while the size plus its length stays below kCapacity. So a u32 with
  // exactly four bytes left would fill the last byte and is refused, and a string of 3, which
  // needs 2 + 3 + 1 = 6 bytes, is refused with six left.
  const Case cases[] = {
      {"byte with two bytes left", cap - 2, [](CReportStream& s) { return s.WriteByte(1); }, true},
      {"byte with one byte left", cap - 1, [](CReportStream& s) { return s.WriteByte(1); }, false},
      {"u16 with three left", cap - 3, [](CReportStream& s) { return s.WriteUInt16(1); }, true},
      {"u16 with two left", cap - 2, [](CReportStream& s) { return s.WriteUInt16(1); }, false},
      {"u32 with four left", cap - 4, [](CReportStream& s) { return s.WriteUInt32(1); }, false},
      {"u64 with nine left", cap - 9, [](CReportStream& s) { return s.WriteUInt64(1); }, true},
      {"u64 with eight left", cap - 8, [](CReportStream& s) { return s.WriteUInt64(1); }, false},
      {"string of 3 with seven left", cap - 7, [](CReportStream& s) { return s.WriteString("abc"); }, true},
      {"string of 3 with six left", cap - 6, [](CReportStream& s) { return s.WriteString("abc"); }, false},
  };
  for (const Case& c : cases) {
    // Eight-byte writes fill until within eight bytes of the target, then single bytes reach it
    // exactly, all well before the end.
    CReportStream stream;
    while (stream.size() + 8 < c.filled) stream.WriteUInt64(0);
    while (stream.size() < c.filled) stream.WriteByte(0);
    ASSERT_EQ(c.filled, stream.size()) << c.what;
    EXPECT_EQ(c.written, c.write(stream)) << c.what;
    if (!c.written) {
      // A refused write must leave nothing behind in the buffer.
      EXPECT_EQ(c.filled, stream.size()) << c.what;
    }
  }
}

TEST(ReportVersionTest, FourNumbersPackIntoTwoWords) {
  struct Case {
    const wchar_t* text;
    uint64_t version;
  };
  // 7601 is 0x1DB1 and 17514 is 0x446A in the low word; three numbers, an empty text and letters
  // all fail the four-number scan and give 0.
  const Case cases[] = {
      {L"5.0.1416.204", 0x00050000058800CCull},
      {L"8.0.7601.17514", 0x000800001DB1446Aull},
      {L"1.2.3", 0},
      {L"", 0},
      {L"a.b.c.d", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.version, ParseReportVersion(c.text)) << ::testing::PrintToString(std::wstring(c.text));
}

TEST(ReportRecordsTest, CommandStatisticsAreCountedAndCapped) {
  // Each record is six u32 words, 24 bytes, and account 10001 shows as 0x00002711.
  std::vector<DiskNetWork::CommandStatRecord> records = {{10001, 0, 138, 0, 0, 25}, {10001, 0, 173, 20, 3, 7}};
  CReportStream stream;
  WriteStatRecord(&stream, records);
  const std::vector<uint8_t> expected = {0, 0, 0, 2,                                                      //
                                         0, 0, 0x27, 0x11, 0, 0, 0, 0, 0, 0, 0, 138, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                         0, 0, 0, 25,                                                     //
                                         0, 0, 0x27, 0x11, 0, 0, 0, 0, 0, 0, 0, 173, 0, 0, 0, 20, 0, 0, 0, 3,  //
                                         0, 0, 0, 7};
  EXPECT_EQ(expected, StreamBytes(stream));

  // 2148 records exceed the cap by 100; only 2048 are written.
  records.assign(kMaxCommandStatsPerReport + 100, DiskNetWork::CommandStatRecord{1, 0, 2, 3, 4, 5});
  CReportStream full;
  WriteStatRecord(&full, records);
  EXPECT_EQ(4 + kMaxCommandStatsPerReport * 24, full.size());
  // The count's low two bytes read 0x0800, which is 2048; its high bytes are zero.
  EXPECT_EQ(kMaxCommandStatsPerReport, (size_t(full.data()[2]) << 8) | full.data()[3]);
}

}  // namespace
