/*
 * Runs LumoDevHub.exe as a child for a test, passing it the pipe name, this process's id as
 * --parent-pid and a freshly named ready event. Start then waits for whichever comes first: the
 * event, the child's exit or a 90 s timeout. Stop terminates and reaps the child. Start calls Stop
 * first, so restarting on the same fixture never leaves two hubs running.
 */
#include "tools/devhub/testing/DevHubProcess.h"

#include <atomic>

#include "Util/testing/TestProgram.h"

#ifndef LUMO_DEVHUB_EXE
#define LUMO_DEVHUB_EXE ""
#endif

namespace devhub {

namespace {

// Shared by pipe and event names, so two names made in the same process within one tick still
// differ.
std::atomic<unsigned> g_counter{0};

}  // namespace

std::wstring DevHubProcess::UniquePipeName() {
  return L"\\\\.\\pipe\\lumo_test_ipc_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(++g_counter) + L"_" + std::to_wstring(GetTickCount());
}

std::wstring DevHubProcess::ExecutablePath() {
  return FindBuiltExecutable(L"LUMO_DEVHUB_EXE", LUMO_DEVHUB_EXE, L"\\tools\\devhub\\LumoDevHub.exe");
}

bool DevHubProcess::Start(const std::wstring& pipe_name, uint32_t echo_id) {
  Stop();
  error_.clear();
  const std::wstring ready_name = L"Local\\LumoDevHubReady-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++g_counter);
  // Manual-reset and initially unset. It is created before the child starts so that the hub's
  // OpenEventW finds it.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str());
  if (!ready) {
    error_ = "cannot create the ready event";
    return false;
  }
  std::wstring arguments = L"--pipe \"" + pipe_name + L"\" --parent-pid " + std::to_wstring(GetCurrentProcessId()) +
                           L" --ready-event \"" + ready_name + L"\"";
  if (echo_id) arguments += L" --echo " + std::to_wstring(echo_id);
  process_ = StartChildProcess(ExecutablePath(), arguments, &error_);
  if (process_) {
    const HANDLE waits[] = {ready, process_};
    // Index 0 means the hub is listening. Index 1 means the child exited first, for example with
    // exit code 1 when the pipe was taken. Any other result is the timeout or a failed wait. Every
    // error path ends with Stop.
    switch (WaitForMultipleObjects(2, waits, FALSE, 90000)) {
      case WAIT_OBJECT_0:
        break;
      case WAIT_OBJECT_0 + 1:
        error_ = "the hub ended at start (is the pipe taken?)";
        break;
      default:
        error_ = "the hub did not listen within 90 s";
        break;
    }
  }
  CloseHandle(ready);
  if (!error_.empty()) Stop();
  return error_.empty();
}

void DevHubProcess::Stop() {
  if (!process_) return;
  // Exit code 1, then up to 30 s for the process to be gone before the handle is closed either
  // way.
  TerminateProcess(process_, 1);
  WaitForSingleObject(process_, 30000);
  CloseHandle(process_);
  process_ = nullptr;
}

}  // namespace devhub
