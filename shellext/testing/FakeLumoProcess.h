#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "Util/testing/TestProgram.h"
#include "shellext/ShellLinkWindow.h"

// Drives fakelumo\Lumo.exe (FakeLumoMain.cpp) from a test: starts it with the test's link
// names, sends it command lines and waits for its answers. Every wait ends after a time limit,
// so a test whose fake never answers fails instead of hanging. Test thread only.
class FakeLumoProcess {
 public:
  explicit FakeLumoProcess(const shellext::ShellLinkNames& names);
  ~FakeLumoProcess();
  FakeLumoProcess(const FakeLumoProcess&) = delete;
  FakeLumoProcess& operator=(const FakeLumoProcess&) = delete;

  // Starts the program and waits for "ready"; false when it did not start or answer.
  bool Start();
  // Its published window, as the block holds it.
  uint32_t window_word() const { return window_word_; }
  DWORD process_id() const { return process_.dwProcessId; }

  // Sends one command line (UTF-8 of `line`) and waits for an answer that starts with
  // `expect`; the whole answer goes to `answer` when given.
  bool Command(const std::wstring& line, const std::string& expect = "ok", std::string* answer = nullptr);
  // Sends a line without waiting for anything.
  bool Send(const std::wstring& line);
  // Waits for (and takes) the first output line that starts with `prefix`.
  bool WaitForLine(const std::string& prefix, std::string* line = nullptr, DWORD timeout_ms = kDefaultTimeoutMs);

  // "quit", then waits for the process to end (ends it by force after the time limit).
  void Quit();

  static constexpr DWORD kDefaultTimeoutMs = 15000;

 private:
  void ReadOutput();

  shellext::ShellLinkNames names_;
  PROCESS_INFORMATION process_ = {};
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  uint32_t window_word_ = 0;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  bool output_closed_ = false;
};
