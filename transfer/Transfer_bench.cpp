// Benchmark (not a test): LumoTransfer.dll and our engines against curl, up and down, over
// loopback to the development storage server (LumoDevServer.exe); then a download held to a speed
// limit set through slot 11 for 10 seconds.
//
//   Transfer_bench.exe [size in MiB, default 1024] [rounds, default 5] [host folder, default /tmp] [down]
//
// With "down" the file is uploaded once and the rounds only download it (no upload ratio).
//
// The host folder holds the source, the server's copies and both downloads (about six times the
// size at once); /dev/shm keeps a crowded disk and its write-back out of the comparison.
//
// Every round moves the file up and down once with each client. Which client goes first
// alternates from round to round, so a warm cache or the server's state favours neither. Each
// round prints its MB/s (10^6 bytes); at the end each direction prints the min / median / max of
// LumoTransfer's speed over curl's. A transfer counts only when the server accepted it: an
// upload is committed (the server checks its size and digests), a download is checked against
// the file's SHA-1. Neither the file nor its pieces are held in memory, so the 32-bit build runs
// at the default size too. Run it in a tree built with LUMO_CHECKS=off, on a quiet machine. The
// last lines are "ratio upload/curl: <median>", "ratio download/curl: <median>" and
// "ratio sha1-alone/curl-download: <median>".
//
// Reading the download ratio: curl runs natively and checks nothing; LumoTransfer runs under Wine
// and hashes every byte (SHA-1) before the file may take its name. That hash is one chain on one
// thread, and on this machine it costs more per byte than curl's whole download: 0.69-0.75 s of
// CPU per GiB in the download's hasher, where curl takes 0.55-0.75 s for everything. So each
// round also times SHA-1 alone over the same bytes from memory on one thread; curl's time over
// that one is the most a download that checks can reach against curl, and it is printed as
// "SHA-1 alone on one thread / curl download". A receive that finds the socket empty costs about
// three Wine server requests (strace), which a native program does not pay; the threads behind
// the receiver meet without the server. On a busy machine every thread of the download (and the
// development server's, and the one Wine server both share) takes its own share of the cores,
// so the hasher gets less than SHA-1 alone does. Figures for 1 GiB in /dev/shm on a shared
// 8-core machine, 7 rounds, min/median/max: at load 14-18, download 0.59/0.69/0.76 with SHA-1
// alone at 0.72/0.87/1.11; beside eight busy loops (load 14-20), 0.36/0.48/0.59 with SHA-1 alone
// at 0.91/1.04/1.18. A build that skipped the check ran at 0.75/0.87/1.23 in rounds taking turns
// with the checking one (0.31/0.60/0.77), load 13-22.

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Util/CodePage.h"
#include "Util/Digest.h"
#include "Util/FileHash.h"
#include "Util/HexText.h"
#include "Util/ScopedWinHandle.h"
#include "Util/testing/BenchSpread.h"
#include "Util/testing/TestProgram.h"
#include "tools/devserver/ProtocolTestClient.h"
#include "tools/devserver/testing/DevServerProcess.h"
#include "transfer/IDiskTransferMgr.h"
#include "transfer/testing/EngineInstall.h"
#include "transfer/testing/TransferWaiters.h"

using namespace DiskTransfer;
using namespace DiskTransfer::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kPieceBytes = 1024 * 1024;  // what our upload engine sends per request, and curl too
constexpr uint32_t kAccount = 10001;

std::string UnixPath(const std::wstring& path) {
  typedef char*(CDECL * ToUnixFn)(LPCWSTR);
  auto toUnix = reinterpret_cast<ToUnixFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (!toUnix) return std::string();
  char* unix = toUnix(path.c_str());
  if (!unix) return std::string();
  std::string out = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return out;
}

std::wstring Widen(const std::string& s) { return MultiByteToWide(s, CP_ACP); }
std::string Narrow(const std::wstring& s) { return WideToMultiByte(s, CP_ACP); }

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }
double Rate(uint64_t bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0; }

