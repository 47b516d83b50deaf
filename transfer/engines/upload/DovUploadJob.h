#pragma once

// One upload of a local file, or of a content held in memory, to the content server, in chunks,
// continuing from the offset the server holds. Runs on a thread of the engine's pool, over a connection of the engine's pool;
// reports progress through a function.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DiskTransfer {

struct DovUploadRequest {
  std::string host;
  uint16_t port = 0;
  std::string uploadKeyHex;  // secret: never logged
  std::string sha1Hex;
  std::wstring localPath;
  // When set, the content itself; localPath is then not read.
  std::shared_ptr<const std::vector<char>> body;
  bool resume = false;       // ask the server for its offset first
  uint32_t chunkBytes = 1024 * 1024;
  uint32_t readBlockBytes = 128 * 1024;  // at least a whole chunk is read and sent at once
  uint32_t timeoutMs = 60000;
};

struct DovUploadResult {
  long error = 0;  // the engine's nError (0 success)
  uint64_t total = 0;
  uint64_t done = 0;
};

// True when text holds only hexadecimal digits (and is not empty).
bool IsHexText(const std::string& text);

class CConnectionPool;

// pool: where the connection comes from and goes back to (null: a connection of its own).
// buffer: the calling thread's, kept between uploads; it ends up holding at most a chunk.
DovUploadResult RunDovUpload(const DovUploadRequest& request, const std::atomic<bool>& stop,
                             const std::function<void(uint64_t total, uint64_t done)>& progress,
                             CConnectionPool* pool, std::vector<char>* buffer);

}  // namespace DiskTransfer
