#include "transfer/engines/common/ProxyBlockRecord.h"

#include <string>

#include "transfer/TransferHelpers.h"

namespace DiskTransfer {

DiskNetWork::NetProxyRecord ProxyRecordOf(const Download::ProxyBlock& block) {
  DiskNetWork::NetProxyRecord record;
  const std::string host = ReadField(block.host, sizeof(block.host));
  switch (block.type) {
    case 1: record.kind = 6; break;
    case 2: record.kind = 5; break;
    case 3: record.kind = 4; break;
    case 5: record.kind = host.empty() ? 2 : 4; break;
    default: record.kind = 2; break;
  }
  if (record.kind == 2) return record;
  record.host = host;
  record.port = block.port;
  record.user = ReadField(block.user, sizeof(block.user));
  record.password = ReadField(block.password, sizeof(block.password));
  return record;
}

}  // namespace DiskTransfer
