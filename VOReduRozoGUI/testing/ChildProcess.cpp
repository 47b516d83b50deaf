/*
 * Runs a child program for tests. Start launches it and can wait for the child to set a named
 * event. WaitForExit waits with a deadline, optionally dispatching the test thread's messages, and
 * the destructor ends a child still running. Each method checks or uses the process handle that
 * Start fills in.
 */
#include "VOReduRozoGUI/testing/ChildProcess.h"

#include <atomic>

#include "Util/testing/TestProgram.h"
#include "framework/testing/PumpMessages.h"

namespace {

const DWORD kReadyTimeoutMs = 15000;

// The process id plus a counter keeps names distinct across concurrent test processes and repeated
// starts.
std::wstring UniqueEventName() {
  static std::atomic<unsigned> counter{0};
  return L"LumoTestReady-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
}

}  // namespace

// Terminates and waits up to 5 s so the child has ended before its handles are closed.
ChildProcess::~ChildProcess() {
  if (!process_.hProcess) return;
  if (Running()) {
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, 5000);
  }
  CloseHandle(process_.hProcess);
  CloseHandle(process_.hThread);
}

bool ChildProcess::Start(const std::wstring& command_line, bool wait_ready) {
  std::wstring line = command_line;
  HANDLE ready = nullptr;
  if (wait_ready) {
    const std::wstring name = UniqueEventName();
    // Manual-reset and initially unset; the child opens it by the name appended to its command
    // line.
    ready = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    if (!ready) return false;
    line += L" --ready " + name;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  // Taken before the launch, so elapsed_ms_ includes the start-up time.
  started_ = GetTickCount();
  const bool started = WithWineStartRetries([&] {
                          return CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                                &startup, &process_);
                        }) != FALSE;
  bool ok = started;
  if (started && ready) {
    HANDLE both[] = {ready, process_.hProcess};
    // Ready only when the event wins; if the process ends first the wait returns index 1 and Start
    // reports false.
    ok = WaitForMultipleObjects(2, both, FALSE, kReadyTimeoutMs) == WAIT_OBJECT_0;
  }
  if (ready) CloseHandle(ready);
  return ok;
}

bool ChildProcess::WaitForExit(DWORD timeout_ms, bool pump_messages, DWORD* exit_code) {
  if (!process_.hProcess) return false;
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD spent = GetTickCount() - start;
    // Unsigned tick subtraction survives the counter wrapping, and the remaining time is
    // recomputed on each pass so pumping messages does not extend the limit.
    const DWORD left = spent < timeout_ms ? timeout_ms - spent : 0;
    const DWORD result = pump_messages ? MsgWaitForMultipleObjects(1, &process_.hProcess, FALSE, left, QS_ALLINPUT)
                                       : WaitForSingleObject(process_.hProcess, left);
    if (result == WAIT_OBJECT_0) break;
    // WAIT_OBJECT_0 + 1 means input arrived during a pumping wait; any other result, or input with
    // no time left, ends as not exited.
    if (result != WAIT_OBJECT_0 + 1 || left == 0) return false;
    PumpPendingMessages();
  }
  elapsed_ms_ = GetTickCount() - started_;
  if (exit_code) GetExitCodeProcess(process_.hProcess, exit_code);
  return true;
}

bool ChildProcess::Running() const {
  return process_.hProcess && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

std::wstring BesideTestProgram(const std::wstring& relative) { return TestProgramFolder() + L"\\" + relative; }
