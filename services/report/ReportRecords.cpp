/*
 * Writes each report record into a packet part field by field, with a fixed order and width,
 * through CReportStream's big-endian writers. It also packs a dotted four-number version into the
 * u64 that the machine record carries. The order here is the wire layout, so moving or resizing a
 * field changes every report built from it.
 */
#include "services/report/ReportRecords.h"

#include <cwchar>

void WriteStatRecord(CReportStream* stream, const ReportMachineRecord& record) {
  stream->WriteString(record.guid_text.c_str());
  stream->WriteUInt64(record.product_version);
  stream->WriteUInt32(record.supply_id);
  stream->WriteUInt64(record.account);
  stream->WriteUInt16(record.os_major);
  stream->WriteUInt16(record.os_minor);
  stream->WriteUInt16(record.os_build);
  stream->WriteUInt16(record.service_pack_major);
  stream->WriteUInt16(record.processor_architecture);
  stream->WriteUInt16(record.language);
  stream->WriteUInt64(record.browser_version);
  // These two u64 words are always written as zero, which puts 16 zero bytes between the browser
  // version and the machine id.
  stream->WriteUInt64(0);
  stream->WriteUInt64(0);
  stream->WriteString(record.machine_id_text.c_str());
}

void WriteStatRecord(CReportStream* stream, const LoginStatRecord& record) {
  // The u32 account is widened to eight bytes, so account 10001 becomes 00 00 00 00 00 00 27 11.
  stream->WriteUInt64(record.account);
  stream->WriteByte(record.result1);
  stream->WriteByte(record.result2);
  stream->WriteUInt32(record.duration_ms);
  stream->WriteByte(record.pending);
}

void WriteStatRecord(CReportStream* stream, const SyncStatRecord& record) {
  stream->WriteUInt64(record.size);
  stream->WriteUInt32(record.event_type);
  stream->WriteUInt32(record.task_kind);
  stream->WriteUInt32(record.result);
  stream->WriteByte(record.flag1);
  stream->WriteUInt32(record.counter6);
  stream->WriteUInt32(record.counter7);
  stream->WriteUInt32(record.counter8);
  stream->WriteByte(record.flag2);
  stream->WriteUInt32(record.counter10);
  stream->WriteUInt32(record.counter11);
  stream->WriteUInt32(record.counter12);
  stream->WriteUInt32(record.duration_ms);
  stream->WriteUInt32(record.counter14);
  stream->WriteUInt32(record.counter15);
}

void WriteStatRecord(CReportStream* stream, const std::vector<DiskNetWork::CommandStatRecord>& records) {
  // A list of 2100 records writes a count of 2048 and 2048 × 24 = 49152 bytes of words; with the
  // count, that fits the 64 KiB part.
  const size_t count = records.size() < kMaxCommandStatsPerReport ? records.size() : kMaxCommandStatsPerReport;
  stream->WriteUInt32(static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const DiskNetWork::CommandStatRecord& record = records[i];
    stream->WriteUInt32(record.account);
    stream->WriteUInt32(record.reserved);
    stream->WriteUInt32(record.command);
    stream->WriteUInt32(record.server_status);
    stream->WriteUInt32(record.net_result);
    stream->WriteUInt32(record.elapsed_ms);
  }
}

uint64_t ParseReportVersion(const std::wstring& text) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Anything short of four numbers, such as "3.6", answers 0.
  if (swscanf(text.c_str(), L"%u.%u.%u.%u", &a, &b, &c, &d) != 4) return 0;
  const uint32_t high = (a << 16) | b;
  const uint32_t low = (c << 16) | d;
  return (static_cast<uint64_t>(high) << 32) | low;
}
