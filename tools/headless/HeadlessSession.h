#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "tools/headless/HeadlessOptions.h"

class CKTSycnDisk;
class IZRMsg;
struct EngineEnvironment;

// One run of the engine without windows, as the program's GUI thread drives it: the in-process
// bus, the engine created with the program's environment (its server taken from the options),
// the login with a ticket built from the options, the start of syncing into the options' folder
// once the login is done, and the events the engine sends to the GUI turned into lines for
// `print`. Used by LumoHeadless and by tests that run the engine in their own process.
//
// Thread: the one that calls Start (it becomes the bus's thread; it has entered COM); Pump
// delivers the events on it. One session at a time in a process.
class HeadlessSession {
 public:
  using Printer = std::function<void(const std::wstring& line)>;

  HeadlessSession(const HeadlessOptions& options, Printer print);
  ~HeadlessSession();  // Stop
  HeadlessSession(const HeadlessSession&) = delete;
  HeadlessSession& operator=(const HeadlessSession&) = delete;

  // Lets the caller change the program's environment before the engine is made (benchmarks
  // watch the transfer manager through it). Before Start.
  void SetEnvironmentHook(std::function<void(EngineEnvironment*)> hook) { hook_ = std::move(hook); }

  // Sets the program's folder as the suite's install folder (where the transfer engines lie),
  // the options' app folder, the bus and the engine, and starts the login. False, with *error,
  // when one of them fails.
  bool Start(std::string* error);
  // Runs the thread's message loop for up to `ms` milliseconds, delivering the engine's events.
  void Pump(DWORD ms);
  // Signs out, ends the engine and the bus. Safe to call twice.
  void Stop();
  // Between Start and Stop: the engine's logout (blocks until it is done), and a new login with
  // the options' ticket, which starts syncing again once it succeeds (a 354 more). False when
  // the login could not start.
  void SignOut();
  bool SignIn();
  // The folder the next start of syncing takes (after the engine moved the sync folder).
  void SetFolder(const std::wstring& folder) { options_.folder = folder; }

  // What the engine said so far (the thread of Start).
  bool failed() const { return failed_; }      // 344, a login status other than 0, or a lost folder
  // 353 without --folder-lost rebind: the sync folder is missing or lost what was synced.
  bool folderLost() const { return folderLost_; }
  bool syncing() const { return syncStarts_ > 0; }  // 354: syncing started
  uint32_t syncStarts() const { return syncStarts_; }  // 354s so far (one a login)
  uint32_t trayState() const { return trayState_; }  // last state notice: 1 syncing, 2 idle, 3 paused
  CKTSycnDisk* engine() const { return engine_; }

 private:
  static void OnEvent(void* context, DWORD id, LPARAM param);

  HeadlessOptions options_;
  Printer print_;
  std::function<void(EngineEnvironment*)> hook_;
  IZRMsg* bus_ = nullptr;
  CKTSycnDisk* engine_ = nullptr;
  bool started_ = false;
  bool failed_ = false;
  bool folderLost_ = false;
  uint32_t syncStarts_ = 0;
  uint32_t trayState_ = 0;
};
