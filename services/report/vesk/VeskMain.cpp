// vesk.dll, our stand-in for the suite's report library: the five exports the program binds and
// a report client that, instead of sending packets to a report server, appends each committed
// packet to the record file named by the environment variable LUMO_VESK_RECORD_FILE
// (VeskRecordFile.h). Without that variable a commit delivers nothing and answers 0.
// GetGuid answers the 16 bytes given as 32 hexadecimal digits in LUMO_VESK_GUID, and fails
// without it.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "services/report/ReportClient.h"
#include "services/report/vesk/VeskRecordFile.h"

namespace {

std::mutex g_file_lock;  // clients of several threads append to one file

std::wstring Environment(const wchar_t* name) {
  wchar_t value[1024];
  const DWORD length = GetEnvironmentVariableW(name, value, 1024);
  return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

bool AppendRecord(const std::vector<uint8_t>& record) {
  const std::wstring path = Environment(L"LUMO_VESK_RECORD_FILE");
  if (path.empty()) return false;
  std::lock_guard<std::mutex> lock(g_file_lock);
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr) &&
                  written == record.size();
  CloseHandle(file);
  return ok;
}

class CRecordingReportClient final : public IReportClient {
 public:
  CRecordingReportClient(const char* host, uint32_t port) {
    packet_.host = host != nullptr ? host : "";
    packet_.port = port;
  }

  BOOL SetHeader(const ReportPacketHeader* header) override {
    return Record(VeskCallKind::kSetHeader, header, header ? sizeof *header : 0);
  }
  BOOL AddCommonPart(const void* data, uint32_t length) override {
    return Record(VeskCallKind::kAddCommonPart, data, length);
  }
  BOOL AddDataPart(const void* data, uint32_t length) override { return Record(VeskCallKind::kAddDataPart, data, length); }
  uint8_t Commit() override {
    const bool delivered = AppendRecord(EncodeVeskPacket(packet_));
    packet_.calls.clear();
    return delivered ? 1 : 0;
  }

 private:
  BOOL Record(VeskCallKind kind, const void* data, size_t length) {
    if (data == nullptr && length != 0) return FALSE;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    packet_.calls.push_back({kind, std::vector<uint8_t>(bytes, bytes + length)});
    return TRUE;
  }

  VeskPacket packet_;
};

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

}  // namespace

extern "C" BOOL WINAPI Init(uint32_t) { return TRUE; }

extern "C" IReportClient* WINAPI CreateIReportClient(const char* host, uint32_t port, uint32_t) {
  return new (std::nothrow) CRecordingReportClient(host, port);
}

extern "C" void WINAPI ReleaseIReportClient(IReportClient* client) {
  delete static_cast<CRecordingReportClient*>(client);
}

extern "C" uint8_t WINAPI GetGuid(uint8_t guid[16]) {
  const std::wstring text = Environment(L"LUMO_VESK_GUID");
  if (guid == nullptr || text.size() != 32) return 0;
  uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) {
    const int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return 0;
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  memcpy(guid, bytes, sizeof bytes);
  return 1;
}

extern "C" void WINAPI UnInit(uint32_t) {}
