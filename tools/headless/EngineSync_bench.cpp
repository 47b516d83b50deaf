// Benchmark (not a test) of the engine against the development server, in rounds (default 3), each
// measuring its references in the same run:
//
// 1. Initial sync of N files of 4 KiB in M folders (default 10,000 in 100), up (the folder holds
//    them, the server nothing) and down (the server holds them, the folder is empty): files per
//    second from the login until the server has committed every file / until every file is in
//    the folder, against the loopback limit: MinimalSyncClient, the fewest exchanges the
//    protocol allows over one kept-alive connection (bar 0.5 each way, goal 0.8). The old
//    baseline (protocol client plus LumoTransfer per file, one after another, over the first B
//    files, default 1,000) is printed for continuity.
// 2. The development server's own cost: the limit's exchanges per second of the server's CPU
//    time (user plus kernel, all its threads).
// 3. Memory per tracked file after the upload, once the engine is idle and its memory settled
//    (SettledMemory): the growth of the busy blocks of this process's heaps from before the
//    login, divided by N (bar 512 bytes); beside it the growth of the private bytes (see
//    MeasureMemory for what each counts), and, with --memory-only, the heap bytes at the sync's
//    peak, the threads' stacks (Stacks) and the private bytes without what Wine alone commits
//    for them.
// 4. Local change -> upload started: K edits of synced files (default 60), one at a time; from
//    the write until the engine hands the upload to LumoTransfer (StartUpload); the median
//    (bar 150 ms). The watch's merge pass runs every 300 ms, and a user's change meets it at any
//    moment of that cycle, so it waits half the cycle on average before any work: the edits are
//    written at moments spread over the cycle (EditOffsetMs), and half the cycle is the floor,
//    printed with what lies above it on average. For continuity, K more edits are written each
//    right after the previous upload, as this bench used to: those meet the cycle just after a
//    pass and wait nearly all of it, and the faster the upload, the nearer to the pass they come.
//
// Every figure is printed as min/median/max over the rounds, and the script-readable lines
// "ratio <name>: <median>" end the output.
//
//   EngineSync_bench.exe [--files N] [--folders M] [--edits K] [--rounds R] [--baseline-files B]
//                        [--limit-only 1] [--down-only 1] [--memory-only 1]
//
// --limit-only runs the minimal client alone (for the server's cost under another
// LUMO_DEVSERVER_EXE); --down-only leaves out the engine's upload, the edits and the old baseline
// (to profile a download); --memory-only runs the engine's upload alone, for figure 3 (nothing
// else runs in the process before it). Run it in a tree built with LUMO_CHECKS=off, on a quiet machine
// (README, "Benchmarks").

#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Util/CodePage.h"
#include "Util/FileHash.h"
#include "Util/testing/BenchSpread.h"
#include "Util/testing/ProcessMemory.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/DBHelper/SizeClassArena.h"
#include "VOReduRozo/engine/EngineEnvironment.h"
#include "VOReduRozo/watching/FileChangeListener.h"
#include "network/client/RemoteInterfaceClient.h"
#include "tools/devserver/testing/DevServerProcess.h"
#include "tools/headless/HeadlessSession.h"
#include "tools/headless/MinimalSyncClient.h"
#include "transfer/IDiskTransferMgr.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// What the process holds, three ways. Heap bytes: the busy blocks of the process's heaps and the
// chunks of the record arenas (SizeClassArena, taken from the system), what the allocations hold
// (every structure the engine keeps per file lives there). Private bytes:
// the committed pages of the process's own memory (not files or images), as the system counts
// them; Wine reports 0 for that figure, so VirtualQuery's regions are summed here. Beside the
// heaps' busy blocks that counts the heaps' free space and every thread's stack, which Wine
// commits whole (2 MiB a thread, where Windows commits the pages a thread touched); the threads
// are counted to show it.
struct MemoryFigures {
  uint64_t privateBytes = 0;
  uint64_t heapBytes = 0;
  uint32_t threads = 0;
};

uint64_t HeapBusyBytes() {
  std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
  heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
  uint64_t bytes = 0;
  for (HANDLE heap : heaps) {
    if (!HeapLock(heap)) continue;
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heap, &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) bytes += entry.cbData + entry.cbOverhead;
    }
    HeapUnlock(heap);
  }
  return bytes;
}

