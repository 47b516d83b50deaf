#include "tools/devserver/testing/DevServerProcess.h"

#include <shellapi.h>

#include "Util/testing/ScopedTempDir.h"
#include "tools/devserver/Tokens.h"

#ifndef LUMO_DEVSERVER_EXE
#define LUMO_DEVSERVER_EXE ""
#endif

namespace devserver {
namespace {

bool FileExists(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::wstring DevServerProcess::ExecutablePath() {
  wchar_t env[MAX_PATH * 2] = {};
  if (GetEnvironmentVariableW(L"LUMO_DEVSERVER_EXE", env, MAX_PATH * 2) > 0 && FileExists(env)) return env;
  // The build's path; under Wine the Unix root is drive Z:.
  std::wstring built = Utf8ToWide(LUMO_DEVSERVER_EXE);
  if (!built.empty() && built[0] == L'/') {
    for (wchar_t& c : built) {
      if (c == L'/') c = L'\\';
    }
    built = L"Z:" + built;
  }
  if (FileExists(built)) return built;
  // Beside the build tree of the running test: <tree>\<folder>\x_unittest.exe.
  wchar_t self[MAX_PATH * 2] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
  std::wstring dir = self;
  for (int up = 0; up < 3; ++up) {
    dir = dir.substr(0, dir.find_last_of(L"\\/"));
    const std::wstring candidate = dir + L"\\tools\\devserver\\LumoDevServer.exe";
    if (FileExists(candidate)) return candidate;
  }
  return built;
}

bool DevServerProcess::Start() { return Start(Options()); }

bool DevServerProcess::Start(const Options& options) {
  Stop();
  error_.clear();
  own_data_dir_ = options.data_dir.empty();
  data_dir_ = own_data_dir_ ? ScopedTempDir::CreateUnique(L"lumo_devserver_") : options.data_dir;
  if (data_dir_.empty()) {
    error_ = "cannot create a data folder";
    return false;
  }
  const std::wstring exe = ExecutablePath();
  std::wstring command = L"\"" + exe + L"\" serve --quiet --data \"" + data_dir_ + L"\" --port 0 --heartbeat-slice " +
                         std::to_wstring(options.heartbeat_slice) + L" --grant-lifetime " +
                         std::to_wstring(options.grant_lifetime) + L" --parent-pid " +
                         std::to_wstring(GetCurrentProcessId());
  // A port file left by an earlier run must not be taken for this server's.
  DeleteFileW((data_dir_ + L"\\server.port").c_str());
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  // No inherited handles: CTest waits for whoever holds the test's output pipes.
  if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                      &pi)) {
    error_ = "cannot start " + WideToUtf8(exe) + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  std::string token;
  for (int waited = 0; waited < 30000; waited += 20) {
    if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
      error_ = "the server ended at start; see " + WideToUtf8(data_dir_) + "\\server.log";
      CloseHandle(process_);
      process_ = nullptr;
      return false;
    }
    std::string why;
    if (ReadServerEndpoint(data_dir_, &port_, &token, &why)) {
      admin_ = AdminClient("127.0.0.1", port_, token);
      return true;
    }
    Sleep(20);
  }
  error_ = "the server did not start listening within 30 s";
  Stop();
  return false;
}

void DevServerProcess::Stop() {
  if (process_) {
    admin_.Shutdown();
    if (WaitForSingleObject(process_, 10000) != WAIT_OBJECT_0) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
    process_ = nullptr;
  }
  if (own_data_dir_ && !data_dir_.empty()) ScopedTempDir::DeleteTree(data_dir_);
  own_data_dir_ = false;
  port_ = 0;
}

std::string DevServerProcess::AddAccount(uint32_t account, const std::string& password, uint64_t total_space) {
  std::string credential;
  if (!admin_.AddAccount(account, password, total_space) || !admin_.MintCredential(account, &credential)) {
    error_ = admin_.last_error();
    return std::string();
  }
  return credential;
}

}  // namespace devserver
