#include "transfer/engines/upload/DovUploadJob.h"

#include <windows.h>

#include <vector>

#include "transfer/DovEngineInterfaces.h"
#include "Util/BlockingHttpClient.h"

namespace DiskTransfer {

bool IsHexText(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

namespace {

class ScopedFile {
 public:
  explicit ScopedFile(HANDLE h) : h_(h) {}
  ~ScopedFile() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

bool ReadAt(HANDLE file, uint64_t offset, void* buffer, uint32_t size) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  return ReadFile(file, buffer, size, &got, &at) && got == size;
}

long ErrorForStatus(int status) {
  if (status == 403) return kDovErrorKeyRefused;
  if (status == 422) return kDovErrorContent;
  return kDovErrorServer;
}

}  // namespace

DovUploadResult RunDovUpload(const DovUploadRequest& request, const std::atomic<bool>& stop,
                             const std::function<void(uint64_t, uint64_t)>& progress) {
  DovUploadResult result;
  ScopedFile file(CreateFileW(request.localPath.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER size;
  if (file.get() == INVALID_HANDLE_VALUE || !GetFileSizeEx(file.get(), &size)) {
    result.error = kDovErrorLocalFile;
    return result;
  }
  result.total = static_cast<uint64_t>(size.QuadPart);
  const std::string resource = "/dov_upload/" + request.uploadKeyHex;
  Http::CConnection connection;
  int reconnects = 0;
  int conflicts = 0;
  auto ensureConnected = [&]() {
    if (connection.IsOpen()) return true;
    return connection.Connect(request.host, request.port, request.timeoutMs);
  };

  uint64_t offset = 0;
  if (request.resume) {
    Http::Response response;
    if (!ensureConnected() || !connection.SendHead("GET", resource, {}, 0) || !connection.ReadHead(&response) ||
        !connection.SkipBody()) {
      result.error = kDovErrorNetwork;
      return result;
    }
    if (response.status != 200) {
      result.error = ErrorForStatus(response.status);
      return result;
    }
    if (!response.NumberHeader("x-lumo-offset", &offset) || offset > result.total) {
      result.error = kDovErrorServer;
      return result;
    }
    result.done = offset;
    progress(result.total, offset);
  }

  uint32_t chunkLimit = request.chunkBytes < 4096 ? 4096 : request.chunkBytes;
  // Whole chunks go out in one send: each send crosses into the system, and fewer, bigger ones
  // keep loopback throughput up.
  uint32_t block = request.readBlockBytes > chunkLimit ? request.readBlockBytes : chunkLimit;
  std::vector<char> buffer(block);
  for (;;) {
    if (stop.load()) {
      result.error = kDovErrorStopped;
      return result;
    }
    uint64_t left = result.total - offset;
    uint32_t chunk = left < chunkLimit ? static_cast<uint32_t>(left) : chunkLimit;
    Http::Headers headers = {{"X-Lumo-Sha1", request.sha1Hex}};
    std::string target = resource + "?offset=" + std::to_string(offset);
    bool sent = ensureConnected() && connection.SendHead("PUT", target, headers, chunk);
    for (uint32_t at = 0; sent && at < chunk;) {
      uint32_t n = chunk - at < block ? chunk - at : block;
      if (!ReadAt(file.get(), offset + at, buffer.data(), n)) {
        result.error = kDovErrorLocalFile;
        return result;
      }
      sent = connection.SendAll(buffer.data(), n);
      at += n;
    }
    Http::Response response;
    if (!sent || !connection.ReadHead(&response) || !connection.SkipBody()) {
      // One new connection per failure, a few times: a keep-alive connection the server
      // closed between chunks is normal.
      connection.Close();
      if (++reconnects > 3) {
        result.error = kDovErrorNetwork;
        return result;
      }
      continue;
    }
    reconnects = 0;
    if (response.Header("connection") == "close") connection.Close();
    uint64_t held = 0;
    bool hasOffset = response.NumberHeader("x-lumo-offset", &held) && held <= result.total;
    if (response.status == 200) {
      if (response.Header("x-lumo-complete") == "1") {
        result.done = result.total;
        return result;
      }
      if (!hasOffset || held >= result.total) {
        result.error = kDovErrorServer;
        return result;
      }
      offset = held;
      result.done = offset;
      conflicts = 0;
      progress(result.total, offset);
      continue;
    }
    if (response.status == 409 && hasOffset && ++conflicts <= 3) {
      // The server holds a different amount: continue from there.
      offset = held;
      result.done = offset;
      continue;
    }
    result.error = ErrorForStatus(response.status);
    return result;
  }
}

}  // namespace DiskTransfer
