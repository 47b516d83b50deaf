#pragma once

// The proxy block that the transfer manager hands both engines, as the transport's proxy record
// for their content connections.

#include "network/transport/NetProxyRecord.h"
#include "transfer/DownloadRecords.h"

namespace DiskTransfer {

// The block's proxy types: 1 SOCKS5, 2 SOCKS4, 3 HTTP, 5 the system's proxy (HTTP) when it names
// a host; anything else (0, or 5 with no host) goes direct (kind 2).
DiskNetWork::NetProxyRecord ProxyRecordOf(const Download::ProxyBlock& block);

}  // namespace DiskTransfer
