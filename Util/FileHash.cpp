#include "Util/FileHash.h"

#include <windows.h>

#include <thread>

#include "Util/ScopedWinHandle.h"

namespace {

constexpr uint64_t kMapGranularity = 64 * 1024;
// Below this many bytes a second thread costs more than it saves.
constexpr uint64_t kParallelThreshold = 1024 * 1024;
constexpr size_t kPageBytes = 4096;

// Runs `work` on a thread of its own and joins it on destruction; when no thread can be had
// the work runs right here instead, so the result is the same either way.
class ScopedWorkThread {
 public:
  template <typename Work>
  explicit ScopedWorkThread(Work work) {
    try {
      thread_ = std::thread(work);
    } catch (...) {
      work();
    }
  }
  ~ScopedWorkThread() {
    if (thread_.joinable()) thread_.join();
  }
  ScopedWorkThread(const ScopedWorkThread&) = delete;
  ScopedWorkThread& operator=(const ScopedWorkThread&) = delete;

 private:
  std::thread thread_;
};

// Reads one byte of every page so that the page faults of a fresh view are taken here, ahead
// of the digests, instead of inside MD5's one serial stream.
void TouchPages(const void* view, size_t length) {
  const volatile uint8_t* bytes = static_cast<const volatile uint8_t*>(view);
  uint8_t sink = 0;
  for (size_t i = 0; i < length; i += kPageBytes) sink ^= bytes[i];
  (void)sink;
}

}  // namespace

int FileHashWithViewSize(const std::wstring& path, uint64_t view_bytes, uint64_t* size,
                         uint8_t md5[kMd5DigestSize], uint8_t sha1[kSha1DigestSize]) {
  if (view_bytes == 0 || view_bytes % kMapGranularity != 0 || view_bytes > SIZE_MAX) return 0;
  ScopedKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return 0;
  LARGE_INTEGER file_size;
  if (!GetFileSizeEx(file.get(), &file_size) || file_size.QuadPart < 0) return 0;
  const uint64_t total = uint64_t(file_size.QuadPart);
  if (size != nullptr) *size = total;

  Md5Context md5_ctx;
  Md5Init(&md5_ctx);
  Sha1Context sha1_ctx;
  if (total != 0) {
    ScopedKernelHandle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping.valid()) return 0;
    const bool parallel = total >= kParallelThreshold;
    for (uint64_t offset = 0; offset < total;) {
      const uint64_t remaining = total - offset;
      const size_t length = size_t(remaining < view_bytes ? remaining : view_bytes);
      ScopedMappedView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, DWORD(offset >> 32),
                                          DWORD(offset & 0xFFFFFFFFu), length));
      if (view.get() == nullptr) return 0;
      if (parallel) {
        // MD5 is one serial stream and the slowest part: SHA-1 and the page faults run beside
        // it. Both threads are joined (end of this block) before the view is unmapped.
        const void* data = view.get();
        ScopedWorkThread pages([data, length] { TouchPages(data, length); });
        ScopedWorkThread sha1_thread([&sha1_ctx, data, length] { Sha1Update(&sha1_ctx, data, length); });
        Md5Update(&md5_ctx, data, length);
      } else {
        Sha1Update(&sha1_ctx, view.get(), length);
        Md5Update(&md5_ctx, view.get(), length);
      }
      offset += length;
    }
  }
  Md5Final(&md5_ctx, md5);
  Sha1Final(&sha1_ctx, sha1);
  return 1;
}

int FileHash(const std::wstring& path, uint64_t* size, uint8_t md5[kMd5DigestSize],
             uint8_t sha1[kSha1DigestSize]) {
  return FileHashWithViewSize(path, kFileHashDefaultViewBytes, size, md5, sha1);
}
