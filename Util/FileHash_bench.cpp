// Throughput of FileHash, the CPU cost of every upload: MD5 and SHA-1 of one file in one pass.
//
//   FileHash_bench.exe [file] [size MiB, default 512] [view MiB, default 200]
//
// Without a file it writes a file of the given size into the temporary folder first (and
// deletes it afterwards). It hashes the file once to bring it into the cache, then reports the
// best of three runs of FileHash and, for comparison, MD5 alone and SHA-1 alone over the same
// mapped views. Build the target FileHash_bench and run it under Wine, for example:
//
//   cmake --build build/x86_64 --target FileHash_bench
//   wine64 build/x86_64/Util/FileHash_bench.exe
//   openssl dgst -md5 <the same file>      (the reference rate for MD5 alone)

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Util/FileHash.h"
#include "Util/testing/BenchClock.h"

namespace {

bool WriteTestFile(const std::wstring& path, uint64_t bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<uint8_t> chunk(4 << 20);
  uint32_t x = 1;
  bool ok = true;
  for (uint64_t done = 0; ok && done < bytes;) {
    for (auto& b : chunk) {
      x = x * 1664525u + 1013904223u;
      b = uint8_t(x >> 24);
    }
    const DWORD n = DWORD(bytes - done < chunk.size() ? bytes - done : chunk.size());
    DWORD written = 0;
    ok = WriteFile(file, chunk.data(), n, &written, nullptr) && written == n;
    done += n;
  }
  CloseHandle(file);
  return ok;
}

enum class Mode { kBoth, kMd5Only, kSha1Only };

// MD5 or SHA-1 alone over the same views FileHash maps.
bool HashAlone(const std::wstring& path, uint64_t view_bytes, Mode mode) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  GetFileSizeEx(file, &size);
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  Md5Context md5;
  Md5Init(&md5);
  Sha1Context sha1;
  for (uint64_t offset = 0; mapping != nullptr && offset < uint64_t(size.QuadPart);) {
    const uint64_t left = uint64_t(size.QuadPart) - offset;
    const size_t length = size_t(left < view_bytes ? left : view_bytes);
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, DWORD(offset >> 32), DWORD(offset), length);
    if (view == nullptr) break;
    if (mode == Mode::kMd5Only) Md5Update(&md5, view, length);
    if (mode == Mode::kSha1Only) Sha1Update(&sha1, view, length);
    UnmapViewOfFile(view);
    offset += length;
  }
  uint8_t out[20];
  Md5Final(&md5, out);
  Sha1Final(&sha1, out);
  if (mapping != nullptr) CloseHandle(mapping);
  CloseHandle(file);
  return true;
}

double BestRate(const std::wstring& path, uint64_t bytes, uint64_t view_bytes, Mode mode) {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const double start = BenchSeconds();
    if (mode == Mode::kBoth) {
      uint64_t size = 0;
      uint8_t md5[16], sha1[20];
      if (FileHashWithViewSize(path, view_bytes, &size, md5, sha1) != 1) return -1;
    } else if (!HashAlone(path, view_bytes, mode)) {
      return -1;
    }
    const double rate = double(bytes) / (1024.0 * 1024.0) / (BenchSeconds() - start);
    if (rate > best) best = rate;
  }
  return best;
}

// MD5 and SHA-1 alone over a buffer already in memory: the digests' own speed, without mapping.
double MemoryRate(Mode mode) {
  std::vector<uint8_t> buffer(64 << 20, 0x5A);
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    uint8_t out[20];
    const double start = BenchSeconds();
    if (mode == Mode::kMd5Only) {
      ComputeMd5(buffer.data(), buffer.size(), out);
    } else {
      ComputeSha1(buffer.data(), buffer.size(), out);
    }
    const double rate = double(buffer.size()) / (1024.0 * 1024.0) / (BenchSeconds() - start);
    if (rate > best) best = rate;
  }
  return best;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) return 1;
  std::wstring path = argc > 1 ? argv[1] : L"";
  const uint64_t size_mib = argc > 2 ? uint64_t(_wtoi64(argv[2])) : 512;
  const uint64_t view_mib = argc > 3 ? uint64_t(_wtoi64(argv[3])) : 200;
  const uint64_t view_bytes = view_mib * 1024 * 1024;
  bool own_file = false;
  if (path.empty()) {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    path = std::wstring(temp) + L"lumo_filehash_bench.bin";
    if (!WriteTestFile(path, size_mib * 1024 * 1024)) {
      std::fprintf(stderr, "cannot write the test file\n");
      return 1;
    }
    own_file = true;
  }
  uint64_t bytes = 0;
  uint8_t md5[16], sha1[20];
  if (FileHashWithViewSize(path, view_bytes, &bytes, md5, sha1) != 1) {  // also warms the cache
    std::fprintf(stderr, "cannot hash %ls\n", path.c_str());
    return 1;
  }
  std::printf("file: %ls (%.1f MiB), views of %llu MiB, SHA instructions: %s\n", path.c_str(),
              double(bytes) / (1024.0 * 1024.0), static_cast<unsigned long long>(view_mib),
              Sha1UsesShaExtensions() ? "yes" : "no");
  std::printf("md5  %ls\nsha1 %ls\n", BytesToHexW(md5, 16).c_str(), BytesToHexW(sha1, 20).c_str());
  std::printf("FileHash (MD5 + SHA-1): %8.1f MiB/s\n", BestRate(path, bytes, view_bytes, Mode::kBoth));
  std::printf("MD5 alone:              %8.1f MiB/s\n", BestRate(path, bytes, view_bytes, Mode::kMd5Only));
  std::printf("SHA-1 alone:            %8.1f MiB/s\n", BestRate(path, bytes, view_bytes, Mode::kSha1Only));
  std::printf("MD5 over memory:        %8.1f MiB/s\n", MemoryRate(Mode::kMd5Only));
  std::printf("SHA-1 over memory:      %8.1f MiB/s\n", MemoryRate(Mode::kSha1Only));
  if (own_file) DeleteFileW(path.c_str());
  return 0;
}
