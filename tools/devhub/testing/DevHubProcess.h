// Test fixture: runs LumoDevHub.exe as a child process on a pipe the test names, so test
// programs running side by side never meet, and ends it again (the hub has no state to save, so
// ending it is what a crash of the suite's hub would look like to its clients). The hub also
// ends with the test process.
//
//   DevHubProcess hub;
//   const std::wstring pipe = DevHubProcess::UniquePipeName();
//   ASSERT_TRUE(hub.Start(pipe));        // listening when Start returns
//   ... connect an IPC client to `pipe` ...
//   hub.Stop();                          // gone: its clients see the pipe break
//   ASSERT_TRUE(hub.Start(pipe));        // and back again
//
// One thread drives the fixture. The executable is found through the environment variable
// LUMO_DEVHUB_EXE, else where the build put it.
#ifndef TOOLS_DEVHUB_TESTING_DEVHUBPROCESS_H_
#define TOOLS_DEVHUB_TESTING_DEVHUBPROCESS_H_

#include <windows.h>

#include <cstdint>
#include <string>

namespace devhub {

class DevHubProcess {
 public:
  DevHubProcess() = default;
  ~DevHubProcess() { Stop(); }
  DevHubProcess(const DevHubProcess&) = delete;
  DevHubProcess& operator=(const DevHubProcess&) = delete;

  // A pipe name of this process alone: "\\.\pipe\lumo_test_ipc_<pid>_<n>_<ticks>".
  static std::wstring UniquePipeName();

  // Starts the hub on `pipe_name` (answering `echo_id` requests with their body when not 0)
  // and waits until it listens (the hub itself gives up after 60 s). False when it does not;
  // last_error() says why.
  bool Start(const std::wstring& pipe_name, uint32_t echo_id = 0);
  // Ends the hub at once and waits until it is gone. Safe to call twice.
  void Stop();
  bool running() const { return process_ != nullptr; }
  const std::string& last_error() const { return error_; }

  static std::wstring ExecutablePath();

 private:
  HANDLE process_ = nullptr;
  std::string error_;
};

}  // namespace devhub

#endif  // TOOLS_DEVHUB_TESTING_DEVHUBPROCESS_H_
