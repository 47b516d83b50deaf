/*
 * Adapts a report manager to the protocol client's command-report sink: each batch of command
 * statistics goes to SendCommandStatReport with the manager the sink holds by reference.
 */
#include "services/report/CommandReportSink.h"

#include "services/report/ReportSend.h"

namespace {

class CCommandReportSink : public DiskNetWork::ICommandReportSink {
 public:
  explicit CCommandReportSink(CReportMgr& manager) : manager_(manager) {}
  void SendCommandStats(const std::vector<DiskNetWork::CommandStatRecord>& records) override {
    SendCommandStatReport(manager_, records);
  }

 private:
  CReportMgr& manager_;
};

}  // namespace

std::shared_ptr<DiskNetWork::ICommandReportSink> MakeCommandReportSink(CReportMgr& manager) {
  return std::make_shared<CCommandReportSink>(manager);
}
