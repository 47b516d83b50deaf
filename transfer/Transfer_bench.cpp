// Benchmark (not a test): 1 GiB up and down through LumoTransfer.dll and our engines, and the
// same transfers with curl against the same loopback content server; then a download held to a
// speed limit set through slot 11 for 10 seconds. Prints MB/s (10^6 bytes) and the ratios.
//
//   Transfer_bench.exe [size in MiB, default 1024]

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "transfer/IDiskTransferMgr.h"
#include "Util/CodePage.h"
#if LUMO_TRANSFER_BENCH_DEVSERVER
#include "Util/Digest.h"
#include "tools/devserver/ProtocolTestClient.h"
#include "tools/devserver/testing/DevServerProcess.h"
#endif
#include "transfer/TransferHelpers.h"
#include "transfer/testing/EngineInstall.h"
#include "transfer/testing/FakeContentServer.h"
#include "Util/testing/TestProgram.h"
#include "transfer/testing/TransferWaiters.h"

using namespace DiskTransfer;
using namespace DiskTransfer::testing;
using Clock = std::chrono::steady_clock;

namespace {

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

// Runs a shell command line of the host (curl) and returns the seconds it took, measured by the
// host's clock around the command. A process of the host started from here cannot be waited on,
// so the script leaves its timing in a file that appears when it is done.
double RunHost(const ScopedTempFolder& folder, const std::string& commandLine) {
  static int runs = 0;
  const std::wstring script = folder.File(L"host" + std::to_wstring(++runs) + L".sh");
  const std::wstring result = folder.File(L"host" + std::to_wstring(runs) + L".txt");
  const std::string resultUnix = UnixPath(result);
  std::string text = "start=$(date +%s.%N)\n" + commandLine + "\nrc=$?\nend=$(date +%s.%N)\n" +
                     "echo \"$rc $(echo \"$end - $start\" | awk '{print $1 - $3}')\" > \"" + resultUnix +
                     ".tmp\"\nmv \"" + resultUnix + ".tmp\" \"" + resultUnix + "\"\n";
  if (!WriteFileBytes(script, text)) return -1;
  std::wstring program = L"Z:\\bin\\sh";
  std::string scriptUnix = UnixPath(script);
  std::wstring command = L"\"Z:\\bin\\sh\" " + std::wstring(scriptUnix.begin(), scriptUnix.end());
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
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

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

double Rate(uint64_t bytes, double seconds) { return seconds > 0 ? bytes / seconds / 1e6 : 0; }

[[maybe_unused]] std::string Hex(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Where the bytes go: the development storage server when this build has it, else the scripted
// content server of the tests. Upload keys and download cookies come from the server.
class BenchServer {
 public:
  bool Start(const std::string& content, const std::string& sha) {
    content_ = &content;
    sha_ = sha;
#if LUMO_TRANSFER_BENCH_DEVSERVER
    if (!server_.Start()) return false;
    credential_ = server_.AddAccount(kAccount, "secret", 1ull << 40);
    client_.reset(new devserver::ProtocolTestClient(server_.port(), kAccount, credential_));
    return !credential_.empty();
#else
    return fake_.Start();
#endif
  }
  const char* Name() const {
#if LUMO_TRANSFER_BENCH_DEVSERVER
    return "development storage server (LumoDevServer.exe)";
#else
    return "scripted content server of the tests";
#endif
  }
  uint16_t port() const {
#if LUMO_TRANSFER_BENCH_DEVSERVER
    return server_.port();
#else
    return fake_.port();
#endif
  }
  // An upload key (hex) for the content under a new name.
  std::string GrantUpload(const std::wstring& name) {
#if LUMO_TRANSFER_BENCH_DEVSERVER
    DiskNetWork::CUpLoadReq up;
    up.parent_id = 1;
    ComputeMd5(content_->data(), content_->size(), up.md5);
    ComputeSha1(content_->data(), content_->size(), up.sha1);
    up.file_size = content_->size();
    up.file_name = name;
    DiskNetWork::CUpLoadResult granted;
    client_->Call(DiskNetWork::CMD_UPLOAD_REQ, &up, &granted);
    if (granted.status != 0) return std::string();
    dov_[name] = granted.dov_key;
    return Hex(granted.upload_key, granted.upload_key_length);
#else
    std::string key = "B0" + std::to_string(++grants_);
    fake_.AddUploadKey(key, content_->size(), sha_);
    names_[name] = key;
    return key;
#endif
  }
  bool Commit(const std::wstring& name) {
#if LUMO_TRANSFER_BENCH_DEVSERVER
    DiskNetWork::CGetListReq list;
    list.dir_id = 1;
    list.dir_name = std::to_wstring(kAccount);
    DiskNetWork::CGetListResp listing;
    client_->Call(DiskNetWork::CMD_GET_DIR_LIST_REQ, &list, &listing);
    DiskNetWork::CUpLoadCommitReq commit;
    commit.parent_id = 1;
    commit.file_name = name;
    commit.par_dir_version = listing.dir_version;
    ComputeMd5(content_->data(), content_->size(), commit.md5);
    ComputeSha1(content_->data(), content_->size(), commit.sha1);
    commit.file_size = content_->size();
    commit.dov_key = dov_[name];
    DiskNetWork::CUpLoadCommitResp resp;
    client_->Call(DiskNetWork::CMD_COMMIT_FILE_REQ, &commit, &resp);
    return resp.status == 0;
#else
    bool ok = fake_.Complete(names_[name]);
    fake_.Forget(names_[name]);
    if (ok) fake_.AddDownload("D0D0", "dovcookie=bench", *content_);
    return ok;
#endif
  }
  // The download URL and cookie ("name=value") of a committed file.
  bool GrantDownload(const std::wstring& name, std::string* url, std::string* cookie) {
#if LUMO_TRANSFER_BENCH_DEVSERVER
    DiskNetWork::CGetListReq list;
    list.dir_id = 1;
    list.dir_name = std::to_wstring(kAccount);
    DiskNetWork::CGetListResp listing;
    client_->Call(DiskNetWork::CMD_GET_DIR_LIST_REQ, &list, &listing);
    DiskNetWork::CDownLoadReq down;
    for (auto& e : listing.entries) {
      if (e.name == name) down.file_id = e.id;
    }
    down.file_name = name;
    down.parent_id = 1;
    down.par_dir_version = listing.dir_version;
    DiskNetWork::CDownLoadResp granted;
    client_->Call(DiskNetWork::CMD_DOWNLOAD_REQ, &down, &granted);
    if (granted.status != 0) return false;
    *url = "http://" + WideToMultiByte(granted.download_server_addr, CP_ACP) + "/dov_handler/" +
           Hex(granted.download_url, granted.download_url_length) + "/" + WideToMultiByte(name, CP_ACP);
    *cookie = WideToMultiByte(granted.download_cookie_name, CP_ACP) + "=" + WideToMultiByte(granted.download_cookie, CP_ACP);
    return true;
#else
    *url = "http://127.0.0.1:" + std::to_string(fake_.port()) + "/dov_handler/D0D0/" + WideToMultiByte(name, CP_ACP);
    *cookie = "dovcookie=bench";
    return true;
#endif
  }

 private:
  const std::string* content_ = nullptr;
  std::string sha_;
#if LUMO_TRANSFER_BENCH_DEVSERVER
  static constexpr uint32_t kAccount = 10001;
  devserver::DevServerProcess server_;
  std::string credential_;
  std::unique_ptr<devserver::ProtocolTestClient> client_;
  std::map<std::wstring, std::wstring> dov_;
#else
  FakeContentServer fake_;
  int grants_ = 0;
  std::map<std::wstring, std::string> names_;
#endif
};

}  // namespace

int main(int argc, char** argv) {
  const uint64_t mib = argc > 1 ? strtoull(argv[1], nullptr, 10) : 1024;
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
  // Files live under the host's /tmp so that curl reads and writes the same ones.
  wchar_t tmp[] = L"Z:\\tmp";
  SetEnvironmentVariableW(L"TMP", tmp);
  SetEnvironmentVariableW(L"TEMP", tmp);
  ScopedTempFolder folder;
  const std::wstring source = folder.File(L"source.bin");
  printf("preparing %llu MiB...\n", static_cast<unsigned long long>(mib));
  const std::string content = PatternBytes(static_cast<size_t>(size), 7);
  const std::string sha = Sha1Hex(content);
  if (!WriteFileBytes(source, content)) {
    printf("cannot write %ls\n", source.c_str());
    return 1;
  }
  BenchServer server;
  if (!server.Start(content, sha)) {
    printf("the server did not start\n");
    return 1;
  }
  const std::string lumoKey = server.GrantUpload(L"lumo.bin");
  const std::string curlKey = server.GrantUpload(L"curl.bin");
  if (lumoKey.empty() || curlKey.empty()) {
    printf("no upload keys\n");
    return 1;
  }
  // curl's upload: the same 1 MiB chunks our engine sends, one keep-alive connection.
  const size_t chunk = 1024 * 1024;
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  std::string config;
  for (uint64_t at = 0, n = 0; at < size; at += chunk, ++n) {
    std::wstring part = folder.File(L"part" + std::to_wstring(n));
    WriteFileBytes(part, content.substr(static_cast<size_t>(at), chunk));
    config += "upload-file = \"" + UnixPath(part) + "\"\nurl = \"" + base + "/dov_upload/" + curlKey + "?offset=" +
              std::to_string(at) + "\"\nheader = \"X-Lumo-Sha1: " + sha + "\"\nheader = \"Expect:\"\noutput = \"/dev/null\"\n";
    if (at + chunk < size) config += "next\n";
  }
  const std::wstring configPath = folder.File(L"curl-upload.cfg");
  WriteFileBytes(configPath, config);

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

  // Upload through LumoTransfer.
  UploadWaiter up;
  int index = 0;
  auto start = Clock::now();
  if (mgr->StartUpload(L"127.0.0.1", server.port(), Widen(lumoKey), Widen(sha), L"dov", source, &index,
                       static_cast<uint32_t>(size), static_cast<uint32_t>(size >> 32), &up) != 0 ||
      !up.WaitComplete() || up.error != 6) {
    printf("LumoTransfer upload failed (%d)\n", up.error);
    return 1;
  }
  double lumoUp = std::chrono::duration<double>(Clock::now() - start).count();
  int code = 0;
  mgr->StopUpload(index, &code);
  bool lumoUpOk = server.Commit(L"lumo.bin");

  // Upload with curl.
  double curlUp = RunHost(folder, "curl -s -S -K '" + UnixPath(configPath) + "'");
  bool curlUpOk = curlUp > 0;

  // Download through LumoTransfer.
  std::string url, cookie;
  if (!server.GrantDownload(L"lumo.bin", &url, &cookie)) {
    printf("no download grant\n");
    return 1;
  }
  DownTask task;
  task.localPath = folder.File(L"lumo-down.bin");
  task.url = Widen(url);
  task.cookie = Widen(cookie);
  task.sha1Hex = Widen(sha);
  task.fileSize = size;
  DownloadWaiter down;
  int id = 0;
  start = Clock::now();
  if (mgr->StartDownload(&task, &id, &down) != 0 || !down.WaitComplete() || down.result != 2) {
    printf("LumoTransfer download failed (%d)\n", down.result);
    return 1;
  }
  double lumoDown = std::chrono::duration<double>(Clock::now() - start).count();
  mgr->StopDownload(id);

  // Download with curl.
  const std::wstring curlOut = folder.File(L"curl-down.bin");
  double curlDown = RunHost(folder, "curl -s -S -H 'Cookie: " + cookie + "' -o '" + UnixPath(curlOut) + "' '" + url + "'");
  WIN32_FILE_ATTRIBUTE_DATA info = {};
  GetFileAttributesExW(curlOut.c_str(), GetFileExInfoStandard, &info);
  bool curlDownOk = (static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow) == size;
  DeleteFileW(curlOut.c_str());
  DeleteFileW(task.localPath.c_str());

  // A download held to a speed limit (KiB/s) for 10 seconds.
  const int limitKiB = 20 * 1024;
  mgr->SetDownloadSpeedMode(0);
  mgr->SetDownloadSpeedLimit(limitKiB);
  DownloadWaiter limited;
  task.localPath = folder.File(L"limited.bin");
  mgr->StartDownload(&task, &id, &limited);
  // The window opens with the first bytes on disk: the server's time to answer is not the limit's.
  auto bytesOnDisk = [&] {
    WIN32_FILE_ATTRIBUTE_DATA now = {};
    GetFileAttributesExW(task.localPath.c_str(), GetFileExInfoStandard, &now);
    return static_cast<uint64_t>(now.nFileSizeHigh) << 32 | now.nFileSizeLow;
  };
  uint64_t first = 0;
  for (int i = 0; i < 60000 && (first = bytesOnDisk()) == 0; ++i) Sleep(1);
  start = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  uint64_t doneAt10 = bytesOnDisk() - first;
  double limitedSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  bool limitedFinished;
  {
    std::lock_guard<std::mutex> hold(limited.lock);
    limitedFinished = limited.completions > 0;
  }
  mgr->StopDownload(id);
  mgr->SetDownloadSpeedLimit(-1);
  destroy();

  double limitRate = limitKiB * 1024.0 / 1e6;
  double limitedRate = Rate(doneAt10, limitedSeconds);
  printf("size: %llu MiB over loopback to the %s\n", static_cast<unsigned long long>(mib), server.Name());
  printf("upload   LumoTransfer %8.1f MB/s %s   curl %8.1f MB/s %s   ratio %5.1f%%\n", Rate(size, lumoUp),
         lumoUpOk ? "(ok)" : "(INCOMPLETE)", Rate(size, curlUp), curlUpOk ? "(ok)" : "(INCOMPLETE)",
         100.0 * curlUp / lumoUp);
  printf("download LumoTransfer %8.1f MB/s %s   curl %8.1f MB/s %s   ratio %5.1f%%\n", Rate(size, lumoDown), "(ok)",
         Rate(size, curlDown), curlDownOk ? "(ok)" : "(INCOMPLETE)", 100.0 * curlDown / lumoDown);
  printf("limit %d KiB/s (%.2f MB/s): %.2f MB/s over %.1f s, %+.1f%%%s\n", limitKiB, limitRate, limitedRate,
         limitedSeconds, 100.0 * (limitedRate - limitRate) / limitRate,
         limitedFinished ? " (the file ended inside the window: use a larger size)" : "");
  return 0;
}
