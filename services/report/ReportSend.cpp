/*
 * Sends one statistics report per call. A single template readies the manager, then under the send
 * lock checks that the library is started, the report's switch is on and a common record exists.
 * It then writes one packet of header, common record and data record through a fresh connection;
 * the public functions only choose the report id and the record.
 */
#include "services/report/ReportSend.h"

#include "Util/CodePage.h"
#include "Util/Settings.h"
#include "Util/CriticalSectionLock.h"
#include "services/report/ReportConnection.h"

namespace {

template <typename Record>
uint8_t SendReport(CReportMgr& manager, uint16_t report_id, const Record& record) {
  if (!manager.EnsureReady()) return 0;
  CCriticalSectionLock lock(manager.send_lock());
  // These checks run under the lock, so Shutdown cannot unload the library or drop the record
  // between a check and its use.
  if (!manager.started() || !manager.IsSwitchOn(report_id) || manager.machine_record() == nullptr) return 0;
  // Created and released under the lock too, so Shutdown never unloads the library under it.
  CReportConnection connection(manager.exports(), WideToMultiByte(settings::ReportServerHost(), CP_ACP),
                               settings::ReportServerPort());
  connection.set_packet_id(report_id);
  connection.SendHeader();
  connection.SendRecord(*manager.machine_record());
  CReportStream data;
  WriteStatRecord(&data, record);
  connection.SendData(data);
  // Commit's byte is the result; every earlier return gives 0.
  return connection.Commit();
}

}  // namespace

uint8_t SendLoginStat(CReportMgr& manager, const LoginStatRecord& record) {
  return SendReport(manager, kLoginStatReportId, record);
}

uint8_t SendStatReport(CReportMgr& manager, const SyncStatRecord& record) {
  return SendReport(manager, kSyncStatReportId, record);
}

uint8_t SendCommandStatReport(CReportMgr& manager, const std::vector<DiskNetWork::CommandStatRecord>& records) {
  if (records.empty()) return 0;
  return SendReport(manager, kCommandStatReportId, records);
}
