#include "Util/FileHash.h"

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "Util/ScopedWinHandle.h"

namespace {

constexpr uint64_t kMapGranularity = 64 * 1024;
// Below this many bytes a second thread costs more than it saves.
constexpr uint64_t kParallelThreshold = 1024 * 1024;

// Feeds views to SHA-1 on a thread of its own while the caller runs MD5 over the same view:
// the two digests together then take as long as the slower one. Submit and Wait alternate,
// called by the one thread that owns the object; a view must stay mapped until Wait returns.
class Sha1Worker {
 public:
  explicit Sha1Worker(Sha1Context* ctx) : ctx_(ctx), thread_([this] { Run(); }) {}
  ~Sha1Worker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Sha1Worker(const Sha1Worker&) = delete;
  Sha1Worker& operator=(const Sha1Worker&) = delete;

  void Submit(const void* data, size_t length) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      data_ = data;
      length_ = length;
      pending_ = true;
    }
    wake_.notify_all();
  }

  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !pending_; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return pending_ || quit_; });
      if (pending_) {
        const void* data = data_;
        const size_t length = length_;
        lock.unlock();
        Sha1Update(ctx_, data, length);
        lock.lock();
        pending_ = false;
        done_.notify_all();
        continue;
      }
      return;  // quit_ with nothing pending
    }
  }

  Sha1Context* ctx_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const void* data_ = nullptr;
  size_t length_ = 0;
  bool pending_ = false;
  bool quit_ = false;
  std::thread thread_;  // last: starts after the fields it reads exist
};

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
    std::unique_ptr<Sha1Worker> worker;
    if (total >= kParallelThreshold) {
      try {
        worker.reset(new Sha1Worker(&sha1_ctx));
      } catch (...) {
        // No second thread to be had: both digests run on this one.
      }
    }
    for (uint64_t offset = 0; offset < total;) {
      const uint64_t remaining = total - offset;
      const size_t length = size_t(remaining < view_bytes ? remaining : view_bytes);
      ScopedMappedView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, DWORD(offset >> 32),
                                          DWORD(offset & 0xFFFFFFFFu), length));
      if (view.get() == nullptr) return 0;
      if (worker) {
        worker->Submit(view.get(), length);
        Md5Update(&md5_ctx, view.get(), length);
        worker->Wait();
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

std::wstring BytesToHexW(const uint8_t* bytes, size_t count) {
  static const wchar_t kDigits[] = L"0123456789ABCDEF";
  std::wstring text;
  if (bytes == nullptr) return text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}
