#pragma once

#include <memory>

#include "network/client/ReportSink.h"
#include "services/report/ReportMgr.h"

// The protocol client's command statistics sent as report 5233 through a report manager
// (CRemotInterface::SetReportSink(MakeCommandReportSink(CReportMgr::Instance()))). The manager
// must outlive the sink.
std::shared_ptr<DiskNetWork::ICommandReportSink> MakeCommandReportSink(CReportMgr& manager);
