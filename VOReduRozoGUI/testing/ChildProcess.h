#pragma once

#include <windows.h>

#include <string>

// A program the test starts (Lumo.exe, the fake instance): started, waited for with a time limit
// (pumping the test thread's messages or not, so the test can play a responsive or a hung first
// instance), and ended by force when the object goes. Test thread only.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts `command_line`. With `wait_ready`, adds "--ready <event name>" and waits up to 15 s
  // for the program to set that event. False when it did not start or get ready.
  bool Start(const std::wstring& command_line, bool wait_ready = false);

  // Waits up to `timeout_ms` for the end; true when it ended (its exit code in `exit_code`).
  bool WaitForExit(DWORD timeout_ms, bool pump_messages, DWORD* exit_code = nullptr);
  bool Running() const;
  // Milliseconds from Start to the end that WaitForExit saw.
  DWORD elapsed_ms() const { return elapsed_ms_; }
  DWORD id() const { return process_.dwProcessId; }

 private:
  PROCESS_INFORMATION process_ = {};
  DWORD started_ = 0;
  DWORD elapsed_ms_ = 0;
};

// "<test program's folder>\<relative>".
std::wstring BesideTestProgram(const std::wstring& relative);
