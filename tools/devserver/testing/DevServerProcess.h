// Test fixture: runs LumoDevServer.exe as a child process on a free loopback port with a fresh
// data folder, and talks to its admin side. The server ends with the test process even when
// the test crashes (it watches its parent), and the data folder is deleted on Stop.
//
//   DevServerProcess server;
//   ASSERT_TRUE(server.Start());
//   const std::string credential = server.AddAccount(10001, "secret");  // hex, for VUKey
//   server.admin().Put(10001, "/a.txt", "hello");                        // a change as another client
//   server.admin().SetFault(168, "status", 218);                         // next upload request: 218
//   ... point the client at server.host_port() ...
//
// One thread drives the fixture. The executable is found through the environment variable
// LUMO_DEVSERVER_EXE, else where the build put it.
#ifndef TOOLS_DEVSERVER_TESTING_DEVSERVERPROCESS_H_
#define TOOLS_DEVSERVER_TESTING_DEVSERVERPROCESS_H_

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "tools/devserver/AdminClient.h"

namespace devserver {

class DevServerProcess {
 public:
  struct Options {
    uint16_t heartbeat_slice = 30;  // seconds announced to heartbeat clients
    uint32_t grant_lifetime = 3600; // seconds upload and download keys live
    std::wstring data_dir;          // empty: a fresh temporary folder, deleted on Stop
  };

  DevServerProcess() {}
  ~DevServerProcess() { Stop(); }
  DevServerProcess(const DevServerProcess&) = delete;
  DevServerProcess& operator=(const DevServerProcess&) = delete;

  // Starts the server and waits (up to 30 s) until it listens. False when it does not start;
  // last_error() says why.
  bool Start();
  bool Start(const Options& options);
  // Asks the server to shut down, waits for it (then ends it by force) and removes a temporary
  // data folder. Safe to call twice.
  void Stop();
  bool running() const { return process_ != nullptr; }

  uint16_t port() const { return port_; }
  std::string host_port() const { return "127.0.0.1:" + std::to_string(port_); }
  std::wstring host_port_w() const { return L"127.0.0.1:" + std::to_wstring(port_); }
  const std::wstring& data_dir() const { return data_dir_; }
  AdminClient& admin() { return admin_; }
  const std::string& last_error() const { return error_; }

  // Adds an account and mints a credential for it; returns the credential as hex (empty on
  // failure).
  std::string AddAccount(uint32_t account, const std::string& password = "secret", uint64_t total_space = 0);

  // The executable this fixture starts.
  static std::wstring ExecutablePath();

 private:
  HANDLE process_ = nullptr;
  uint16_t port_ = 0;
  std::wstring data_dir_;
  bool own_data_dir_ = false;
  AdminClient admin_;
  std::string error_;
};

}  // namespace devserver

#endif  // TOOLS_DEVSERVER_TESTING_DEVSERVERPROCESS_H_
