#pragma once

// The in-process download engine's contract (Vantle.dll), shared by the dispatcher and our
// engine. Method numbers count from the first method after IUnknown's three.

#include <windows.h>
#include <unknwn.h>

#include <cstdint>

namespace Ferrow {

// The dispatcher's event entry. Slot 0: event (id, downloader handle, data); slot 1: destructor.
class DlCallBack {
 public:
  virtual HRESULT OnDownloadEvent(int eventId, uint32_t handle, void* data) = 0;
  virtual ~DlCallBack() {}
};

}  // namespace Ferrow

namespace DiskTransfer {

// {0EC8CCC8-EBED-495E-9A9F-313DA4EC0DFA}
constexpr CLSID kClsidVantleEngine = {0x0EC8CCC8, 0xEBED, 0x495E, {0x9A, 0x9F, 0x31, 0x3D, 0xA4, 0xEC, 0x0D, 0xFA}};
// {3FFD3F3A-845F-466B-9092-F801CD827877}
constexpr IID kIidVantleEngine = {0x3FFD3F3A, 0x845F, 0x466B, {0x90, 0x92, 0xF8, 0x01, 0xCD, 0x82, 0x78, 0x77}};

// Downloader events.
constexpr int kDlEventFileName = 75;    // data: ANSI file name
constexpr int kDlEventStatus = 89;      // data: int* final status
constexpr int kDlEventProgress = 91;    // data: ProgressRecord*
constexpr int kDlEventFileSize = 95;    // data: uint64_t*
constexpr int kDlEventValue99 = 99;     // data: int* (in process: the value itself)
constexpr int kDlEventHandle = 100;     // data: ANSI URL (server only)
constexpr int kDlEventDigest = 101;     // data: DigestRecord* (in process only), before a status 0

// What event 101 carries: the length and SHA-1 of the bytes the task's file holds.
struct DigestRecord {
  uint64_t size;
  uint8_t sha1[20];
};

// Final statuses of our engine (event 89).
constexpr int kDlStatusOk = 0;
constexpr int kDlStatusNetwork = 1;     // connection failed or lost
constexpr int kDlStatusDigest = 5;      // content SHA-1 differs from the request's
constexpr int kDlStatusLocalFile = 8;   // the local file could not be written
constexpr int kDlStatusRefused = 22;    // the server refused (cookie, unknown or expired key)
constexpr int kDlStatusHttp = 7;        // any other HTTP answer

#define LUMO_VANTLE_RESERVED(n) virtual HRESULT STDMETHODCALLTYPE Reserved##n() = 0;

struct IVantleEngine : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Startup(const uint8_t* block, uint32_t size) = 0;                  // 0
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;                                                    // 1
  virtual HRESULT STDMETHODCALLTYPE AddTask(const uint8_t* request, uint32_t size, uint32_t* handle) = 0;  // 2
  virtual HRESULT STDMETHODCALLTYPE StartTask(const char* url) = 0;                                    // 3
  LUMO_VANTLE_RESERVED(4)
  virtual HRESULT STDMETHODCALLTYPE RemoveTask(const char* url) = 0;                                   // 5
  LUMO_VANTLE_RESERVED(6) LUMO_VANTLE_RESERVED(7) LUMO_VANTLE_RESERVED(8)
  virtual HRESULT STDMETHODCALLTYPE SetIntSetting(int which, int value) = 0;                           // 9
  LUMO_VANTLE_RESERVED(10) LUMO_VANTLE_RESERVED(11) LUMO_VANTLE_RESERVED(12) LUMO_VANTLE_RESERVED(13)
  LUMO_VANTLE_RESERVED(14) LUMO_VANTLE_RESERVED(15)
  virtual HRESULT STDMETHODCALLTYPE SetProxy(const uint8_t* block, uint32_t size) = 0;                 // 16
  LUMO_VANTLE_RESERVED(17) LUMO_VANTLE_RESERVED(18) LUMO_VANTLE_RESERVED(19)
  // Bytes per second = limit * 1024; 0 or below: no limit.
  virtual HRESULT STDMETHODCALLTYPE SetSpeedLimit(int limitKiB) = 0;                                   // 20
  LUMO_VANTLE_RESERVED(21) LUMO_VANTLE_RESERVED(22) LUMO_VANTLE_RESERVED(23) LUMO_VANTLE_RESERVED(24)
  LUMO_VANTLE_RESERVED(25) LUMO_VANTLE_RESERVED(26) LUMO_VANTLE_RESERVED(27) LUMO_VANTLE_RESERVED(28)
  LUMO_VANTLE_RESERVED(29) LUMO_VANTLE_RESERVED(30) LUMO_VANTLE_RESERVED(31) LUMO_VANTLE_RESERVED(32)
  LUMO_VANTLE_RESERVED(33) LUMO_VANTLE_RESERVED(34) LUMO_VANTLE_RESERVED(35) LUMO_VANTLE_RESERVED(36)
  LUMO_VANTLE_RESERVED(37) LUMO_VANTLE_RESERVED(38) LUMO_VANTLE_RESERVED(39) LUMO_VANTLE_RESERVED(40)
  LUMO_VANTLE_RESERVED(41) LUMO_VANTLE_RESERVED(42) LUMO_VANTLE_RESERVED(43) LUMO_VANTLE_RESERVED(44)
  virtual HRESULT STDMETHODCALLTYPE SetSettings(const uint8_t* block, uint32_t size) = 0;              // 45
  // 1: automatic (no fixed limit), 0: the speed limit applies.
  virtual HRESULT STDMETHODCALLTYPE SetSpeedMode(uint8_t mode) = 0;                                    // 46
};

#undef LUMO_VANTLE_RESERVED

}  // namespace DiskTransfer
