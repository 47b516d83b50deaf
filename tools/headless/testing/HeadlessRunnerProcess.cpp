/*
 * Drives the headless runner through files in its work folder. Start deletes stale ready, stop and
 * control files, launches the runner with its paths, and polls until the runner creates the ready
 * file. Stop writes the stop file and waits for the exit. Command writes the control file and
 * waits until the runner deletes it. Kill records the exit code, if any, before terminating, so
 * exit_code still answers after the handle is gone. LastLine reads the runner's output file.
 */
#include "tools/headless/testing/HeadlessRunnerProcess.h"

#include "Util/CodePage.h"
#include "Util/testing/TestProgram.h"

#ifndef LUMO_HEADLESS_EXE
#define LUMO_HEADLESS_EXE ""
#endif

namespace {

// Interval between checks of files and process state in every wait.
constexpr DWORD kPollMs = 50;

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Returns false when the temporary file cannot be written or the move fails.
bool WriteWhole(const std::wstring& path, const std::string& text) {
  // Written aside and moved into place, so the runner never reads half a command.
  const std::wstring temp = path + L".tmp";
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size();
  CloseHandle(file);
  return ok && MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// The share flags let the file be read while the runner still writes it. An unreadable file gives
// an empty string.
std::string ReadShared(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string text;
  char buffer[16384];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
  CloseHandle(file);
  return text;
}

}  // namespace

std::wstring HeadlessRunnerProcess::ExecutablePath() {
  return FindBuiltExecutable(L"LUMO_HEADLESS_EXE", LUMO_HEADLESS_EXE, L"\\tools\\headless\\LumoHeadless.exe");
}

bool HeadlessRunnerProcess::Start(DWORD ready_ms, std::string* error) {
  // The deletes are needed so an earlier run's ready file cannot end the wait at once, and an old
  // stop or control file cannot reach the new runner.
  Kill();
  DeleteFileW(ReadyFile().c_str());
  DeleteFileW(StopFile().c_str());
  DeleteFileW(ControlFile().c_str());
  // Folder and file paths are quoted because they may hold spaces.
  std::wstring args = L"--server " + config_.server + L" --account " + std::to_wstring(config_.account) +
                      L" --credential " + UTF8ToWide(config_.credential) + L" --folder \"" + config_.syncFolder +
                      L"\" --app-folder \"" + config_.appFolder + L"\" --stop-file \"" + StopFile() +
                      L"\" --ready-file \"" + ReadyFile() + L"\" --control-file \"" + ControlFile() + L"\"";
  if (!folderLostAnswer_.empty()) args += L" --folder-lost " + folderLostAnswer_;
  // Each start's lines follow the earlier ones: the output of a whole run reads as one.
  process_ = StartChildProcessWithOutput(ExecutablePath(), args, OutputPath(), error, true);
  if (!process_) return false;
  // Kill records the exit code of a runner that ended by itself, so exit_code can still report it.
  if (!WaitSyncing(ready_ms, error)) {
    Kill();
    return false;
  }
  return true;
}

bool HeadlessRunnerProcess::WaitSyncing(DWORD timeout_ms, std::string* error) {
  const DWORD start = GetTickCount();
  while (!Exists(ReadyFile())) {
    if (!running()) {
      *error = "the runner ended before it synced";
      return false;
    }
    // Unsigned subtraction keeps the elapsed time right across a tick-count wraparound.
    if (GetTickCount() - start > timeout_ms) {
      *error = "the runner did not start syncing within " + std::to_string(timeout_ms) + " ms";
      return false;
    }
    Sleep(kPollMs);
  }
  return true;
}

bool HeadlessRunnerProcess::Stop(DWORD timeout_ms, std::string* error) {
  if (!process_) return true;
  if (!WriteWhole(StopFile(), "")) {
    *error = "cannot write the stop file";
    Kill();
    return false;
  }
  const bool ended = WaitForSingleObject(process_, timeout_ms) == WAIT_OBJECT_0;
  // Starts at 1 so a runner that did not end is never reported as exit code 0.
  DWORD code = 1;
  if (ended) GetExitCodeProcess(process_, &code);
  if (!ended) {
    *error = "the runner did not end within " + std::to_string(timeout_ms) + " ms of the stop file";
  } else if (code != 0) {
    *error = "the runner ended with exit code " + std::to_string(code);
  }
  // Also needed after a normal end: Kill saves the exit code and closes the handle.
  Kill();
  return ended && code == 0;
}

void HeadlessRunnerProcess::Kill() {
  if (!process_) return;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process_, &code);
  // A runner still alive when killed records 0; one that had already ended keeps its own code.
  endedCode_ = code == STILL_ACTIVE ? 0 : code;
  TerminateProcess(process_, 1);
  WaitForSingleObject(process_, 10000);
  CloseHandle(process_);
  process_ = nullptr;
}

bool HeadlessRunnerProcess::Command(const std::string& command, DWORD timeout_ms, std::string* error) {
  if (!running()) {
    *error = "the runner does not run";
    return false;
  }
  if (!WriteWhole(ControlFile(), command + "\n")) {
    *error = "cannot write the control file";
    return false;
  }
  const DWORD start = GetTickCount();
  // The runner deletes the control file once it has taken the command. On a timeout the file is
  // deleted here so a late runner cannot act on it.
  while (Exists(ControlFile())) {
    if (!running() || GetTickCount() - start > timeout_ms) {
      *error = "the runner did not take \"" + command + "\" within " + std::to_string(timeout_ms) + " ms";
      DeleteFileW(ControlFile().c_str());
      return false;
    }
    Sleep(kPollMs);
  }
  return true;
}

bool HeadlessRunnerProcess::running() const {
  // A zero timeout only tests whether the process is still alive.
  return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

DWORD HeadlessRunnerProcess::exit_code() const {
  DWORD code = endedCode_;
  // While a handle is open, the code comes from the process: STILL_ACTIVE while it runs, 0 if the
  // query fails.
  if (process_ && !GetExitCodeProcess(process_, &code)) code = 0;
  return code;
}

std::string HeadlessRunnerProcess::LastState() const { return LastLine("state: "); }

// Uses the last match in the output. For "lumo: state: idle\r\n" and the prefix "state: ", the
// result is "idle".
std::string HeadlessRunnerProcess::LastLine(const std::string& prefix) const {
  const std::string text = ReadShared(OutputPath());
  const std::string marker = "lumo: " + prefix;
  const size_t at = text.rfind(marker);
  if (at == std::string::npos) return std::string();
  const size_t from = at + marker.size();
  const size_t end = text.find_first_of("\r\n", from);
  return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}
