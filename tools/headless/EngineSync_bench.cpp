// Benchmark (not a test) of the engine against the development server, all in one run:
//
// 1. Initial sync of N files of 4 KiB in M folders (default 10,000 in 100): files per second
//    from the login until the server has committed every file, against a baseline that sends
//    its own copy of such a tree over the same protocol, one file after another, with the
//    protocol client and LumoTransfer directly (create the folders; per file: digests, upload
//    request, upload through LumoTransfer, commit). The ratio is the engine's share of the
//    baseline's speed (bar 0.7, goal 0.9).
// 2. Memory per tracked file after that sync: the growth of this process's private bytes from
//    before the login, divided by N (bar 1 KiB, goal 256 bytes); the whole private bytes / N
//    too.
// 3. Local change -> upload started: K edits of synced files, one at a time; from the write
//    until the engine hands the upload to LumoTransfer (its StartUpload); the median (bar 350 ms).
//
//   EngineSync_bench.exe [--files N] [--folders M] [--edits K]
//
// Run it in a tree built with LUMO_CHECKS=off, on a quiet machine (README, "Benchmarks").
// Measured under Wine on a shared 8-core machine (load 17-31): baseline 6.4 files/s, engine
// 4.9 files/s (0.76); 1055 bytes per tracked file; change -> upload started, median 231 ms.

#include <winsock2.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Util/CodePage.h"
#include "Util/FileHash.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/EngineEnvironment.h"
#include "network/client/RemoteInterfaceClient.h"
#include "tools/devserver/testing/DevServerProcess.h"
#include "tools/headless/HeadlessSession.h"
#include "transfer/IDiskTransferMgr.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The process's private bytes: the system's figure where it keeps one (Wine reports 0), else the
// committed bytes of the process's heaps (where everything the engine allocates lives) walked
// block by block.
uint64_t PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
  if (counters.PrivateUsage != 0) return counters.PrivateUsage;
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
      request.file_size = size;
      DiskNetWork::CUpLoadResult granted;
      ok = ok && client.UpLoad(&request, &granted) == 0 && granted.status == 0;
      int index = 0;
      ok = ok && transfer->StartUpload(granted.upload_server_addr, granted.upload_server_port,
                                       HexW(granted.upload_key, granted.upload_key_length), HexW(request.sha1, 20),
                                       granted.dov_key, path, &index, static_cast<uint32_t>(size), 0, &end) == 0;
      ok = ok && end.Wait() == 6;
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
    {
      std::lock_guard<std::mutex> hold(lock_);
      lastStart_ = Clock::now();
    }
    ++starts_;
    return real_->StartUpload(a, p, k, s, d, l, i, lo, hi, c);
  }
  int ResumeUpload(const std::wstring& a, uint32_t p, const std::wstring& k, const std::wstring& s,
                   const std::wstring& d, const std::wstring& l, int e, int* i, uint32_t lo, uint32_t hi,
                   CFileUploadCallback* c) override {
    return real_->ResumeUpload(a, p, k, s, d, l, e, i, lo, hi, c);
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
  const uint32_t edits = ArgumentOr(argc, argv, L"--edits", 100);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  setvbuf(stdout, nullptr, _IONBF, 0);

  devserver::DevServerProcess server;
  if (!server.Start()) {
    printf("development server: %s\n", server.last_error().c_str());
    return 1;
  }
  const std::string baselineCredential = server.AddAccount(20002, "secret", 1ull << 40);
  const std::string credential = server.AddAccount(10001, "secret", 1ull << 40);
  ScopedTempDir folder;
  const std::wstring baselineTree = folder.Child(L"baseline");
  const std::wstring sync = folder.Child(L"sync");
  CreateDirectoryW(baselineTree.c_str(), nullptr);
  CreateDirectoryW(sync.c_str(), nullptr);
  if (!MakeTree(baselineTree, files, folders, 1) || !MakeTree(sync, files, folders, 2)) {
    printf("cannot write the trees\n");
    return 1;
  }
  printf("%u files of 4 KiB in %u folders\n", files, folders);

  // 1a. The baseline.
  const double baseline = RunBaseline(server, 20002, baselineCredential, baselineTree, files, folders);
  if (baseline < 0) return 1;
  printf("baseline (protocol client + LumoTransfer, one file after another): %.1f files/s\n", baseline);

  // 1b. The engine, as the program runs it.
  HeadlessOptions options;
  if (!SessionOptions(server, 10001, credential, sync, folder.Child(L"app"), &options)) return 1;
  StartWatcher* watcher = nullptr;
  HeadlessSession session(options, nullptr);
  session.SetEnvironmentHook([&watcher](EngineEnvironment* environment) {
    auto create = environment->createTransferMgr;
    environment->createTransferMgr = [create, &watcher]() -> IDiskTransferMgr* {
      IDiskTransferMgr* real = create ? create() : nullptr;
      if (!real) return nullptr;
      watcher = new StartWatcher(real);
      return watcher;
    };
  });
  const uint64_t before = PrivateBytes();
  const auto start = Clock::now();
  std::string error;
  if (!session.Start(&error)) {
    printf("engine: %s\n", error.c_str());
    return 1;
  }
  const uint32_t committedBefore = Commits(server);
  while (Commits(server) < committedBefore + files) {
    session.Pump(250);
    if (session.failed() || Seconds(start) > 3600) {
      printf("engine: the sync did not finish\n");
      return 1;
    }
  }
  const double engine = files / Seconds(start);
  printf("engine (initial sync, from the login): %.1f files/s, %.2f of the baseline (bar 0.70, goal 0.90)\n", engine,
         engine / baseline);

  // 2. Memory per tracked file, once the task manager is idle again.
  for (int i = 0; i < 40 && session.trayState() != 2; ++i) session.Pump(250);
  session.Pump(1000);
  const uint64_t after = PrivateBytes();
  printf("memory: %.1f MiB private (heap) bytes before the login, %.1f MiB after the sync: %.0f bytes per tracked "
         "file (bar 1024, goal 256); %.0f bytes per file of the whole process\n",
         before / 1048576.0, after / 1048576.0, (after > before ? after - before : 0) / double(files),
         after / double(files));

  // 3. Local change -> upload started.
  std::vector<double> latencies;
  for (uint32_t e = 0; e < edits && watcher; ++e) {
    const uint32_t index = (e * 97) % files;
    const std::wstring path = sync + L"\\" + FolderName(index % folders) + L"\\" + FileName(index);
    const uint64_t startsBefore = watcher->starts();
    const uint32_t commits = Commits(server);
    const auto written = Clock::now();
    if (!ScopedTempDir::WriteText(path, FileContent(3 + e, index))) break;
    while (watcher->starts() == startsBefore && Seconds(written) < 20) session.Pump(2);
    if (watcher->starts() == startsBefore) {
      printf("edit %u: no upload within 20 s\n", e);
      continue;
    }
    latencies.push_back(std::chrono::duration<double, std::milli>(watcher->lastStart() - written).count());
    while (Commits(server) <= commits && Seconds(written) < 20) session.Pump(20);
  }
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    printf("local change -> upload started: median %.0f ms over %zu edits (min %.0f, max %.0f; bar 350)\n",
           latencies[latencies.size() / 2], latencies.size(), latencies.front(), latencies.back());
  }
  session.Stop();
  delete watcher;
  server.Stop();
  CoUninitialize();
  return 0;
}
