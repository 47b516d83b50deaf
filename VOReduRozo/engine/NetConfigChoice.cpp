/*
 * Turns a Config row's proxy settings into one proxy choice shared by the protocol client and the
 * transfer manager, and renders the row as a log line. ChooseNetConfig starts from no proxy:
 * transfer type 0, port 80 and protocol kind 3. The row's ProxyType then picks the server and both
 * kinds. DescribeConfigRecord prints every column but shows the password only as set or empty.
 */
#include "VOReduRozo/engine/NetConfigChoice.h"

#include "VOReduRozo/engine/ServerIds.h"

NetConfigChoice ChooseNetConfig(const ConfigRecord& row, const SystemProxyInfo* system) {
  NetConfigChoice choice;
  DiskTransfer::Download::ProxyInfo& proxy = choice.transfer;
  proxy.type = 0;
  proxy.port = 80;
  // Copies the row's host and the low 16 bits of its port, so a port of 0x10050 becomes 0x50 (80).
  // User and password are copied only when NeedUserPwd is nonzero; otherwise they stay empty.
  auto takeRowServer = [&] {
    proxy.host = row.strProxyServer;
    proxy.port = row.uiProxyPort & 0xFFFF;
    if (row.uiNeedUserPwd) {
      proxy.user = row.strProxyUsername;
      proxy.password = row.strProxyPassword;
    }
  };
  switch (row.uiProxyType) {
    case 1:
      choice.protocolKind = 3;
      break;
    case 2:
      // A system proxy that is disabled, has no host or was not given counts as none. That leaves
      // host empty, port 80 and transfer type 0.
      if (system && system->enabled && !system->host.empty()) {
        proxy.host = system->host;
        proxy.port = system->port & 0xFFFF;
        choice.protocolKind = 0;
        proxy.type = 5;
      } else {
        choice.protocolKind = 3;
      }
      break;
    case 3:
      takeRowServer();
      choice.protocolKind = 0;
      proxy.type = 3;
      break;
    case 4:
      takeRowServer();
      choice.protocolKind = 1;
      proxy.type = 2;
      break;
    case 5:
      takeRowServer();
      choice.protocolKind = 2;
      proxy.type = 1;
      break;
    // Any other ProxyType still fills host, port and credentials from the row, but leaves both
    // kinds at none.
    default:
      takeRowServer();
      choice.protocolKind = 3;
      break;
  }
  return choice;
}

std::wstring DescribeConfigRecord(const ConfigRecord& row) {
  const auto n = [](uint64_t value) { return std::to_wstring(value); };
  return L"{VUNumber=" + row.strVUNumber + L", UserName=" + row.strUserName + L", GUID=" + row.strGUID +
         L", LocalPath=" + row.strLocalPath + L", ProxyServer=" + row.strProxyServer +
         L", ProxyPort=" + n(row.uiProxyPort) + L", DownloadSpeed=" + n(row.uiDownloadSpeed) +
         L", UploadSpeed=" + n(row.uiUploadSpeed) + L", ParentID=" + n(ServerId(row.ucParentId)) +
         L", SyncVersion=" + n(row.ullSyncVersion) + L", ShowTrayTips=" + n(row.uiShowTrayTips) +
         L", DownloadType=" + n(row.uiDownloadType) + L", UploadType=" + n(row.uiUploadType) +
         L", ProxyType=" + n(row.uiProxyType) + L", NeedUserPwd=" + n(row.uiNeedUserPwd) +
         L", ProxyUsername=" + row.strProxyUsername +
         L", ProxyPassword=" + (row.strProxyPassword.empty() ? L"(empty)" : L"(set)") +
         L", StartWithComputer=" + n(row.uiStartWithComputer) + L", LoginCount=" + n(row.uiLoginCount) + L"}";
}