uint32_t ThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  uint32_t count = 0;
  THREADENTRY32 thread = {};
  thread.dwSize = sizeof thread;
  for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread)) {
    if (thread.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

MemoryFigures MeasureMemory() {
  return {CommittedPrivateBytes(), HeapBusyBytes() + SizeClassArena::ChunkBytesOfAllArenas(), ThreadCount()};
}

// The stacks of this process's threads: their committed pages, and the pages of those a thread
// ever wrote (a page never written still reads as zeros). Windows commits a stack page when the
// thread first reaches it, so committed minus never written is what it would count; Wine commits
// each stack whole when the thread starts. `deepest` is the largest use of one thread, from the
// top of its stack to the lowest page it wrote.
struct StackFigures {
  uint64_t committed = 0;
  uint64_t written = 0;
  // Under Wine, each thread also has an allocation of Wine's own right above its stack (the
  // stack its Unix side runs on, 1 MiB, committed); Windows keeps that in the kernel.
  uint64_t wineOwn = 0;
  std::vector<std::pair<uint64_t, DWORD>> deepest;  // bytes and thread id, deepest first
};

struct ThreadBasics {
  LONG exitStatus;
  void* teb;
  void* clientId[2];
  ULONG_PTR affinity;
  LONG priority;
  LONG basePriority;
};

bool PageWritten(const char* page, size_t bytes) {
  const uint64_t* word = reinterpret_cast<const uint64_t*>(page);
  for (size_t i = 0; i < bytes / sizeof *word; ++i) {
    if (word[i] != 0) return true;
  }
  return false;
}

StackFigures Stacks() {
  using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const auto query = reinterpret_cast<QueryThread>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  StackFigures figures;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (!query || snapshot == INVALID_HANDLE_VALUE) return figures;
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID);
    if (!thread) continue;
    ThreadBasics basics = {};
    const bool known = query(thread, 0, &basics, sizeof basics, nullptr) == 0 && basics.teb;
    CloseHandle(thread);
    if (!known) continue;
    const char* top = static_cast<const char*>(static_cast<NT_TIB*>(basics.teb)->StackBase);
    MEMORY_BASIC_INFORMATION region;
    for (const char* at = top; wine && VirtualQuery(at, &region, sizeof region) == sizeof region &&
                               region.AllocationBase == top && region.Type == MEM_PRIVATE;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
      if (region.State == MEM_COMMIT) figures.wineOwn += region.RegionSize;
    }
    if (VirtualQuery(top - 1, &region, sizeof region) != sizeof region) continue;
    const void* base = region.AllocationBase;
    const char* lowest = top;
    for (const char* at = static_cast<const char*>(base);
         VirtualQuery(at, &region, sizeof region) == sizeof region && region.AllocationBase == base;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
      if (region.State != MEM_COMMIT) continue;
      figures.committed += region.RegionSize;
      if (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) continue;
      const char* page = static_cast<const char*>(region.BaseAddress);
      for (size_t offset = 0; offset < region.RegionSize; offset += system.dwPageSize) {
        if (!PageWritten(page + offset, system.dwPageSize)) continue;
        figures.written += system.dwPageSize;
        if (page + offset < lowest) lowest = page + offset;
      }
    }
    figures.deepest.emplace_back(top > lowest ? top - lowest : 0, entry.th32ThreadID);
  }
  CloseHandle(snapshot);
  std::sort(figures.deepest.rbegin(), figures.deepest.rend());
  return figures;
}

uint64_t Growth(uint64_t before, uint64_t after) { return after > before ? after - before : 0; }

// What the idle engine holds once the work an idle engine still does (a change list for its own
// last commits, the comparison after a spell of work, each holding the records it compares) has
// ended: read each second until three readings in a row lie within 1 % of each other, at most 30.
MemoryFigures SettledMemory(HeadlessSession& session) {
  std::vector<MemoryFigures> readings{MeasureMemory()};
  const auto start = Clock::now();
  while (readings.size() < 30) {
    session.Pump(1000);
    readings.push_back(MeasureMemory());
    if (readings.size() < 3) continue;
    uint64_t low = UINT64_MAX, high = 0;
    for (size_t i = readings.size() - 3; i < readings.size(); ++i) {
      low = std::min(low, readings[i].heapBytes);
      high = std::max(high, readings[i].heapBytes);
    }
    if (high - low <= high / 100) break;
  }
  printf("memory settled after %.0f s: heap blocks %.1f MB at first, %.1f MB at the end\n", Seconds(start),
         readings.front().heapBytes / 1e6, readings.back().heapBytes / 1e6);
  return readings.back();
}

