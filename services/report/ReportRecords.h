#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/client/CommandStats.h"
#include "services/report/ReportStream.h"

// The records of the statistics reports and how each is written into a packet part (all
// numbers big-endian, texts as CReportStream::WriteString writes them).

// Report ids; each is also the report's switch (ReportMgr.h).
constexpr uint16_t kLoginStatReportId = 5231;
constexpr uint16_t kSyncStatReportId = 5232;
constexpr uint16_t kCommandStatReportId = 5233;

// The common part that heads every report: the machine and the product. Built once per process.
struct ReportMachineRecord {
  std::string guid_text;  // the report library's machine GUID, 32 lower-case hexadecimal digits
  uint64_t product_version = 0;
  uint32_t supply_id = 0;
  uint64_t account = 0;  // always 0 in this program
  uint16_t os_major = 0;
  uint16_t os_minor = 0;
  uint16_t os_build = 0;
  uint16_t service_pack_major = 0;
  uint16_t processor_architecture = 0;
  uint16_t language = 0;
  uint64_t browser_version = 0;
  std::string machine_id_text;  // the MAC-based machine id, empty when there is none
};

// One login measured by the settings controller (report 5231).
struct LoginStatRecord {
  uint32_t account = 0;  // written as a u64
  uint8_t result1 = 0;
  uint8_t result2 = 0;
  uint32_t duration_ms = 0;  // clock ticks from the start to the report
  uint8_t pending = 0;       // 1 while the login is measured
};

// The statistics of one sync task (report 5232). The task decides what most counters mean;
// only their widths and order travel.
struct SyncStatRecord {
  uint64_t size = 0;
  uint32_t event_type = 0;
  uint32_t task_kind = 0;
  uint32_t result = 0;
  uint8_t flag1 = 0;
  uint32_t counter6 = 0;
  uint32_t counter7 = 0;
  uint32_t counter8 = 0;
  uint8_t flag2 = 0;
  uint32_t counter10 = 0;
  uint32_t counter11 = 0;
  uint32_t counter12 = 0;
  uint32_t duration_ms = 0;  // measured with GetTickCount
  uint32_t counter14 = 0;
  uint32_t counter15 = 0;
};

void WriteStatRecord(CReportStream* stream, const ReportMachineRecord& record);
void WriteStatRecord(CReportStream* stream, const LoginStatRecord& record);
void WriteStatRecord(CReportStream* stream, const SyncStatRecord& record);

// The protocol client's command statistics (report 5233): a u32 count, then each record's six
// u32 words. At most kMaxCommandStatsPerReport records go into one report (the part's buffer
// holds no more); the count says how many were written.
constexpr size_t kMaxCommandStatsPerReport = 2048;
void WriteStatRecord(CReportStream* stream, const std::vector<DiskNetWork::CommandStatRecord>& records);

// "a.b.c.d" as a u64: high 32 bits (a << 16) | b, low 32 bits (c << 16) | d; 0 when the text is
// not four numbers.
uint64_t ParseReportVersion(const std::wstring& text);
