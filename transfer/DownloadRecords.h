#pragma once

// Byte records passed to the downloader. Packed and little-endian: the downloader reads them
// as bytes, so the layouts below are fixed.

#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/DownloadTypes.h"
#include "transfer/IDiskTransferMgr.h"

namespace Ferrow {
class DlCallBack;
}

namespace DiskTransfer {
namespace Download {

#pragma pack(push, 1)

// One download as the downloader receives it.
struct DownloadRequest {
  uint32_t taskId;        // the worker's task id (the dispatcher's copy holds the downloader's handle)
  char url[4100];
  char localPath[260];
  char text2[4100];
  char text3[4096];       // "name=value" cookie of the content server
  uint32_t recordMode;    // 2 from the record; 5 when blank
  uint32_t value5;
  uint32_t value32;
  char text4[32];
  char text5[32];
  uint32_t zero1[3];
  uint8_t smallFile;
  uint8_t one1;
  uint8_t recordOne;      // 1 from the record
  uint8_t recordByte;     // 0 from the record
  uint32_t zero2[2];
  uint8_t one2;
  uint32_t recordValue;   // 0 from the record; 0xFFFFFFFF when blank
  uint32_t clientId;
  uint32_t zero3[2];
  uint32_t sizeLow;
  uint32_t sizeHigh;
  uint8_t digest[20];
  uint8_t reserved[88];
};

// Proxy settings for the downloader.
struct ProxyBlock {
  uint32_t type;
  char host[4100];
  uint16_t port;
  char user[32];
  char password[32];
  char extra[256];
};

struct Endpoint {
  char host[256];
  uint16_t port;
};

// Handed to the in-process engine at start. Offset 18 holds the event callback object. On a
// 64-bit build (tests only) its upper half rides in the otherwise zero word at 26.
struct StartupBlock {
  uint32_t zero0;
  uint16_t value5099;
  uint32_t value10;
  uint32_t value1500;
  uint32_t value4;
  uint32_t callbackLow;
  uint32_t value4096;
  uint32_t callbackHigh;
  uint8_t zero30[524];
  uint32_t zero554;
  uint16_t port2;         // 8000 + rand() % 1000 (second draw)
  uint32_t zero560;
  uint16_t port1;         // 30000 + rand() % 1000 (first draw)
  Endpoint downloadNet;   // port 8000
  Endpoint tcpServer;     // port 443
  uint8_t tcpServerFlag;
  Endpoint stunServer;    // 8000
  Endpoint mainServer;    // 8000
  Endpoint mainServerWeb; // same host, 80
  Endpoint helloServer;   // 8000
  uint16_t helloPort2;    // 443
  Endpoint connServer;    // 443
  Endpoint furtherServer; // 443
  Endpoint reportServer;  // 443
  uint8_t zero2891[17];
  uint32_t value16a;
  uint32_t value16b;
  uint32_t zero2916;
};

// Second block the in-process engine receives at start.
struct SettingsBlock {
  uint32_t value10;
  uint32_t timeoutMs;
  uint32_t value5;
  uint32_t value30;
  uint8_t zero[36];
};

// Registration of this client with the out-of-process server.
struct RegistrationBlock {
  uint32_t processId;
  uint32_t clientId;
  uint8_t zero[128];
};

// Progress record of event 91.
struct ProgressRecord {
  uint32_t zero0;
  uint32_t speed;
  uint32_t zero8;
  uint32_t permille;
};

#pragma pack(pop)

static_assert(sizeof(DownloadRequest) == 12793, "DownloadRequest layout");
static_assert(offsetof(DownloadRequest, text3) == 8464, "DownloadRequest layout");
static_assert(offsetof(DownloadRequest, smallFile) == 12648, "DownloadRequest layout");
static_assert(offsetof(DownloadRequest, recordValue) == 12661, "DownloadRequest layout");
static_assert(offsetof(DownloadRequest, digest) == 12685, "DownloadRequest layout");
static_assert(sizeof(ProxyBlock) == 4426, "ProxyBlock layout");
static_assert(sizeof(StartupBlock) == 2920, "StartupBlock layout");
static_assert(offsetof(StartupBlock, downloadNet) == 566, "StartupBlock layout");
static_assert(offsetof(StartupBlock, helloServer) == 1857, "StartupBlock layout");
static_assert(offsetof(StartupBlock, value16a) == 2908, "StartupBlock layout");
static_assert(sizeof(SettingsBlock) == 52, "SettingsBlock layout");
static_assert(sizeof(RegistrationBlock) == 136, "RegistrationBlock layout");
static_assert(sizeof(ProgressRecord) == 16, "ProgressRecord layout");

// Fills a blank request: zero, then the values the downloader expects of a fresh request.
void InitBlankRequest(DownloadRequest* request);
// Blank request plus the record's texts (ANSI, cut to their fields), numbers, digest and the
// client id, with the task id at offset 0.
void FillRequest(const DownloadTaskRecord& record, uint32_t clientId, DownloadRequest* request);
// 1 when the record is marked small, or the size's high word is 0 and 0 < low word < 204800.
uint8_t RequestSmallFileMark(const DownloadTaskRecord& record);

void FillProxyBlock(const ProxyInfo& proxy, ProxyBlock* block);
// firstDraw/secondDraw are two successive rand() results.
void FillStartupBlock(Ferrow::DlCallBack* callback, int firstDraw, int secondDraw, StartupBlock* block);
Ferrow::DlCallBack* StartupBlockCallback(const StartupBlock& block);
void FillSettingsBlock(SettingsBlock* block);
void FillRegistrationBlock(uint32_t processId, uint32_t clientId, RegistrationBlock* block);

}  // namespace Download
}  // namespace DiskTransfer
