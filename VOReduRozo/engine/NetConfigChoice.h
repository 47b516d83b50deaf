#pragma once

#include <cstdint>
#include <string>

#include "Util/ProxyInfo.h"
#include "VOReduRozo/DBHelper/RecordTypes.h"
#include "transfer/IDiskTransferMgr.h"

// How an account's connection settings (its Config row) become proxy settings for the protocol
// client and the transfer manager. Pure; any thread.
struct NetConfigChoice {
  // Kind for IRemoteInterface::SetProxy: 0 HTTP, 1 SOCKS4, 2 SOCKS5, 3 none.
  int protocolKind = 3;
  // For the transfer manager: type 0 none, 1 SOCKS5, 2 SOCKS4, 3 HTTP, 5 the system's; host,
  // port, user and password as the protocol client gets them.
  DiskTransfer::Download::ProxyInfo transfer;
};

// ProxyType 1 is no proxy; 2 the system's proxy (`system` as GetSystemProxyInfo filled it, or
// null when there was none); 3, 4 and 5 the row's server as HTTP, SOCKS4 and SOCKS5; any other
// value the row's server with no proxy kind. The port is the low 16 bits of ProxyPort (80 when
// the row's server is not used); user and password only when NeedUserPwd is set.
NetConfigChoice ChooseNetConfig(const ConfigRecord& row, const SystemProxyInfo* system);

// The row as a log line: every column, the proxy password only as "(set)" or "(empty)".
std::wstring DescribeConfigRecord(const ConfigRecord& row);
