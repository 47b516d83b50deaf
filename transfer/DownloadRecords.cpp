/*
 * Turns the worker's wide-string task record and proxy settings into the downloader's fixed-size
 * blocks, and builds its startup, settings and registration blocks. Each fill zeroes the whole
 * block, sets its constant fields, then copies strings converted to the ANSI code page through
 * CopyToField, which bounds them to the field size. The callback pointer travels as two 32-bit
 * halves that StartupBlockCallback joins again.
 */
#include "transfer/DownloadRecords.h"
#include "Util/CodePage.h"

#include <cstring>

#include "transfer/DownloaderBackend.h"
#include "transfer/TransferHelpers.h"

namespace DiskTransfer {
namespace Download {

void InitBlankRequest(DownloadRequest* r) {
  // Zeroing first leaves every field not set below, and unused string bytes, at zero. FillRequest
  // later overwrites recordMode and recordValue from the record.
  memset(r, 0, sizeof(*r));
  r->recordMode = 5;
  r->value5 = 5;
  r->value32 = 32;
  r->one1 = 1;
  r->one2 = 1;
  r->recordValue = 0xFFFFFFFFu;
}

uint8_t RequestSmallFileMark(const DownloadTaskRecord& record) {
  if (record.smallFile) return 1;
  uint32_t high = static_cast<uint32_t>(record.fileSize >> 32);
  uint32_t low = static_cast<uint32_t>(record.fileSize);
  // Without the flag, a size counts as small only when it fits in 32 bits and lies between 1 and
  // 204799. For example, 100000 gives 1, while 0 or 5 GiB gives 0.
  return high == 0 && low > 0 && low < 204800 ? 1 : 0;
}

void FillRequest(const DownloadTaskRecord& record, uint32_t clientId, DownloadRequest* r) {
  InitBlankRequest(r);
  r->taskId = static_cast<uint32_t>(record.taskId);
  CopyToField(r->url, sizeof(r->url), WideToMultiByte(record.url, CP_ACP));
  CopyToField(r->localPath, sizeof(r->localPath), PathToAnsi(record.localPath));
  CopyToField(r->text2, sizeof(r->text2), WideToMultiByte(record.text2, CP_ACP));
  CopyToField(r->text3, sizeof(r->text3), WideToMultiByte(record.text3, CP_ACP));
  CopyToField(r->text4, sizeof(r->text4), WideToMultiByte(record.text4, CP_ACP));
  CopyToField(r->text5, sizeof(r->text5), WideToMultiByte(record.text5, CP_ACP));
  r->recordMode = static_cast<uint32_t>(record.two);
  r->smallFile = RequestSmallFileMark(record);
  r->recordOne = static_cast<uint8_t>(record.one);
  r->recordByte = record.pad;
  r->recordValue = static_cast<uint32_t>(record.reserved);
  r->clientId = clientId;
  // The 64-bit size is split: 0x100000010 gives sizeLow 16 and sizeHigh 1.
  r->sizeLow = static_cast<uint32_t>(record.fileSize);
  r->sizeHigh = static_cast<uint32_t>(record.fileSize >> 32);
  memcpy(r->digest, record.digest, sizeof(r->digest));
}

void FillProxyBlock(const ProxyInfo& proxy, ProxyBlock* b) {
  memset(b, 0, sizeof(*b));
  b->type = proxy.type;
  CopyToField(b->host, sizeof(b->host), WideToMultiByte(proxy.host, CP_ACP));
  // Only the low 16 bits of the port survive: 70000 becomes 4464.
  b->port = static_cast<uint16_t>(proxy.port);
  CopyToField(b->user, sizeof(b->user), WideToMultiByte(proxy.user, CP_ACP));
  CopyToField(b->password, sizeof(b->password), WideToMultiByte(proxy.password, CP_ACP));
  CopyToField(b->extra, sizeof(b->extra), WideToMultiByte(proxy.extra, CP_ACP));
}

static void SetEndpoint(Endpoint* e, const char* host, uint16_t port) {
  CopyToField(e->host, sizeof(e->host), host);
  e->port = port;
}

void FillStartupBlock(Ferrow::DlCallBack* callback, int firstDraw, int secondDraw, StartupBlock* b) {
  memset(b, 0, sizeof(*b));
  b->value5099 = 5099;
  b->value10 = 10;
  b->value1500 = 1500;
  b->value4 = 4;
  // The pointer is held in two 32-bit fields on any pointer width. On 32-bit builds callbackHigh
  // stays 0.
  uint64_t cb = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(callback));
  b->callbackLow = static_cast<uint32_t>(cb);
  b->callbackHigh = static_cast<uint32_t>(cb >> 32);
  b->value4096 = 4096;
  // Each draw picks a port within a thousand of its base: secondDraw 12345 gives 8345, and
  // firstDraw 7 gives 30007.
  b->port2 = static_cast<uint16_t>(8000 + secondDraw % 1000);
  b->port1 = static_cast<uint16_t>(30000 + firstDraw % 1000);
  // The downloader service's own servers; our engine fetches straight from the content URL.
  SetEndpoint(&b->downloadNet, "dlnet.vantle.invalid", 8000);
  SetEndpoint(&b->tcpServer, "tcp.vantle.invalid", 443);
  SetEndpoint(&b->stunServer, "stun.vantle.invalid", 8000);
  SetEndpoint(&b->mainServer, "main.vantle.invalid", 8000);
  SetEndpoint(&b->mainServerWeb, "main.vantle.invalid", 80);
  SetEndpoint(&b->helloServer, "hello.vantle.invalid", 8000);
  b->helloPort2 = 443;
  SetEndpoint(&b->connServer, "conn.vantle.invalid", 443);
  SetEndpoint(&b->furtherServer, "svc.vantle.invalid", 443);
  SetEndpoint(&b->reportServer, "report.vantle.invalid", 443);
  b->value16a = 16;
  b->value16b = 16;
}

Ferrow::DlCallBack* StartupBlockCallback(const StartupBlock& b) {
  // Rebuilds the pointer stored by FillStartupBlock; it is only meaningful in the process that
  // filled the block.
  uint64_t cb = static_cast<uint64_t>(b.callbackHigh) << 32 | b.callbackLow;
  return reinterpret_cast<Ferrow::DlCallBack*>(static_cast<uintptr_t>(cb));
}

void FillSettingsBlock(SettingsBlock* b) {
  memset(b, 0, sizeof(*b));
  b->value10 = 10;
  b->timeoutMs = 5000;
  b->value5 = 5;
  b->value30 = 30;
}

void FillRegistrationBlock(uint32_t processId, uint32_t clientId, RegistrationBlock* b) {
  memset(b, 0, sizeof(*b));
  b->processId = processId;
  b->clientId = clientId;
}

}  // namespace Download
}  // namespace DiskTransfer
