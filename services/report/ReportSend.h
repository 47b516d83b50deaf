#pragma once

#include <cstdint>
#include <vector>

#include "network/client/CommandStats.h"
#include "services/report/ReportMgr.h"
#include "services/report/ReportRecords.h"

// Sending one statistics report: the manager makes itself ready (the machine facts, once); a
// report is sent only when the library is started, the report's switch is on and the common
// record exists. Then, under the manager's send lock, one packet: a client for the report
// server ("ReportServerHost", "ReportServerPort"), the header, the common record, the report's
// record, Commit. The result is Commit's byte, 0 when nothing was sent. Any thread.

// Report 5231: one login's statistics (the settings controller's).
uint8_t SendLoginStat(CReportMgr& manager, const LoginStatRecord& record);
// Report 5232: one sync task's statistics (the engine's, at the end of a task's run).
uint8_t SendStatReport(CReportMgr& manager, const SyncStatRecord& record);
// Report 5233: the protocol client's command statistics; nothing for an empty list.
uint8_t SendCommandStatReport(CReportMgr& manager, const std::vector<DiskNetWork::CommandStatRecord>& records);
