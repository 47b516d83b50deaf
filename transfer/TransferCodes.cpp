#include "transfer/TransferCodes.h"

namespace DiskTransfer {

int MapUploadError(int engineError) {
  switch (engineError) {
    case 0: return 6;
    case 2: return 8;
    case 3: return 9;
    case 30102: return 12;
    case 30112: return 13;
    default: return 7;
  }
}

int MapDownloaderStatus(int downloaderStatus) {
  switch (downloaderStatus) {
    case 0: return 0;
    case 1:
    case 8: return 2;
    case 5: return 3;
    case 22: return 4;
    default: return 1;
  }
}

int MapWorkerStatus(int workerStatus) {
  switch (workerStatus) {
    case 0: return 2;
    case 1:
    case 2: return 3;
    case 3: return 4;
    case 4: return 5;
    default: return workerStatus > 4 ? 1 : 3;
  }
}

bool IsSmallDownload(uint64_t size) { return (size >> 32) == 0 && static_cast<uint32_t>(size) <= kSmallFileLimit; }

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void DecodeDigestHex(const std::string& hex, uint8_t digest[20]) {
  for (int i = 0; i < 20; ++i) digest[i] = 0;
  if (hex.size() > 40) return;
  for (size_t i = 0; i < 20 && 2 * i + 1 < hex.size(); ++i) {
    int hi = HexValue(hex[2 * i]);
    int lo = HexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return;
    digest[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
}

template <class S>
static bool IsBareName(const S& name) {
  if (name.empty()) return false;
  if (name.size() == 1 && name[0] == '.') return false;
  if (name.size() == 2 && name[0] == '.' && name[1] == '.') return false;
  for (auto c : name) {
    unsigned u = static_cast<unsigned>(c) & (sizeof(c) == 1 ? 0xFFu : 0xFFFFu);
    if (u < 0x20 || u == 0x7F || c == '\\' || c == '/' || c == ':') return false;
  }
  return true;
}

bool IsBareFileName(const std::wstring& name) { return IsBareName(name); }
bool IsBareFileName(const std::string& name) { return IsBareName(name); }

template <class S>
static S ReplaceName(const S& path, const S& name) {
  size_t slash = path.rfind('\\');
  if (slash == S::npos) return name;
  return path.substr(0, slash + 1) + name;
}

std::wstring ReplaceFileName(const std::wstring& path, const std::wstring& name) { return ReplaceName(path, name); }
std::string ReplaceFileName(const std::string& path, const std::string& name) { return ReplaceName(path, name); }

}  // namespace DiskTransfer
