// Where the protocol client's command statistics go: the report service's command-statistics
// report (id 5233). The platform services own the real report manager; until the client is wired
// to it, the default sink behaves as that manager does with its report switch off and sends
// nothing. Tests plug in their own sink.
#ifndef NETWORK_REPORTSINK_H_
#define NETWORK_REPORTSINK_H_

#include <memory>
#include <vector>

#include "network/client/CommandStats.h"

namespace DiskNetWork {

class ICommandReportSink {
 public:
  virtual ~ICommandReportSink() = default;
  // One report of the records (never called with an empty list). Any thread; must not block
  // for long and must not call back into the protocol client. The caller ignores the outcome.
  virtual void SendCommandStats(const std::vector<CommandStatRecord>& records) = 0;
};

// The sink in use until the report service is wired in: drops every record.
std::shared_ptr<ICommandReportSink> DefaultCommandReportSink();

}  // namespace DiskNetWork

#endif  // NETWORK_REPORTSINK_H_
