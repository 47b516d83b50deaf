#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>

// LumoHeadless as a child process of a test or a tool: it syncs a folder against a development
// server; its printed lines go to a file; it is stopped through its stop file (it signs out and
// ends), killed (as a crash would end it), or told through its control file to pause, continue,
// sign out and sign in again. Every wait has a deadline and polls files the runner makes or
// deletes. One thread drives it.
class HeadlessRunnerProcess {
 public:
  struct Config {
    std::wstring server;     // "127.0.0.1:<port>"
    uint32_t account = 0;
    std::string credential;  // hex
    std::wstring syncFolder;
    std::wstring appFolder;  // the engine's databases
    std::wstring workFolder; // the runner's ready, stop and control files and its output
  };

  explicit HeadlessRunnerProcess(const Config& config) : config_(config) {}
  ~HeadlessRunnerProcess() { Kill(); }
  HeadlessRunnerProcess(const HeadlessRunnerProcess&) = delete;
  HeadlessRunnerProcess& operator=(const HeadlessRunnerProcess&) = delete;

  // The runner's --folder-lost answer for the next starts ("stop" or "rebind"; empty: its default).
  void SetFolderLostAnswer(const std::wstring& answer) { folderLostAnswer_ = answer; }

  // Starts the runner and waits up to `ready_ms` until it syncs. False with *error when it does
  // not start, ends or does not sync in time (it is then killed).
  bool Start(DWORD ready_ms, std::string* error);
  // Asks it to sign out and end; false with *error when it did not end within `timeout_ms` (it is
  // then killed) or ended with another exit code than 0.
  bool Stop(DWORD timeout_ms, std::string* error);
  // Ends it at once. Nothing happens when it does not run.
  void Kill();

  // Hands the runner "pause", "continue", "logout", "login" or "move <folder>" and waits until it
  // took it.
  bool Command(const std::string& command, DWORD timeout_ms, std::string* error);
  // Waits until the runner syncs (after a start or a "login").
  bool WaitSyncing(DWORD timeout_ms, std::string* error);

  bool running() const;
  // The exit code of the last runner that ended by itself (1 when its login failed, 3 when it
  // found the sync folder lost), also once
  // Start gave up on it; STILL_ACTIVE while one runs; 0 when none was started or the last one was
  // stopped or killed while it ran.
  DWORD exit_code() const;
  // The engine's last sync state notice: "syncing", "idle", "paused", or empty before the first.
  std::string LastState() const;
  // The rest of the runner's last line that begins with `prefix` ("sync folder: "), or empty.
  std::string LastLine(const std::string& prefix) const;
  // The folder the next Start syncs (after the engine moved it).
  void SetSyncFolder(const std::wstring& folder) { config_.syncFolder = folder; }
  std::wstring OutputPath() const { return config_.workFolder + L"\\runner.out"; }

  // The executable the runner is started from (LUMO_HEADLESS_EXE, else where the build put it).
  static std::wstring ExecutablePath();

 private:
  std::wstring ReadyFile() const { return config_.workFolder + L"\\ready"; }
  std::wstring StopFile() const { return config_.workFolder + L"\\stop"; }
  std::wstring ControlFile() const { return config_.workFolder + L"\\control"; }

  Config config_;
  std::wstring folderLostAnswer_;
  HANDLE process_ = nullptr;
  DWORD endedCode_ = 0;
};
