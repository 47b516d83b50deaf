/*
 * Hands out one process-wide sink whose SendCommandStats ignores its records; every caller of
 * DefaultCommandReportSink shares that same instance.
 */
#include "network/client/ReportSink.h"

namespace DiskNetWork {
namespace {

class CSwitchedOffReportSink : public ICommandReportSink {
 public:
  void SendCommandStats(const std::vector<CommandStatRecord>&) override {}
};

}  // namespace

std::shared_ptr<ICommandReportSink> DefaultCommandReportSink() {
  static const std::shared_ptr<ICommandReportSink> sink = std::make_shared<CSwitchedOffReportSink>();
  return sink;
}

}  // namespace DiskNetWork
