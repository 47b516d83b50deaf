#pragma once

// One download of a content URL into a local file: Cookie header, resume by Range when a
// shorter file is already there, optional SHA-1 check (as the bytes arrive), an optional rate
// limit. Runs on a thread of the engine's pool, over a connection of the engine's pool.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "transfer/engines/common/SpeedPacer.h"
#include "transfer/engines/common/WorkerPool.h"

namespace DiskTransfer {

struct VantleDownloadRequest {
  std::string url;
  std::string cookie;  // "name=value"; secret, never logged
  std::wstring localPath;
  uint64_t expectedSize = 0;
  uint8_t digest[20] = {};  // all zero: no check
  uint32_t timeoutMs = 30000;
};

struct VantleDownloadEvents {
  std::function<void(uint64_t size)> size;
  std::function<void(uint32_t permille, uint32_t bytesPerSecond)> progress;
  // Once the content checked out against the request's digest: the file's length and SHA-1.
  std::function<void(uint64_t size, const uint8_t sha1[20])> digest;
};

class CConnectionPool;

// A body up to this size is read whole into the thread's buffer, checked and written at once;
// a longer one goes through the block pipeline (receive, write and hash side by side).
constexpr uint64_t kVantleWholeBodyLimit = 1024 * 1024;

// Returns the final status (kDlStatus*). A stopped download returns -1 and reports nothing more.
// pool: where the connection comes from and goes back to (null: a connection of its own).
// scratch: the calling thread's buffers, kept between downloads.
int RunVantleDownload(const VantleDownloadRequest& request, const std::atomic<bool>& stop, CSpeedPacer* pacer,
                      const VantleDownloadEvents& events, CConnectionPool* pool, WorkerScratch* scratch);

}  // namespace DiskTransfer
