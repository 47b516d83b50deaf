#pragma once

// Result codes and small rules shared by the upload and download sides.

#include <cstddef>
#include <cstdint>
#include <string>

namespace DiskTransfer {

// Upload engine nError -> code given to CFileUploadCallback::OnUploadComplete (6 is success).
int MapUploadError(int engineError);

// Downloader final status -> worker status (0 success, 1 other failure, 2, 3, 4).
int MapDownloaderStatus(int downloaderStatus);
// Worker status -> result given to CFileDownCallback::OnDownloadComplete (2 is success).
int MapWorkerStatus(int workerStatus);

// Worker status used when an add fails inside the worker.
constexpr int kWorkerStatusAddFailed = 1;

// A download of at most this many bytes (high word zero) travels as a small file.
constexpr uint32_t kSmallFileLimit = 204800;
bool IsSmallDownload(uint64_t size);

// Decodes up to 40 hexadecimal digits into 20 bytes: a longer text leaves the digest zero;
// decoding stops at the first character that is not a hex digit.
void DecodeDigestHex(const std::string& hex, uint8_t digest[20]);

// True for a plain file name: not empty, not "." or "..", no '\\', '/', ':' and no control
// characters. Names that come from the network must pass this before they touch a path.
bool IsBareFileName(const std::wstring& name);
bool IsBareFileName(const std::string& name);

// Replaces the part of path after its last backslash by name (the whole path when it holds none).
std::wstring ReplaceFileName(const std::wstring& path, const std::wstring& name);
std::string ReplaceFileName(const std::string& path, const std::string& name);

// The two index spaces of the upload side, kept apart by type.
struct EngineIndex {
  int value = 0;
  bool operator<(const EngineIndex& o) const { return value < o.value; }
  bool operator==(const EngineIndex& o) const { return value == o.value; }
};
struct WrapperIndex {
  int value = 0;
  bool operator<(const WrapperIndex& o) const { return value < o.value; }
  bool operator==(const WrapperIndex& o) const { return value == o.value; }
};

}  // namespace DiskTransfer
