/*
 * Wraps one library report client: the constructor creates it for the host and port, and the
 * destructor releases it through the exports held by reference, which must outlive the connection.
 * Each send step checks for a client first, in the order header, record, data, Commit.
 */
#include "services/report/ReportConnection.h"

CReportConnection::CReportConnection(const ReportLibraryExports& exports, const std::string& host, uint32_t port)
    : exports_(exports), port_(port), host_(host) {
  if (exports_.create_client) client_ = exports_.create_client(host_.c_str(), port_, 1);
}

CReportConnection::~CReportConnection() {
  if (client_ != nullptr) exports_.release_client(client_);
}

BOOL CReportConnection::SendHeader() {
  if (client_ == nullptr) return FALSE;
  // packet_id_ is 5000 unless set_packet_id ran before this call.
  const ReportPacketHeader header = BuildReportHeader(packet_id_);
  return client_->SetHeader(&header);
}

BOOL CReportConnection::SendRecord(const ReportMachineRecord& record) {
  if (client_ == nullptr) return FALSE;
  CReportStream stream;
  WriteStatRecord(&stream, record);
  return client_->AddCommonPart(stream.data(), static_cast<uint32_t>(stream.size()));
}

BOOL CReportConnection::SendData(const CReportStream& data) {
  if (client_ == nullptr) return FALSE;
  return client_->AddDataPart(data.data(), static_cast<uint32_t>(data.size()));
}

uint8_t CReportConnection::Commit() { return client_ != nullptr ? client_->Commit() : 0; }
