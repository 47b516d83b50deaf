#include "transfer/engines/vantle/VantleDownloadJob.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "Util/Digest.h"
#include "Util/SlimSync.h"
#include "transfer/VantleInterfaces.h"
#include "Util/BlockingHttpClient.h"
#include "transfer/engines/common/ConnectionPool.h"

namespace DiskTransfer {

namespace {

class ScopedFile {
 public:
  explicit ScopedFile(HANDLE h) : h_(h) {}
  ~ScopedFile() { Close(); }
  HANDLE get() const { return h_; }
  void Close() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

bool HasDigest(const uint8_t digest[20]) {
  for (int i = 0; i < 20; ++i) {
    if (digest[i]) return true;
  }
  return false;
}

bool SafeHeaderValue(const std::string& text) {
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

// Hashes the first `length` bytes of an open file, through `buffer`.
bool HashPrefix(HANDLE file, uint64_t length, Sha1Context* sha, std::vector<char>* buffer) {
  if (buffer->size() < (1 << 20)) buffer->resize(1 << 20);
  LARGE_INTEGER zero = {};
  if (!SetFilePointerEx(file, zero, nullptr, FILE_BEGIN)) return false;
  while (length > 0) {
    DWORD want = length < buffer->size() ? static_cast<DWORD>(length) : static_cast<DWORD>(buffer->size());
    DWORD got = 0;
    if (!ReadFile(file, buffer->data(), want, &got, nullptr) || got != want) return false;
    Sha1Update(sha, buffer->data(), got);
    length -= got;
  }
  return true;
}

constexpr size_t kBlockBytes = 1024 * 1024;
constexpr uint64_t kBlocks = 8;

// Paces, and reports progress about four times a second.
class CProgress {
 public:
  CProgress(const std::atomic<bool>& stop, CSpeedPacer* pacer, const VantleDownloadEvents& events, uint64_t done,
            uint64_t total)
      : stop_(stop), pacer_(pacer), events_(events), done_(done), total_(total),
        lastReport_(std::chrono::steady_clock::now()) {}
  uint64_t done() const { return done_; }
  // True when the limit held the caller back.
  bool Moved(uint64_t bytes) {
    done_ += bytes;
    bytesSinceReport_ += bytes;
    bool held = false;
    if (pacer_) {
      auto wait = pacer_->Account(bytes);
      held = wait.count() > 0;
      // Sleep in short steps so a removal is noticed quickly.
      while (wait.count() > 0 && !stop_) {
        auto step = wait < std::chrono::milliseconds(50) ? wait : std::chrono::milliseconds(50);
        std::this_thread::sleep_for(step);
        wait -= step;
      }
    }
    auto now = std::chrono::steady_clock::now();
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastReport_).count();
    if (elapsed >= 250 && events_.progress) {
      uint32_t permille = total_ ? static_cast<uint32_t>(done_ * 1000 / total_) : 1000;
      events_.progress(permille, static_cast<uint32_t>(bytesSinceReport_ * 1000 / static_cast<uint64_t>(elapsed)));
      lastReport_ = now;
      bytesSinceReport_ = 0;
    }
    return held;
  }

 private:
  const std::atomic<bool>& stop_;
  CSpeedPacer* pacer_;
  const VantleDownloadEvents& events_;
  uint64_t done_;
  uint64_t total_;
  std::chrono::steady_clock::time_point lastReport_;
  uint64_t bytesSinceReport_ = 0;
};

// A body that fits the thread's buffer: received whole, hashed and written in one piece.
// Returns 0 or a status.
int ReceiveWhole(Http::CConnection& connection, HANDLE file, uint64_t length, const std::atomic<bool>& stop,
                 Sha1Context* sha, CProgress* progress, std::vector<char>* buffer) {
  const size_t size = static_cast<size_t>(length);
  if (buffer->size() < size) buffer->resize(size);
  size_t have = 0;
  while (have < size) {
    if (stop) return -1;
    int64_t got = connection.ReadBody(buffer->data() + have, size - have);
    if (got <= 0) return kDlStatusNetwork;
    have += static_cast<size_t>(got);
    progress->Moved(static_cast<uint64_t>(got));
  }
  if (sha) Sha1Update(sha, buffer->data(), size);
  DWORD wrote = 0;
  if (size > 0 && (!WriteFile(file, buffer->data(), static_cast<DWORD>(size), &wrote, nullptr) || wrote != size)) {
    return kDlStatusLocalFile;
  }
  return 0;
}

// A longer body: the network thread only receives. Behind it, one thread writes the blocks to
// the file and another hashes them, each in arrival order, so the slower of the two sets the
// pace rather than their sum. A block is handed on once full (at the body's end, or when a speed
// limit holds the receiver back), so the threads meet once a block rather than once a receive;
// it is refilled once both have finished with it. The blocks are the thread's own, kept from one
// download to the next. Returns 0 or a status.
int ReceivePipelined(Http::CConnection& connection, HANDLE file, const std::atomic<bool>& stop, Sha1Context* sha,
                     CProgress* progress, std::vector<std::vector<char>>* blockBuffers) {
  const bool check = sha != nullptr;
  while (blockBuffers->size() < kBlocks) blockBuffers->emplace_back(kBlockBytes);
  struct Block {
    char* data;
    size_t size;
  };
  Block blocks[kBlocks];
  for (uint64_t i = 0; i < kBlocks; ++i) blocks[i] = {(*blockBuffers)[i].data(), 0};
  // Windows' slim lock and condition: the standard ones cross to the Wine server on every
  // contended wait and wake.
  CSlimMutex lock;
  CSlimCondition changed;
  uint64_t filled = 0, written = 0, hashed = 0;  // blocks done by each stage, counted from the start
  bool finished = false, writeFailed = false;
  // Runs `work` on every filled block in order, advancing `counter`; returns when the receiver has
  // finished and every block it filled has been seen.
  auto stage = [&](uint64_t* counter, const std::function<bool(const Block&)>& work) {
    for (;;) {
      Block* block;
      {
        std::unique_lock<CSlimMutex> hold(lock);
        changed.wait(hold, [&] { return *counter < filled || finished; });
        if (*counter == filled) return;
        block = &blocks[*counter % kBlocks];
      }
      bool ok = work(*block);
      {
        std::lock_guard<CSlimMutex> hold(lock);
        if (!ok) writeFailed = true;
        ++*counter;
      }
      changed.notify_all();
    }
  };
  std::thread writer([&] {
    stage(&written, [&](const Block& block) {
      DWORD wrote = 0;
      return WriteFile(file, block.data, static_cast<DWORD>(block.size), &wrote, nullptr) &&
             wrote == static_cast<DWORD>(block.size);
    });
  });
  std::thread hasher;
  if (check) {
    hasher = std::thread([&] {
      stage(&hashed, [&](const Block& block) {
        Sha1Update(sha, block.data, block.size);
        return true;
      });
    });
  }
  // Ends both threads on every way out; true when everything was written.
  auto finishWriter = [&]() {
    {
      std::lock_guard<CSlimMutex> hold(lock);
      finished = true;
    }
    changed.notify_all();
    if (writer.joinable()) writer.join();
    if (hasher.joinable()) hasher.join();
    return !writeFailed;
  };
  struct JoinOnExit {
    std::function<bool()> finish;
    ~JoinOnExit() { finish(); }
  } joinOnExit{finishWriter};

  bool bodyEnded = false;
  while (!bodyEnded) {
    if (stop) return -1;
    Block* block;
    {
      std::unique_lock<CSlimMutex> hold(lock);
      // A block is free once the slower of the two stages behind has moved past it.
      changed.wait(hold, [&] {
        uint64_t behind = check && hashed < written ? hashed : written;
        return filled - behind < kBlocks || writeFailed;
      });
      if (writeFailed) return kDlStatusLocalFile;
      block = &blocks[filled % kBlocks];
    }
    size_t size = 0;
    while (size < kBlockBytes) {
      if (stop) return -1;
      int64_t got = connection.ReadBody(block->data + size, kBlockBytes - size);
      if (got < 0) return kDlStatusNetwork;
      if (got == 0) {
        bodyEnded = true;
        break;
      }
      size += static_cast<size_t>(got);
      // Under a limit the bytes go on at once: a block could take seconds to fill.
      if (progress->Moved(static_cast<uint64_t>(got))) break;
    }
    if (size == 0) break;
    block->size = size;
    {
      std::lock_guard<CSlimMutex> hold(lock);
      ++filled;
    }
    changed.notify_all();
  }
  return finishWriter() ? 0 : kDlStatusLocalFile;
}

}  // namespace

int RunVantleDownload(const VantleDownloadRequest& request, const std::atomic<bool>& stop, CSpeedPacer* pacer,
                      const VantleDownloadEvents& events, CConnectionPool* pool, WorkerScratch* scratch) {
  Http::Url url;
  if (!Http::ParseUrl(request.url, &url) || !SafeHeaderValue(request.cookie)) return kDlStatusHttp;
  const bool check = HasDigest(request.digest);

  // A shorter file already there is continued.
  uint64_t have = 0;
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (GetFileAttributesExW(request.localPath.c_str(), GetFileExInfoStandard, &info) &&
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    have = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    if (have >= request.expectedSize) have = 0;
  }

  CPooledConnection connection(pool, url.host, url.port, request.timeoutMs);
  Http::Headers headers;
  if (!request.cookie.empty()) headers.push_back({"Cookie", request.cookie});
  if (have > 0) headers.push_back({"Range", "bytes=" + std::to_string(have) + "-"});
  Http::Response response;
  bool asked = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!connection.Ensure()) return kDlStatusNetwork;
    asked = connection->SendHead("GET", url.target, headers, 0) && connection->ReadHead(&response);
    // A kept connection the server closed since its last answer is replaced once.
    if (asked || !connection.Reused()) break;
    connection.Drop();
  }
  if (!asked) return kDlStatusNetwork;
  connection.Answered();
  if (response.Header("connection") == "close") connection.Drop();
  if (response.status == 403 || response.status == 404 || response.status == 410) return kDlStatusRefused;
  if (response.status != 200 && response.status != 206) return kDlStatusHttp;
  if (!response.hasLength) return kDlStatusHttp;
  uint64_t from = response.status == 206 ? have : 0;
  // A length no file can have would wrap the total around.
  if (response.contentLength > UINT64_MAX - from) return kDlStatusHttp;
  uint64_t total = from + response.contentLength;
  if (stop) return -1;
  if (events.size) events.size(total);

