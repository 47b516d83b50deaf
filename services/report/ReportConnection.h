#pragma once

#include <cstdint>
#include <string>

#include "services/report/ReportClient.h"
#include "services/report/ReportRecords.h"
#include "services/report/ReportStream.h"

// One report packet's client, on the sender's stack: creates the library's report client for
// the report server and releases it again. Every call without a client answers FALSE (0).
// One thread.
class CReportConnection {
 public:
  CReportConnection(const ReportLibraryExports& exports, const std::string& host, uint32_t port);
  ~CReportConnection();
  CReportConnection(const CReportConnection&) = delete;
  CReportConnection& operator=(const CReportConnection&) = delete;

  bool has_client() const { return client_ != nullptr; }
  uint16_t packet_id() const { return packet_id_; }
  void set_packet_id(uint16_t id) { packet_id_ = id; }

  // The 18-byte header with the packet id.
  BOOL SendHeader();
  // The common part: the machine record.
  BOOL SendRecord(const ReportMachineRecord& record);
  // The report's own part.
  BOOL SendData(const CReportStream& data);
  // Finishes the packet; non-zero when the library took it.
  uint8_t Commit();

 private:
  const ReportLibraryExports& exports_;
  IReportClient* client_ = nullptr;
  uint16_t packet_id_ = 5000;  // until the send names its report
  uint32_t port_;
  std::string host_;
};
