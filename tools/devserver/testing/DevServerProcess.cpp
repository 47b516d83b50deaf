/*
 * Runs the development server as a child process and waits until it publishes its endpoint. Start
 * tears down any earlier run, takes the given data folder or creates a temporary one, and launches
 * the executable with port 0 and this process's id. It then polls the folder until
 * ReadServerEndpoint yields the port and admin token, which build admin_. Stop asks the server
 * through admin_ to shut down before forcing it, and deletes only a folder the fixture created.
 * AddAccount goes through admin_, so it needs a successful Start.
 */
#include "tools/devserver/testing/DevServerProcess.h"

#include <shellapi.h>

#include "Util/testing/TestProgram.h"
#include "Util/testing/ScopedTempDir.h"
#include "tools/devserver/Tokens.h"

#ifndef LUMO_DEVSERVER_EXE
#define LUMO_DEVSERVER_EXE ""
#endif

namespace devserver {

std::wstring DevServerProcess::ExecutablePath() {
  return FindBuiltExecutable(L"LUMO_DEVSERVER_EXE", LUMO_DEVSERVER_EXE, L"\\tools\\devserver\\LumoDevServer.exe");
}

bool DevServerProcess::Start() { return Start(Options()); }

bool DevServerProcess::Start(const Options& options) {
  // Stop comes first so a second Start releases the earlier child and its owned folder.
  Stop();
  error_.clear();
  own_data_dir_ = options.data_dir.empty();
  data_dir_ = own_data_dir_ ? ScopedTempDir::CreateUnique(L"lumo_devserver_") : options.data_dir;
  if (data_dir_.empty()) {
    error_ = "cannot create a data folder";
    return false;
  }
  const std::wstring exe = ExecutablePath();
  const std::wstring arguments = L"serve --quiet --data \"" + data_dir_ + L"\" --port 0 --heartbeat-slice " +
                                 std::to_wstring(options.heartbeat_slice) + L" --grant-lifetime " +
                                 std::to_wstring(options.grant_lifetime) + L" --parent-pid " +
                                 std::to_wstring(GetCurrentProcessId());
  // A port file left by an earlier run must not be taken for this server's.
  DeleteFileW((data_dir_ + L"\\server.port").c_str());
  process_ = StartChildProcess(exe, arguments, &error_);
  if (!process_) return false;
  std::string token;
  // Up to 1500 polls, 20 ms apart. A child that has exited is noticed before each read, so a crash
  // fails at once instead of after 30 s.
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
    // Ten seconds for a clean exit, then termination with code 1 and five more seconds.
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
  // Short-circuit: no credential is minted when adding the account fails.
  if (!admin_.AddAccount(account, password, total_space) || !admin_.MintCredential(account, &credential)) {
    error_ = admin_.last_error();
    return std::string();
  }
  return credential;
}

}  // namespace devserver
