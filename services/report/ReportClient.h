#pragma once

#include <windows.h>

#include <cstdint>

// The face of the suite's report library "vesk.dll", which carries the statistics reports to
// the report server: five stdcall exports, bound by name, and the report client they hand out.
// The library is the suite's (services/report/vesk/ builds our stand-in); only what is handed over
// and the order of the calls are fixed here.

// The 18-byte header of every report packet, little-endian fields.
struct ReportPacketHeader {
  uint16_t magic;      // 0xD85C
  uint16_t reserved;   // 0
  uint16_t version;    // 1
  uint16_t packet_id;  // the report's switch id: 5231, 5232, 5233
  uint8_t zero[10];
};
static_assert(sizeof(ReportPacketHeader) == 18, "the report header is 18 bytes");

constexpr uint16_t kReportPacketMagic = 0xD85C;

inline ReportPacketHeader BuildReportHeader(uint16_t packet_id) {
  ReportPacketHeader header = {};
  header.magic = kReportPacketMagic;
  header.version = 1;
  header.packet_id = packet_id;
  return header;
}

// One packet's client: the header, the common part, the report's own part, then Commit, whose
// byte (non-zero: delivered) is the result of the whole send. Used by one thread at a time,
// created and released through the library's exports.
class IReportClient {
 public:
  virtual BOOL SetHeader(const ReportPacketHeader* header) = 0;
  virtual BOOL AddCommonPart(const void* data, uint32_t length) = 0;
  virtual BOOL AddDataPart(const void* data, uint32_t length) = 0;
  virtual uint8_t Commit() = 0;

 protected:
  ~IReportClient() = default;
};

// The exports, by the names "Init", "CreateIReportClient", "ReleaseIReportClient", "GetGuid"
// and "UnInit".
using ReportInitFn = BOOL(WINAPI*)(uint32_t one);
using CreateReportClientFn = IReportClient*(WINAPI*)(const char* host, uint32_t port, uint32_t one);
using ReleaseReportClientFn = void(WINAPI*)(IReportClient* client);
using GetReportGuidFn = uint8_t(WINAPI*)(uint8_t guid[16]);
using ReportUnInitFn = void(WINAPI*)(uint32_t thousand);

struct ReportLibraryExports {
  ReportInitFn init = nullptr;
  CreateReportClientFn create_client = nullptr;
  ReleaseReportClientFn release_client = nullptr;
  GetReportGuidFn get_guid = nullptr;
  ReportUnInitFn uninit = nullptr;

  bool complete() const { return init && create_client && release_client && get_guid && uninit; }
};
