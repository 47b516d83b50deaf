#include "transfer/engines/upload/DovUploadJob.h"

#include <windows.h>

#include <vector>

#include "transfer/DovEngineInterfaces.h"
#include "transfer/engines/common/ConnectionPool.h"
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
                             const std::function<void(uint64_t, uint64_t)>& progress, CConnectionPool* pool,
                             std::vector<char>* buffer) {
  DovUploadResult result;
  const std::vector<char>* body = request.body.get();
  ScopedFile file(body ? INVALID_HANDLE_VALUE
                       : CreateFileW(request.localPath.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (body) {
    result.total = body->size();
  } else {
    LARGE_INTEGER size;
    if (file.get() == INVALID_HANDLE_VALUE || !GetFileSizeEx(file.get(), &size)) {
      result.error = kDovErrorLocalFile;
      return result;
    }
    result.total = static_cast<uint64_t>(size.QuadPart);
  }
  const std::string resource = "/dov_upload/" + request.uploadKeyHex;
  CPooledConnection connection(pool, request.host, request.port, request.timeoutMs);
  int reconnects = 0;
  int conflicts = 0;
  auto ensureConnected = [&]() { return connection.Ensure(); };

  uint64_t offset = 0;
  if (request.resume) {
    Http::Response response;
    bool asked = false;
    for (int attempt = 0; attempt < 2 && !asked; ++attempt) {
      // A kept connection the server closed meanwhile is replaced once.
      asked = ensureConnected() && connection->SendHead("GET", resource, {}, 0) && connection->ReadHead(&response);
      if (!asked && !connection.Reused()) break;
      if (!asked) connection.Drop();
    }
    if (!asked || !connection->SkipBody()) {
      connection.Drop();
      result.error = kDovErrorNetwork;
      return result;
    }
    connection.Answered();
    if (response.Header("connection") == "close") connection.Drop();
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
  // A chunk is read whole and goes out with its request in one send: each send crosses into the
  // system, and fewer, bigger ones keep loopback throughput up; a small file is one piece.
  for (;;) {
    if (stop.load()) {
      result.error = kDovErrorStopped;
      return result;
    }
    uint64_t left = result.total - offset;
    uint32_t chunk = left < chunkLimit ? static_cast<uint32_t>(left) : chunkLimit;
    Http::Headers headers = {{"X-Lumo-Sha1", request.sha1Hex}};
    std::string target = resource + "?offset=" + std::to_string(offset);
    // A content in memory goes out from where it is; a file's chunk is read into the buffer.
    const char* data;
    if (body) {
      data = body->data() + offset;
    } else {
      if (buffer->size() < chunk) buffer->resize(chunk);
      if (chunk > 0 && !ReadAt(file.get(), offset, buffer->data(), chunk)) {
        result.error = kDovErrorLocalFile;
        return result;
      }
      data = buffer->data();
    }
    const bool sent = ensureConnected() && connection->SendRequest("PUT", target, headers, data, chunk);
    Http::Response response;
    if (!sent || !connection->ReadHead(&response) || !connection->SkipBody()) {
      // One new connection per failure, a few times: a keep-alive connection the server
      // closed between chunks or between files is normal. A kept one that failed before its
      // answer costs no attempt.
      const bool stale = connection.Reused();
      connection.Drop();
      if (!stale && ++reconnects > 3) {
        result.error = kDovErrorNetwork;
        return result;
      }
      continue;
    }
    connection.Answered();
    reconnects = 0;
    if (response.Header("connection") == "close") connection.Drop();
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