// 4 KiB that no other file of the run has (the server would not take the same content twice).
std::string FileContent(uint32_t seed, uint32_t index) {
  std::string content(4096, '\0');
  uint32_t x = seed * 2654435761u ^ (index + 1) * 40503u;
  for (size_t i = 0; i < content.size(); i += 4) {
    x = x * 1664525u + 1013904223u;
    std::memcpy(&content[i], &x, 4);
  }
  return content;
}

std::wstring FolderName(uint32_t folder) { return L"目录" + std::to_wstring(folder); }
std::wstring FileName(uint32_t index) { return L"文件" + std::to_wstring(index) + L".dat"; }

bool MakeTree(const std::wstring& root, uint32_t files, uint32_t folders, uint32_t seed) {
  for (uint32_t f = 0; f < folders; ++f) {
    if (!CreateDirectoryW((root + L"\\" + FolderName(f)).c_str(), nullptr)) return false;
  }
  for (uint32_t i = 0; i < files; ++i) {
    const std::wstring path = root + L"\\" + FolderName(i % folders) + L"\\" + FileName(i);
    if (!ScopedTempDir::WriteText(path, FileContent(seed, i))) return false;
  }
  return true;
}

class UploadEnd : public CFileUploadCallback {
 public:
  void OnUploadComplete(int error, int, uint64_t, uint64_t) override {
    std::lock_guard<std::mutex> hold(lock_);
    error_ = error;
    done_ = true;
    changed_.notify_all();
  }
  void OnUploadProgress(uint64_t, uint64_t, uint32_t) override {}
  // The engine's result (6 success), or -1 after a minute without one.
  int Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    if (!changed_.wait_for(hold, std::chrono::seconds(60), [this] { return done_; })) return -1;
    done_ = false;
    return error_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  int error_ = 0;
};

std::wstring HexW(const uint8_t* bytes, size_t count) { return BytesToHexW(bytes, count); }

// The runner's options for `account` on the server; false for an unusable credential.
bool SessionOptions(devserver::DevServerProcess& server, uint32_t account, const std::string& credential,
                    const std::wstring& folder, const std::wstring& app_folder, HeadlessOptions* options) {
  std::string error;
  return ParseHeadlessOptions({L"--server", server.host_port_w(), L"--account", std::to_wstring(account),
                               L"--credential", UTF8ToWide(credential), L"--folder", folder, L"--app-folder", app_folder},
                              options, &error);
}

// The baseline: the same kind of tree, sent file after file with the protocol client and
// LumoTransfer. Files per second, or a negative value on a failure.
double RunBaseline(devserver::DevServerProcess& server, uint32_t account, const std::string& credential,
                   const std::wstring& root, uint32_t files, uint32_t folders) {
  HeadlessOptions options;
  if (!SessionOptions(server, account, credential, root, root, &options)) return -1;
  const std::vector<uint8_t>& key = options.credential;
  if (key.size() > DiskNetWork::RemoteConfigBlock::kMaxKeyBytes) return -1;
  DiskNetWork::RemoteConfigBlock config;
  std::memset(&config, 0, sizeof config);
  config.account = account;
  std::memcpy(config.key_bytes, key.data(), key.size());
  config.key_length = static_cast<uint32_t>(key.size());
  DiskNetWork::CRemotInterface client;
  client.SetConfig(&config);
  client.SetServers(server.host_port_w().c_str(), 80, server.host_port_w().c_str(), 80);
  IDiskTransferMgr* transfer = CreateDiskTransferMgr();
  DiskTransfer::Download::ProxyInfo none;
  transfer->SetProxy(&none);
  UploadEnd end;
  const auto start = Clock::now();
  double rate = -1;
  DiskNetWork::CLogInResult login;
  if (client.Connect() && client.Login(&login) == 0 && login.status == 0) {
    std::vector<uint32_t> folderIds;
    bool ok = true;
    for (uint32_t f = 0; ok && f < folders; ++f) {
      DiskNetWork::CCreateDirReq request;
      request.parent_id = login.root_dir_id;
      request.dir_name = FolderName(f);
      DiskNetWork::CCreateDirResp reply;
      ok = client.CreateDir(&request, &reply) == 0 && reply.status == 0;
      folderIds.push_back(reply.dir_id);
    }
    for (uint32_t i = 0; ok && i < files; ++i) {
      const std::wstring path = root + L"\\" + FolderName(i % folders) + L"\\" + FileName(i);
      DiskNetWork::CUpLoadReq request;
      request.parent_id = folderIds[i % folders];
      request.file_name = FileName(i);
      uint64_t size = 0;
      ok = FileHash(path, &size, request.md5, request.sha1) == 1;
      if (!ok) printf("baseline: cannot hash file %u\n", i);
      request.file_size = size;
      DiskNetWork::CUpLoadResult granted;
      ok = ok && client.UpLoad(&request, &granted) == 0 && granted.status == 0;
      if (!ok) printf("baseline: upload request of file %u: status %d\n", i, granted.status);
      int index = 0;
      ok = ok && transfer->StartUpload(granted.upload_server_addr, granted.upload_server_port,
                                       HexW(granted.upload_key, granted.upload_key_length), HexW(request.sha1, 20),
                                       granted.dov_key, path, &index, static_cast<uint32_t>(size), 0, &end) == 0;
      if (!ok) printf("baseline: StartUpload of file %u refused\n", i);
      const int result = ok ? end.Wait() : 6;
      if (result != 6) printf("baseline: upload of file %u ended with %d\n", i, result);
      ok = ok && result == 6;
      int code = 0;
      transfer->StopUpload(index, &code);
      DiskNetWork::CUpLoadCommitReq commit;
      commit.parent_id = request.parent_id;
      commit.file_name = request.file_name;
      std::memcpy(commit.md5, request.md5, 16);
      std::memcpy(commit.sha1, request.sha1, 20);
      commit.file_size = size;
      commit.dov_key = granted.dov_key;
      DiskNetWork::CUpLoadCommitResp committed;
      ok = ok && client.CommitFile(&commit, &committed) == 0 && committed.status == 0;
      if (!ok) printf("baseline: file %u failed\n", i);
    }
    if (ok) rate = files / Seconds(start);
  }
  client.Disconnect();
  DestroyDiskTransferMgr();
  return rate;
}

