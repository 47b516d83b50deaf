/*
 * Runs fakelumo\Lumo.exe with pipes for its standard input and output, writes command lines into
 * one and collects the other's lines on a reader thread. ReadOutput cuts the bytes into lines and
 * queues them in lines_ under lock_, waking changed_. WaitForLine takes the first queued line with
 * a given prefix, so an answer that came before the wait, or after other lines, is still found.
 * Start must succeed before Command or WaitForLine can get answers. Quit, also run by the
 * destructor, stops the child, then joins the reader once the output pipe has ended.
 */
#include "shellext/testing/FakeLumoProcess.h"

#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

// Two passes: the first call measures the UTF-8 length, the second fills the string; empty text
// returns before the measuring call.
std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &utf8[0], n, nullptr, nullptr);
  return utf8;
}

}  // namespace

FakeLumoProcess::FakeLumoProcess(const shellext::ShellLinkNames& names) : names_(names) {}

FakeLumoProcess::~FakeLumoProcess() { Quit(); }

bool FakeLumoProcess::Start() {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE child_input = nullptr;
  HANDLE child_output = nullptr;
  // The child reads child_input and this side keeps the write end input_; the second pipe is the
  // other way round, with output_ kept here.
  if (!CreatePipe(&child_input, &input_, &inherit, 0)) return false;
  if (!CreatePipe(&output_, &child_output, &inherit, 0)) return false;
  // Our ends must not be inherited: a child holding its own input's write end would never see end
  // of input, and the reader would never see end of output.
  SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_input;
  startup.hStdOutput = child_output;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::wstring command = L"\"" + TestProgramFolder() + L"\\fakelumo\\Lumo.exe\" \"" + names_.mutex_name + L"\" \"" +
                         names_.shared_memory_name + L"\"";
  const BOOL started = WithWineStartRetries([&] {
    return CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process_);
  });
  // The child has its own copies now; keeping these open would keep the output pipe alive after
  // the child exits, so ReadOutput and Quit's join would never end.
  CloseHandle(child_input);
  CloseHandle(child_output);
  if (!started) return false;
  // The reader starts before the wait for "ready", because WaitForLine only sees lines ReadOutput
  // has queued.
  reader_ = std::thread([this] { ReadOutput(); });
  std::string ready;
  if (!WaitForLine("ready ", &ready)) return false;
  // "ready 0012AB34" skips the six characters of "ready " and reads hexadecimal, giving
  // 0x0012AB34.
  window_word_ = uint32_t(std::strtoul(ready.c_str() + 6, nullptr, 16));
  return true;
}

bool FakeLumoProcess::Send(const std::wstring& line) {
  const std::string bytes = Utf8(line) + "\n";
  DWORD written = 0;
  // After Quit input_ is null, so sending fails without writing; a short write also counts as
  // failure.
  return input_ && WriteFile(input_, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
}

bool FakeLumoProcess::Command(const std::wstring& line, const std::string& expect, std::string* answer) {
  return Send(line) && WaitForLine(expect, answer);
}

// The deadline is fixed on entry, so wakes for lines that do not match never lengthen the wait.
bool FakeLumoProcess::WaitForLine(const std::string& prefix, std::string* line, DWORD timeout_ms) {
  std::unique_lock<std::mutex> hold(lock_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
      if (it->compare(0, prefix.size(), prefix) == 0) {
        if (line) *line = *it;
        lines_.erase(it);
        return true;
      }
    }
    // Checked only after the scan, so lines queued before the pipe closed can still be taken.
    if (output_closed_) return false;
    if (changed_.wait_until(hold, deadline) == std::cv_status::timeout) return false;
  }
}

void FakeLumoProcess::ReadOutput() {
  std::string pending;
  char buffer[512];
  DWORD read = 0;
  // One read may hold part of a line or several lines; pending carries the unfinished tail to the
  // next read, and a tail with no newline at the end is dropped.
  while (ReadFile(output_, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    pending.append(buffer, read);
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      pending.erase(0, end + 1);
      std::lock_guard<std::mutex> hold(lock_);
      lines_.push_back(line);
      changed_.notify_all();
    }
  }
  std::lock_guard<std::mutex> hold(lock_);
  output_closed_ = true;
  changed_.notify_all();
}

void FakeLumoProcess::Quit() {
  if (process_.hProcess != nullptr) {
    // "quit", and the end of its input in case a registration holds its window thread.
    Send(L"quit");
    if (input_ != nullptr) CloseHandle(input_);
    input_ = nullptr;
    // The child gets up to 15000 ms to end before it is terminated.
    if (WaitForSingleObject(process_.hProcess, kDefaultTimeoutMs) != WAIT_OBJECT_0) {
      TerminateProcess(process_.hProcess, 1);
      WaitForSingleObject(process_.hProcess, kDefaultTimeoutMs);
    }
  }
  // Reached without a process when Start failed early, so its write end is still closed here.
  if (input_ != nullptr) CloseHandle(input_);
  input_ = nullptr;
  if (reader_.joinable()) reader_.join();  // the output pipe ends with the process
  if (output_ != nullptr) CloseHandle(output_);
  output_ = nullptr;
  if (process_.hProcess != nullptr) {
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }
  // Cleared so a second Quit, such as the destructor's after an explicit call, does nothing.
  process_ = {};
}
