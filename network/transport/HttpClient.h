#pragma once

#include "network/transport/HttpReply.h"
#include "network/transport/TcpClient.h"

namespace DiskNetWork {

// HTTP client (kind 1): a TCP client whose stream carries HTTP replies; each whole reply is
// reported with its body. A malformed reply (header block over 64 KiB, unreadable or oversized
// Content-Length) closes the socket.
class CHttpClient : public CTcpClient {
 public:
  explicit CHttpClient(IConnEvents* events) : CTcpClient(events) {}

 protected:
  void OnInput() override;

 private:
  CHttpReplyParser parser_;
};

}  // namespace DiskNetWork