// The transfer manager as the engine gets it, noting when each upload is handed to LumoTransfer.
class StartWatcher final : public IDiskTransferMgr {
 public:
  explicit StartWatcher(IDiskTransferMgr* real) : real_(real) {}
  uint64_t starts() const { return starts_.load(); }
  Clock::time_point lastStart() {
    std::lock_guard<std::mutex> hold(lock_);
    return lastStart_;
  }

  int QueueUpload(const std::wstring& p, int* i, CFileUploadCallback* c) override { return real_->QueueUpload(p, i, c); }
  int RemoveUpload(int i, int* o) override { return real_->RemoveUpload(i, o); }
  int StartUpload(const std::wstring& a, uint32_t p, const std::wstring& k, const std::wstring& s,
                  const std::wstring& d, const std::wstring& l, int* i, uint32_t lo, uint32_t hi,
                  CFileUploadCallback* c) override {
    Started();
    return real_->StartUpload(a, p, k, s, d, l, i, lo, hi, c);
  }
  int ResumeUpload(const std::wstring& a, uint32_t p, const std::wstring& k, const std::wstring& s,
                   const std::wstring& d, const std::wstring& l, int e, int* i, uint32_t lo, uint32_t hi,
                   CFileUploadCallback* c) override {
    return real_->ResumeUpload(a, p, k, s, d, l, e, i, lo, hi, c);
  }
  int StartUploadFromMemory(const std::wstring& a, uint32_t p, const std::wstring& k, const std::wstring& s,
                            const std::wstring& d, const void* b, uint32_t n, int r, int* i,
                            CFileUploadCallback* c) override {
    if (!r) Started();
    return real_->StartUploadFromMemory(a, p, k, s, d, b, n, r, i, c);
  }
  int StopUpload(int i, int* c) override { return real_->StopUpload(i, c); }
  int SetUploadSetting1(int v) override { return real_->SetUploadSetting1(v); }
  int SetUploadSetting2(int v) override { return real_->SetUploadSetting2(v); }
  int StartDownload(DownTask* t, int* i, CFileDownCallback* c) override { return real_->StartDownload(t, i, c); }
  int ResumeDownload(DownTask* t, int* i, CFileDownCallback* c) override { return real_->ResumeDownload(t, i, c); }
  int PauseDownload(int i) override { return real_->PauseDownload(i); }
  int StopDownload(int i) override { return real_->StopDownload(i); }
  int SetDownloadSpeedLimit(int l) override { return real_->SetDownloadSpeedLimit(l); }
  int SetDownloadSpeedMode(int m) override { return real_->SetDownloadSpeedMode(m); }
  int SetProxy(DiskTransfer::Download::ProxyInfo* p) override { return real_->SetProxy(p); }