// Runs a shell command line of the host (curl) and returns the seconds it took, measured by the
// host's clock around the command; negative when it failed. A process of the host started from
// here cannot be waited on, so the script leaves its exit code and timing in a file that appears
// when it is done.
double RunHost(const ScopedTempFolder& folder, const std::string& commandLine) {
  static int runs = 0;
  const std::wstring script = folder.File(L"host" + std::to_wstring(++runs) + L".sh");
  const std::wstring result = folder.File(L"host" + std::to_wstring(runs) + L".txt");
  const std::string resultUnix = UnixPath(result);
  const std::string text = "start=$(date +%s.%N)\n" + commandLine + "\nrc=$?\nend=$(date +%s.%N)\n" +
                           "echo \"$rc $(echo \"$end - $start\" | awk '{print $1 - $3}')\" > \"" + resultUnix +
                           ".tmp\"\nmv \"" + resultUnix + ".tmp\" \"" + resultUnix + "\"\n";
  if (!WriteFileBytes(script, text)) return -1;
  const std::string scriptUnix = UnixPath(script);
  std::wstring command = L"\"Z:\\bin\\sh\" " + Widen(scriptUnix);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(L"Z:\\bin\\sh", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return -1;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::string answer;
  for (int i = 0; i < 600 * 100 && !ReadFileBytes(result, &answer); ++i) Sleep(10);
  int rc = -1;
  double seconds = -1;
  if (sscanf(answer.c_str(), "%d %lf", &rc, &seconds) != 2 || rc != 0) return -1;
  return seconds;
}

// The source file: deterministic bytes written piece by piece, with their digests.
struct SourceFile {
  std::wstring path;
  uint64_t size = 0;
  uint8_t md5[kMd5DigestSize] = {};
  uint8_t sha1[kSha1DigestSize] = {};
  std::string sha1_hex;
  std::vector<std::wstring> pieces;  // the same bytes in files of kPieceBytes, for curl's upload
};

bool WriteSource(const ScopedTempFolder& folder, uint64_t size, SourceFile* source) {
  source->path = folder.File(L"source.bin");
  source->size = size;
  ScopedKernelHandle whole(
      CreateFileW(source->path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!whole.valid()) return false;
  Md5Context md5;
  Md5Init(&md5);
  Sha1Context sha1;
  std::string piece;
  uint32_t x = 7 * 2654435761u + 1;  // xorshift: bytes that do not repeat within the file
  for (uint64_t at = 0; at < size; at += kPieceBytes) {
    piece.resize(static_cast<size_t>(std::min<uint64_t>(kPieceBytes, size - at)));
    for (char& c : piece) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    Md5Update(&md5, piece.data(), piece.size());
    Sha1Update(&sha1, piece.data(), piece.size());
    DWORD written = 0;
    if (!WriteFile(whole.get(), piece.data(), static_cast<DWORD>(piece.size()), &written, nullptr) ||
        written != piece.size()) {
      return false;
    }
    source->pieces.push_back(folder.File(L"piece" + std::to_wstring(source->pieces.size())));
    if (!WriteFileBytes(source->pieces.back(), piece)) return false;
  }
  Md5Final(&md5, source->md5);
  Sha1Final(&sha1, source->sha1);
  source->sha1_hex = BytesToHexA(source->sha1, kSha1DigestSize);
  return whole.Close();
}

// The development storage server with one account; files live in its root folder.
class BenchServer {
 public:
  explicit BenchServer(const SourceFile& source) : source_(source) {}

  bool Start() {
    if (!server_.Start()) return false;
    const std::string credential = server_.AddAccount(kAccount, "secret", 1ull << 40);
    if (credential.empty()) return false;
    client_.reset(new devserver::ProtocolTestClient(server_.port(), kAccount, credential));
    return true;
  }
  uint16_t port() const { return server_.port(); }

  // An upload key (hex) for the source under `name`; empty when refused.
  std::string GrantUpload(const std::wstring& name) {
    DiskNetWork::CUpLoadReq up;
    up.parent_id = 1;
    std::copy(source_.md5, source_.md5 + kMd5DigestSize, up.md5);
    std::copy(source_.sha1, source_.sha1 + kSha1DigestSize, up.sha1);
    up.file_size = source_.size;
    up.file_name = name;
    DiskNetWork::CUpLoadResult granted;
    client_->Call(DiskNetWork::CMD_UPLOAD_REQ, &up, &granted);
    if (granted.status != 0) return std::string();
    dov_[name] = granted.dov_key;
    return BytesToHexA(granted.upload_key, granted.upload_key_length);
  }

  // Commits an upload: true when the server took the whole file with the source's digests.
  bool Commit(const std::wstring& name) {
    DiskNetWork::CUpLoadCommitReq commit;
    commit.parent_id = 1;
    commit.file_name = name;
    commit.par_dir_version = RootListing().dir_version;
    std::copy(source_.md5, source_.md5 + kMd5DigestSize, commit.md5);
    std::copy(source_.sha1, source_.sha1 + kSha1DigestSize, commit.sha1);
    commit.file_size = source_.size;
    commit.dov_key = dov_[name];
    DiskNetWork::CUpLoadCommitResp resp;
    client_->Call(DiskNetWork::CMD_COMMIT_FILE_REQ, &commit, &resp);
    return resp.status == 0;
  }

  // The download URL and cookie ("name=value") of a committed file.
  bool GrantDownload(const std::wstring& name, std::string* url, std::string* cookie) {
    const DiskNetWork::CGetListResp listing = RootListing();
    DiskNetWork::CDownLoadReq down;
    for (const auto& e : listing.entries) {
      if (e.name == name) down.file_id = e.id;
    }
    down.file_name = name;
    down.parent_id = 1;
    down.par_dir_version = listing.dir_version;
    DiskNetWork::CDownLoadResp granted;
    client_->Call(DiskNetWork::CMD_DOWNLOAD_REQ, &down, &granted);
    if (granted.status != 0) return false;
    *url = "http://" + Narrow(granted.download_server_addr) + "/dov_handler/" +
           BytesToHexA(granted.download_url, granted.download_url_length) + "/" + Narrow(name);
    *cookie = Narrow(granted.download_cookie_name) + "=" + Narrow(granted.download_cookie);
    return true;
  }

  // Removes a file, so that the rounds do not fill the disk.
  void Remove(const std::wstring& name) { server_.admin().Remove(kAccount, "/" + Narrow(name)); }

 private:
  DiskNetWork::CGetListResp RootListing() {
    DiskNetWork::CGetListReq list;
    list.dir_id = 1;
    list.dir_name = std::to_wstring(kAccount);
    DiskNetWork::CGetListResp listing;
    client_->Call(DiskNetWork::CMD_GET_DIR_LIST_REQ, &list, &listing);
    return listing;
  }

  const SourceFile& source_;
  devserver::DevServerProcess server_;
  std::unique_ptr<devserver::ProtocolTestClient> client_;
  std::map<std::wstring, std::wstring> dov_;
};

// The two clients, each timing one transfer: seconds, or a negative value when it failed.
class Clients {
 public:
  Clients(IDiskTransferMgr* mgr, BenchServer* server, const SourceFile* source, const ScopedTempFolder* folder)
      : mgr_(mgr), server_(server), source_(source), folder_(folder) {}

  double UploadWithLumoTransfer(const std::wstring& name) {
    const std::string key = server_->GrantUpload(name);
    if (key.empty()) return -1;
    UploadWaiter up;
    int index = 0;
    const auto start = Clock::now();
    if (mgr_->StartUpload(L"127.0.0.1", server_->port(), Widen(key), Widen(source_->sha1_hex), L"dov", source_->path,
                          &index, static_cast<uint32_t>(source_->size), static_cast<uint32_t>(source_->size >> 32),
                          &up) != 0 ||
        !up.WaitComplete() || up.error != 6) {
      return -1;
    }
    const double seconds = Seconds(start);
    int code = 0;
    mgr_->StopUpload(index, &code);
    return server_->Commit(name) ? seconds : -1;
  }

  // The same pieces our engine sends, on one keep-alive connection; --fail makes an HTTP error
  // a failed run, and the commit checks what arrived.
  double UploadWithCurl(const std::wstring& name) {
    const std::string key = server_->GrantUpload(name);
    if (key.empty()) return -1;
    const std::string base = "http://127.0.0.1:" + std::to_string(server_->port()) + "/dov_upload/" + key;
    std::string config;
    for (size_t i = 0; i < source_->pieces.size(); ++i) {
      if (i > 0) config += "next\n";
      config += "upload-file = \"" + UnixPath(source_->pieces[i]) + "\"\nurl = \"" + base +
                "?offset=" + std::to_string(static_cast<uint64_t>(i) * kPieceBytes) + "\"\nheader = \"X-Lumo-Sha1: " +
                source_->sha1_hex + "\"\nheader = \"Expect:\"\noutput = \"/dev/null\"\n";
    }
    const std::wstring configPath = folder_->File(L"curl-upload.cfg");
    if (!WriteFileBytes(configPath, config)) return -1;
    const double seconds = RunHost(*folder_, "curl --fail -s -S -K '" + UnixPath(configPath) + "'");
    return seconds > 0 && server_->Commit(name) ? seconds : -1;
  }

  double DownloadWithLumoTransfer(const std::wstring& name) {
    DownTask task;
    if (!GrantDownTask(name, L"lumo-down.bin", &task)) return -1;
    DownloadWaiter down;
    int id = 0;
    const auto start = Clock::now();
    if (mgr_->StartDownload(&task, &id, &down) != 0 || !down.WaitComplete() || down.result != 2) return -1;
    const double seconds = Seconds(start);
    mgr_->StopDownload(id);
    DeleteFileW(task.localPath.c_str());
    return seconds;
  }

  double DownloadWithCurl(const std::wstring& name) {
    std::string url, cookie;
    if (!server_->GrantDownload(name, &url, &cookie)) return -1;
    const std::wstring out = folder_->File(L"curl-down.bin");
    const double seconds =
        RunHost(*folder_, "curl --fail -s -S -H 'Cookie: " + cookie + "' -o '" + UnixPath(out) + "' '" + url + "'");
    const bool intact = seconds > 0 && SameAsSource(out);
    DeleteFileW(out.c_str());
    return intact ? seconds : -1;
  }

  // A download held to `limitKiB` for 10 seconds: MB/s over the window that opens with the first
  // bytes on disk (the server's time to answer is not the limit's); *finished when the file
  // ended inside the window.
  double LimitedDownload(const std::wstring& name, int limitKiB, double* windowSeconds, bool* finished) {
    DownTask task;
    if (!GrantDownTask(name, L"limited.bin", &task)) return -1;
    mgr_->SetDownloadSpeedMode(0);
    mgr_->SetDownloadSpeedLimit(limitKiB);
    DownloadWaiter limited;
    int id = 0;
    if (mgr_->StartDownload(&task, &id, &limited) != 0) return -1;
    auto bytesOnDisk = [&] {
      WIN32_FILE_ATTRIBUTE_DATA now = {};
      GetFileAttributesExW(task.localPath.c_str(), GetFileExInfoStandard, &now);
      return static_cast<uint64_t>(now.nFileSizeHigh) << 32 | now.nFileSizeLow;
    };
    uint64_t first = 0;
    for (int i = 0; i < 60000 && (first = bytesOnDisk()) == 0; ++i) Sleep(1);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const uint64_t done = bytesOnDisk() - first;
    *windowSeconds = Seconds(start);
    {
      std::lock_guard<std::mutex> hold(limited.lock);
      *finished = limited.completions > 0;
    }
    mgr_->StopDownload(id);
    mgr_->SetDownloadSpeedLimit(-1);
    DeleteFileW(task.localPath.c_str());
    return Rate(done, *windowSeconds);
  }

 private:
  // A download of `name` into the folder's `file`, checked by LumoTransfer against the SHA-1.
  bool GrantDownTask(const std::wstring& name, const std::wstring& file, DownTask* task) {
    std::string url, cookie;
    if (!server_->GrantDownload(name, &url, &cookie)) return false;
    task->localPath = folder_->File(file);
    task->url = Widen(url);
    task->cookie = Widen(cookie);
    task->sha1Hex = Widen(source_->sha1_hex);
    task->fileSize = source_->size;
    return true;
  }

  bool SameAsSource(const std::wstring& path) const {
    uint64_t size = 0;
    uint8_t md5[kMd5DigestSize], sha1[kSha1DigestSize];
    return FileHash(path, &size, md5, sha1) == 1 && size == source_->size &&
           std::equal(sha1, sha1 + kSha1DigestSize, source_->sha1);
  }

  IDiskTransferMgr* mgr_;
  BenchServer* server_;
  const SourceFile* source_;
  const ScopedTempFolder* folder_;
};

// LumoTransfer's speed over curl's (a ratio of 1 is a tie), from the two times.
double SpeedRatio(double lumoSeconds, double curlSeconds) { return curlSeconds / lumoSeconds; }

// Seconds to SHA-1 the source on this thread, from memory (views of the file already in the
// cache); negative when the digest differs. A download checks every byte this way on one thread,
// so curl's time over this one is the most any checked download can reach against curl.
double Sha1Seconds(const SourceFile& source) {
  ScopedKernelHandle file(CreateFileW(source.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return -1;
  ScopedKernelHandle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping.valid()) return -1;
  constexpr uint64_t kView = 64 * 1024 * 1024;  // small enough for the 32-bit build's address space
  Sha1Context sha1;
  double seconds = 0;
  for (uint64_t at = 0; at < source.size; at += kView) {
    const size_t length = static_cast<size_t>(std::min<uint64_t>(kView, source.size - at));
    const void* view =
        MapViewOfFile(mapping.get(), FILE_MAP_READ, static_cast<DWORD>(at >> 32), static_cast<DWORD>(at), length);
    if (!view) return -1;
    // Every page touched first: the timed pass reads memory, not page faults.
    for (size_t i = 0; i < length; i += 4096) (void)static_cast<const volatile char*>(view)[i];
    const auto start = Clock::now();
    Sha1Update(&sha1, view, length);
    seconds += Seconds(start);
    UnmapViewOfFile(view);
  }
  uint8_t digest[kSha1DigestSize];
  Sha1Final(&sha1, digest);
  return std::equal(digest, digest + kSha1DigestSize, source.sha1) ? seconds : -1;
}

void PrintSpread(const char* what, std::vector<double> ratios) {
  std::sort(ratios.begin(), ratios.end());
  const size_t n = ratios.size();
  const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
  printf("%-40s over %u rounds: min %5.1f%%  median %5.1f%%  max %5.1f%%\n", what,
         static_cast<unsigned>(n), 100 * ratios.front(), 100 * median, 100 * ratios.back());
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? strtoull(argv[1], nullptr, 10) : 1024;
  const int rounds = argc > 2 ? atoi(argv[2]) : 5;
  if (mib == 0 || rounds < 1) {
    printf("usage: Transfer_bench.exe [size in MiB, default 1024] [rounds, default 5] [host folder, default /tmp] "
           "[down]\n");
    return 2;
  }
  const bool downOnly = argc > 4 && std::string(argv[4]) == "down";
  const uint64_t size = mib * 1024 * 1024;
  if (GetFileAttributesW(L"Z:\\usr\\bin\\curl") == INVALID_FILE_ATTRIBUTES) {
    printf("curl not found at /usr/bin/curl\n");
    return 1;
  }
  ScopedEngineInstall install;
  if (!install.ok()) {
    printf("engine install failed: %s\n", install.error().c_str());
    return 1;
  }
  // Files live in a host folder so that curl reads and writes the same ones.
  std::wstring tmp = L"Z:" + Widen(argc > 3 ? argv[3] : "/tmp");
  std::replace(tmp.begin(), tmp.end(), L'/', L'\\');
  SetEnvironmentVariableW(L"TMP", tmp.c_str());
  SetEnvironmentVariableW(L"TEMP", tmp.c_str());
  ScopedTempFolder folder;
  printf("preparing %llu MiB...\n", static_cast<unsigned long long>(mib));
  SourceFile source;
  if (!WriteSource(folder, size, &source)) {
    printf("cannot write the source file under %ls\n", folder.path().c_str());
    return 1;
  }
  BenchServer server(source);
  if (!server.Start()) {
    printf("the development server did not start\n");
    return 1;
  }

  HMODULE dll = LoadLibraryW((TestProgramFolder() + L"\\LumoTransfer.dll").c_str());
  auto create = reinterpret_cast<IDiskTransferMgr* (*)()>(
      reinterpret_cast<void*>(GetProcAddress(dll, "CreateDiskTransferMgr")));
  auto destroy = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(dll, "DestroyDiskTransferMgr")));
  if (!create || !destroy) return 1;
  IDiskTransferMgr* mgr = create();
  DiskTransfer::Download::ProxyInfo noProxy;
  mgr->SetProxy(&noProxy);
  mgr->SetDownloadSpeedMode(0);
  mgr->SetDownloadSpeedLimit(-1);
  Clients clients(mgr, &server, &source, &folder);

  printf("size: %llu MiB over loopback to the development storage server, %d rounds\n",
         static_cast<unsigned long long>(mib), rounds);
  std::vector<double> upRatios, downRatios, sha1Bounds;
  std::wstring lastLumoName;
  for (int round = 1; round <= rounds; ++round) {
    const bool lumoFirst = round % 2 == 1;
    const bool upload = !downOnly || round == 1;
    const std::wstring lumoName = downOnly ? L"lumo.bin" : L"lumo-" + std::to_wstring(round) + L".bin";
    const std::wstring curlName = L"curl-" + std::to_wstring(round) + L".bin";
    double lumoUp = 0, curlUp = 0, lumoDown, curlDown;
    if (upload && (lumoFirst || downOnly)) lumoUp = clients.UploadWithLumoTransfer(lumoName);
    if (!downOnly) curlUp = clients.UploadWithCurl(curlName);
    if (upload && !lumoFirst && !downOnly) lumoUp = clients.UploadWithLumoTransfer(lumoName);
    if (lumoFirst) {
      lumoDown = clients.DownloadWithLumoTransfer(lumoName);
      curlDown = clients.DownloadWithCurl(lumoName);
    } else {
      curlDown = clients.DownloadWithCurl(lumoName);
      lumoDown = clients.DownloadWithLumoTransfer(lumoName);
    }
    const double sha1Alone = Sha1Seconds(source);
    if (downOnly) {
      printf("round %d (%s first): download LumoTransfer %7.1f MB/s, curl %7.1f MB/s; SHA-1 alone %7.1f MB/s\n", round,
             lumoFirst ? "LumoTransfer" : "curl", Rate(size, lumoDown), Rate(size, curlDown), Rate(size, sha1Alone));
    } else {
      printf("round %d (%s first): upload LumoTransfer %7.1f MB/s, curl %7.1f MB/s; download LumoTransfer %7.1f MB/s, "
             "curl %7.1f MB/s; SHA-1 alone %7.1f MB/s\n",
             round, lumoFirst ? "LumoTransfer" : "curl", Rate(size, lumoUp), Rate(size, curlUp), Rate(size, lumoDown),
             Rate(size, curlDown), Rate(size, sha1Alone));
    }
    fflush(stdout);
    if (lumoUp < 0 || curlUp < 0 || lumoDown < 0 || curlDown < 0 || sha1Alone < 0) {
      printf("a transfer failed or was not accepted (%s%s%s%s%s)\n", lumoUp < 0 ? " LumoTransfer upload" : "",
             curlUp < 0 ? " curl upload" : "", lumoDown < 0 ? " LumoTransfer download" : "",
             curlDown < 0 ? " curl download" : "", sha1Alone < 0 ? " SHA-1 of the source" : "");
      destroy();
      return 1;
    }
    if (!downOnly) upRatios.push_back(SpeedRatio(lumoUp, curlUp));
    downRatios.push_back(SpeedRatio(lumoDown, curlDown));
    sha1Bounds.push_back(SpeedRatio(sha1Alone, curlDown));
    if (downOnly) {
      lastLumoName = lumoName;
      continue;
    }
    server.Remove(curlName);
    if (!lastLumoName.empty()) server.Remove(lastLumoName);
    lastLumoName = lumoName;
  }
  if (!downOnly) PrintSpread("upload LumoTransfer / curl", upRatios);
  PrintSpread("download LumoTransfer / curl", downRatios);
  PrintSpread("SHA-1 alone on one thread / curl download", sha1Bounds);

  const int limitKiB = 20 * 1024;
  double windowSeconds = 0;
  bool finished = false;
  const double limitedRate = clients.LimitedDownload(lastLumoName, limitKiB, &windowSeconds, &finished);
  const double limitRate = limitKiB * 1024.0 / 1e6;
  printf("limit %d KiB/s (%.2f MB/s): %.2f MB/s over %.1f s, %+.1f%%%s\n", limitKiB, limitRate, limitedRate,
         windowSeconds, 100.0 * (limitedRate - limitRate) / limitRate,
         finished ? " (the file ended inside the window: use a larger size)" : "");
  server.Remove(lastLumoName);
  destroy();
  if (!downOnly) PrintRatio("upload/curl", SpreadOf(upRatios).median);
  PrintRatio("download/curl", SpreadOf(downRatios).median);
  PrintRatio("sha1-alone/curl-download", SpreadOf(sha1Bounds).median);
  return 0;
}
