#pragma once

// One download of a content URL into a local file: Cookie header, resume by Range when a
// shorter file is already there, optional SHA-1 check, an optional rate limit.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "transfer/engines/common/SpeedPacer.h"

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
};

// Returns the final status (kDlStatus*). A stopped download returns -1 and reports nothing more.
int RunVantleDownload(const VantleDownloadRequest& request, const std::atomic<bool>& stop, CSpeedPacer* pacer,
                      const VantleDownloadEvents& events);

}  // namespace DiskTransfer