  // A fresh start makes a new file rather than cutting the old one down to nothing: Linux's ext4
  // writes a file that was cut to zero length out to disk in full when it is closed, which held
  // the close of a 256 MiB download for 60-120 ms.
  if (from == 0) DeleteFileW(request.localPath.c_str());
  ScopedFile file(CreateFileW(request.localPath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              from > 0 ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return kDlStatusLocalFile;
  Sha1Context sha;
  if (check && from > 0 && !HashPrefix(file.get(), from, &sha, &scratch->bytes)) return kDlStatusLocalFile;
  if (from > 0) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(from);
    if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get())) return kDlStatusLocalFile;
  }

  CProgress progress(stop, pacer, events, from, total);
  const int received =
      response.contentLength <= kVantleWholeBodyLimit
          ? ReceiveWhole(*connection, file.get(), response.contentLength, stop, check ? &sha : nullptr, &progress,
                         &scratch->bytes)
          : ReceivePipelined(*connection, file.get(), stop, check ? &sha : nullptr, &progress, &scratch->blocks);
  if (received != 0) return received;
  if (progress.done() != total) return kDlStatusNetwork;
  if (check) {
    uint8_t digest[20];
    Sha1Final(&sha, digest);
    if (memcmp(digest, request.digest, 20) != 0) {
      // Wrong content is not kept: a later resume must not build on it.
      file.Close();
      DeleteFileW(request.localPath.c_str());
      return kDlStatusDigest;
    }
    if (events.digest) events.digest(total, digest);
  }
  if (events.progress) events.progress(1000, 0);
  return kDlStatusOk;
}

}  // namespace DiskTransfer