 private:
  void Started() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      lastStart_ = Clock::now();
    }
    ++starts_;
  }

  IDiskTransferMgr* real_;
  std::atomic<uint64_t> starts_{0};
  std::mutex lock_;
  Clock::time_point lastStart_;
};

uint32_t Commits(devserver::DevServerProcess& server) {
  std::map<uint16_t, uint32_t> counts;
  server.admin().CommandCounts(&counts);
  return counts[138];
}

// Files in the folders of `root` (not deeper), partial downloads in the cache folder left out.
uint32_t FilesIn(const std::wstring& root, uint32_t folders) {
  uint32_t count = 0;
  for (uint32_t f = 0; f < folders; ++f) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((root + L"\\" + FolderName(f) + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  return count;
}

// CPU seconds (user and kernel, all threads) the server has used so far, as it reports them
// itself (Wine gives another process's times only in part); 0 when it does not say.
double ServerCpuSeconds(devserver::DevServerProcess& server) {
  std::string text;
  if (!server.admin().Stats(&text)) return 0;
  const size_t at = text.find("cpu_ms ");
  return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + 7, nullptr, 10) / 1000.0;
}

std::vector<std::wstring> FolderNames(uint32_t folders) {
  std::vector<std::wstring> names;
  for (uint32_t f = 0; f < folders; ++f) names.push_back(FolderName(f));
  return names;
}

void PrintSpread(const char* what, const std::vector<double>& values, const char* unit) {
  const BenchSpread spread = SpreadOf(values);
  printf("%s: %.2f/%.2f/%.2f %s (min/median/max of %zu)\n", what, spread.min, spread.median, spread.max, unit,
         values.size());
}

// An engine run of `options` until `done` says so (checked every 250 ms) or an hour passed;
// files per second from the login, or a negative value on a failure. `watcher` notes the uploads
// handed to LumoTransfer; `after` runs before the session stops.
double RunEngine(const HeadlessOptions& options, StartWatcher** watcher, const std::function<bool()>& done,
                 uint32_t files, const std::function<void(HeadlessSession&)>& after) {
  HeadlessSession session(options, nullptr);
  session.SetEnvironmentHook([watcher](EngineEnvironment* environment) {
    auto create = environment->createTransferMgr;
    environment->createTransferMgr = [create, watcher]() -> IDiskTransferMgr* {
      IDiskTransferMgr* real = create ? create() : nullptr;
      if (!real) return nullptr;
      *watcher = new StartWatcher(real);
      return *watcher;
    };
  });
  const auto start = Clock::now();
  std::string error;
  if (!session.Start(&error)) {
    printf("engine: %s\n", error.c_str());
    return -1;
  }
  while (!done()) {
    session.Pump(250);
    if (session.failed() || Seconds(start) > 3600) {
      printf("engine: the sync did not finish\n");
      return -1;
    }
  }
  const double rate = files / Seconds(start);
  if (after) after(session);
  session.Stop();
  delete *watcher;
  *watcher = nullptr;
  return rate;
}

// When edit `e` is written, after the previous upload started: 30 ms (the previous commit is
// in by then) plus a share of the merge cycle. The shares are the fractional parts of e times the
// golden ratio, which spread evenly over the cycle for any number of edits, in a scattered order.
double EditOffsetMs(uint32_t e) {
  const double share = e * 0.6180339887498949;
  return 30.0 + (share - std::floor(share)) * FileChangeListener::kMergeIntervalMs;
}

uint32_t ArgumentOr(int argc, wchar_t** argv, const wchar_t* name, uint32_t fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (wcscmp(argv[i], name) == 0) return static_cast<uint32_t>(_wtoi(argv[i + 1]));
  }
  return fallback;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const uint32_t files = ArgumentOr(argc, argv, L"--files", 10000);
  const uint32_t folders = std::max(1u, ArgumentOr(argc, argv, L"--folders", 100));
  const uint32_t edits = ArgumentOr(argc, argv, L"--edits", 60);
  const uint32_t rounds = std::max(1u, ArgumentOr(argc, argv, L"--rounds", 3));
  const uint32_t baselineFiles = std::min(files, ArgumentOr(argc, argv, L"--baseline-files", 1000));
  const bool limitOnly = ArgumentOr(argc, argv, L"--limit-only", 0) != 0;
  const bool downOnly = ArgumentOr(argc, argv, L"--down-only", 0) != 0;
  const bool memoryOnly = ArgumentOr(argc, argv, L"--memory-only", 0) != 0;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  setvbuf(stdout, nullptr, _IONBF, 0);

  devserver::DevServerProcess server;
  if (!server.Start()) {
    printf("development server: %s\n", server.last_error().c_str());
    return 1;
  }
  ScopedTempDir folder;
  printf("%u files of 4 KiB in %u folders, %u rounds\n", files, folders, rounds);
  std::vector<double> limitUp, limitDown, engineUp, engineDown, upRatios, downRatios, perCore, baseline, memory,
      privateMemory, windowsMemory, latency, latencyAbove, latencyAfterUpload;
  for (uint32_t round = 0; round < rounds; ++round) {
    const std::wstring tag = std::to_wstring(round);
    const uint32_t limitAccount = 30000 + round, engineAccount = 10000 + round, baselineAccount = 20000 + round;
    const std::string limitCredential = server.AddAccount(limitAccount, "secret", 1ull << 40);
    if (!memoryOnly) {
      const std::wstring limitTree = folder.Child(L"limit-up" + tag), limitFetched = folder.Child(L"limit-down" + tag);
      CreateDirectoryW(limitTree.c_str(), nullptr);
      CreateDirectoryW(limitFetched.c_str(), nullptr);
      if (!MakeTree(limitTree, files, folders, 100 + round * 4)) {
        printf("cannot write the trees\n");
        return 1;
      }

      // The loopback limit, up and down, and the server's CPU time for it.
      std::string error;
      MinimalSyncClient limit(server.port(), limitAccount, limitCredential);
      double cpu = ServerCpuSeconds(server);
      auto start = Clock::now();
      if (!limit.Upload(limitTree, FolderNames(folders), &error)) {
        printf("limit up: %s\n", error.c_str());
        return 1;
      }
      limitUp.push_back(files / Seconds(start));
      start = Clock::now();
      if (!limit.Download(limitFetched, &error) || FilesIn(limitFetched, folders) != files) {
        printf("limit down: %s\n", error.c_str());
        return 1;
      }
      limitDown.push_back(files / Seconds(start));
      cpu = ServerCpuSeconds(server) - cpu;
      if (cpu > 0) perCore.push_back(limit.exchanges() / cpu);
      printf("round %u: limit up %.1f files/s, down %.1f files/s; %llu exchanges, server CPU %.2f s\n", round + 1,
             limitUp.back(), limitDown.back(), static_cast<unsigned long long>(limit.exchanges()), cpu);
      if (limitOnly) continue;
    }

    // The engine up, with memory and change -> upload started before it stops.
    HeadlessOptions options;
    StartWatcher* watcher = nullptr;
    double up = 0;
    if (!downOnly) {
      const std::string credential = server.AddAccount(engineAccount, "secret", 1ull << 40);
      const std::wstring sync = folder.Child(L"sync" + tag);
      CreateDirectoryW(sync.c_str(), nullptr);
      if (!MakeTree(sync, files, folders, 300 + round * 4)) return 1;
      if (!SessionOptions(server, engineAccount, credential, sync, folder.Child(L"app-up" + tag), &options)) return 1;
      const MemoryFigures before = MeasureMemory();
      const StackFigures stacksBefore = Stacks();
      const uint32_t committedBefore = Commits(server);
      // The highest the heap bytes (MeasureMemory) reach during the sync, read each second (only
      // for the memory figures: a heap walk holds the heap's lock).
      uint64_t peakHeap = 0;
      auto nextPeek = Clock::now();
      up = RunEngine(
          options, &watcher,
          [&] {
            if (memoryOnly && Clock::now() >= nextPeek) {
              peakHeap = std::max(peakHeap, HeapBusyBytes() + SizeClassArena::ChunkBytesOfAllArenas());
              nextPeek = Clock::now() + std::chrono::seconds(1);
            }
            return Commits(server) >= committedBefore + files;
          },
          files,
          [&](HeadlessSession& session) {
            // The edits measure a change met by an idle engine: the work the sync left queued (a
            // change list its heartbeat asked for, the comparison after it) ends first.
            const auto synced = Clock::now();
            while (session.trayState() != 2 && Seconds(synced) < 300) session.Pump(250);
            session.Pump(1000);
            printf("round %u: idle %.1f s after the last commit\n", round + 1, Seconds(synced));
            const MemoryFigures after = SettledMemory(session);
            memory.push_back(Growth(before.heapBytes, after.heapBytes) / double(files));
            privateMemory.push_back(Growth(before.privateBytes, after.privateBytes) / double(files));
            printf("round %u: heap blocks %.1f -> %.1f MB, private bytes %.1f -> %.1f MB, threads %u -> %u\n",
                   round + 1, before.heapBytes / 1e6, after.heapBytes / 1e6, before.privateBytes / 1e6,
                   after.privateBytes / 1e6, before.threads, after.threads);
            if (memoryOnly) {
              const StackFigures stacks = Stacks();
              const uint64_t notCounted = stacks.committed - stacks.written + stacks.wineOwn;
              const uint64_t notCountedBefore = stacksBefore.committed - stacksBefore.written + stacksBefore.wineOwn;
              windowsMemory.push_back(
                  Growth(before.privateBytes - notCountedBefore, after.privateBytes - notCounted) / double(files));
              printf("round %u: heap blocks at the sync's peak %.1f MB; stacks %.1f MB committed, %.2f MB written, "
                     "Wine's own beside them %.1f MB; private bytes without the unwritten stack pages and Wine's "
                     "own %.1f MB\n",
                     round + 1, peakHeap / 1e6, stacks.committed / 1e6, stacks.written / 1e6, stacks.wineOwn / 1e6,
                     (after.privateBytes - notCounted) / 1e6);
              printf("round %u: stack use per thread, KiB (thread id):", round + 1);
              for (const auto& [bytes, id] : stacks.deepest) printf(" %.0f (%lu)", bytes / 1024.0, id);
              printf("\n");
            }
            // Edits 0..K-1 at spread moments of the merge cycle, K..2K-1 right after the previous
            // upload; each waits for its commit before the next is written.
            std::vector<double> spread, afterUpload;
            Clock::time_point previousStart = Clock::now();
            for (uint32_t e = 0; e < 2 * edits && watcher && !memoryOnly; ++e) {
              const uint32_t index = (e * 97) % files;
              const std::wstring path = sync + L"\\" + FolderName(index % folders) + L"\\" + FileName(index);
              if (e < edits) {
                const auto due = previousStart + std::chrono::microseconds(int64_t(EditOffsetMs(e) * 1000));
                for (auto now = Clock::now(); now < due; now = Clock::now()) {
                  session.Pump(DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) + 1);
                }
              }
              const uint64_t startsBefore = watcher->starts();
              const uint32_t commits = Commits(server);
              const auto written = Clock::now();
              if (!ScopedTempDir::WriteText(path, FileContent(400 + round * 1000 + e, index))) break;
              while (watcher->starts() == startsBefore && Seconds(written) < 20) session.Pump(2);
              if (watcher->starts() == startsBefore) {
                printf("edit %u: no upload within 20 s\n", e);
                continue;
              }
              previousStart = watcher->lastStart();
              (e < edits ? spread : afterUpload)
                  .push_back(std::chrono::duration<double, std::milli>(previousStart - written).count());
              // The old figure's edits follow as soon as the commit is seen, looked for every 20 ms
              // as before.
              while (Commits(server) <= commits && Seconds(written) < 20) session.Pump(e + 1 < edits ? 5 : 20);
            }
            if (!spread.empty()) {
              latency.push_back(SpreadOf(spread).median);
              // From the mean: the moments lie evenly over the cycle, so the waits for the pass
              // average half of it, and the mean leaves out the median's step between moments.
              double sum = 0;
              for (double wait : spread) sum += wait;
              latencyAbove.push_back(sum / spread.size() - FileChangeListener::kMergeIntervalMs / 2.0);
            }
            if (!afterUpload.empty()) latencyAfterUpload.push_back(SpreadOf(afterUpload).median);
          });
      if (up < 0) return 1;
      engineUp.push_back(up);
      if (memoryOnly) {
        printf("round %u: engine up %.1f files/s; memory %.0f bytes per file (private bytes %.0f)\n", round + 1,
               up, memory.back(), privateMemory.back());
        continue;
      }
      upRatios.push_back(up / limitUp.back());

      // The old baseline over the first files of another tree (after the engine, which registers
      // the upload engine LumoTransfer creates).
      const std::string baselineCredential = server.AddAccount(baselineAccount, "secret", 1ull << 40);
      const std::wstring baselineTree = folder.Child(L"baseline" + tag);
      CreateDirectoryW(baselineTree.c_str(), nullptr);
      if (baselineFiles > 0) {
        if (!MakeTree(baselineTree, baselineFiles, std::min(folders, baselineFiles), 200 + round * 4)) return 1;
        const double rate = RunBaseline(server, baselineAccount, baselineCredential, baselineTree, baselineFiles,
                                        std::min(folders, baselineFiles));
        if (rate < 0) return 1;
        baseline.push_back(rate);
      }
    }

    // The engine down: the limit's tree into an empty folder.
    const std::wstring fetched = folder.Child(L"engine-down" + tag);
    CreateDirectoryW(fetched.c_str(), nullptr);
    if (!SessionOptions(server, limitAccount, limitCredential, fetched, folder.Child(L"app-down" + tag), &options))
      return 1;
    const double down = RunEngine(
        options, &watcher, [&] { return FilesIn(fetched, folders) >= files; }, files, nullptr);
    if (down < 0) return 1;
    engineDown.push_back(down);
    downRatios.push_back(down / limitDown.back());
    printf("round %u: engine up %.1f files/s (%.2f of the limit), down %.1f files/s (%.2f); memory %.0f bytes per "
           "file (private bytes %.0f); change -> upload started, median %.0f ms (right after an upload %.0f ms); "
           "baseline %.1f files/s\n",
           round + 1, up, upRatios.empty() ? 0.0 : upRatios.back(), down, downRatios.back(), memory.empty() ? 0.0 : memory.back(),
           privateMemory.empty() ? 0.0 : privateMemory.back(),
           latency.empty() ? 0.0 : latency.back(), latencyAfterUpload.empty() ? 0.0 : latencyAfterUpload.back(),
           baseline.empty() ? 0.0 : baseline.back());
  }
  server.Stop();
  CoUninitialize();

  if (memoryOnly) {
    PrintSpread("engine up", engineUp, "files/s");
    PrintSpread("memory per tracked file, heap blocks (bar 512)", memory, "bytes");
    PrintSpread("memory per tracked file, private bytes", privateMemory, "bytes");
    PrintSpread("memory per tracked file, private bytes without unwritten stack pages and Wine's own", windowsMemory,
                "bytes");
    PrintRatio("memory-per-file-bytes", SpreadOf(memory).median);
    PrintRatio("private-bytes-per-file", SpreadOf(privateMemory).median);
    PrintRatio("private-bytes-without-wine-stacks-per-file", SpreadOf(windowsMemory).median);
    return 0;
  }
  PrintSpread("limit up", limitUp, "files/s");
  PrintSpread("limit down", limitDown, "files/s");
  PrintSpread("server: exchanges per CPU second", perCore, "");
  if (!limitOnly) {
    PrintSpread("old baseline up (protocol client + LumoTransfer per file)", baseline, "files/s");
    PrintSpread("engine up", engineUp, "files/s");
    PrintSpread("engine down", engineDown, "files/s");
    PrintSpread("engine up / limit (bar 0.50, goal 0.80)", upRatios, "");
    PrintSpread("engine down / limit (bar 0.50, goal 0.80)", downRatios, "");
    PrintSpread("memory per tracked file, heap blocks (bar 512)", memory, "bytes");
    PrintSpread("memory per tracked file, private bytes", privateMemory, "bytes");
    PrintSpread("local change -> upload started, median per round (bar 150)", latency, "ms");
    PrintSpread("  above the merge pass's average wait (half its 300 ms cycle), mean", latencyAbove, "ms");
    PrintSpread("  written right after the previous upload (this bench's old figure)", latencyAfterUpload, "ms");
    PrintRatio("sync-up/limit", SpreadOf(upRatios).median);
    PrintRatio("sync-down/limit", SpreadOf(downRatios).median);
    PrintRatio("sync-up/old-baseline", SpreadOf(engineUp).median / std::max(1e-9, SpreadOf(baseline).median));
    PrintRatio("memory-per-file-bytes", SpreadOf(memory).median);
    PrintRatio("private-bytes-per-file", SpreadOf(privateMemory).median);
    PrintRatio("change-to-upload-ms", SpreadOf(latency).median);
    PrintRatio("change-to-upload-above-merge-wait-ms", SpreadOf(latencyAbove).median);
    PrintRatio("change-to-upload-after-upload-ms", SpreadOf(latencyAfterUpload).median);
  }
  PrintRatio("server-exchanges-per-cpu-s", SpreadOf(perCore).median);
  return 0;
}
