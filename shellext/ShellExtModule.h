#pragma once

#include <windows.h>

#include "shellext/ShellExtState.h"
#include "shellext/ShellLinkWindow.h"

// One loaded shell extension: its shared state and its link to the program (the hidden window
// with its thread, and the notify thread). The DLL keeps one for the life of the process; tests
// make their own with their own link names.
//
// Threads: GetClassObject from any thread (Explorer's); construction, StopLinkThreads and
// destruction from the owner.
namespace shellext {

class CShellExtModule {
 public:
  explicit CShellExtModule(const ShellLinkNames& names = ShellLinkNames(),
                           CShellNotifier::NotifyFunction notify = nullptr);
  // Stops the link threads and destroys every object still registered.
  ~CShellExtModule();
  CShellExtModule(const CShellExtModule&) = delete;
  CShellExtModule& operator=(const CShellExtModule&) = delete;

  // DllGetClassObject: starts the link threads while they do not run, then hands out a
  // factory for `clsid`.
  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** out);

  // StartLinkThreads: the window thread and the notify thread, unless the window or its thread
  // exists already. The first start pins the module that holds this code in the process (it is
  // never unloaded from then on, whatever the host frees) and writes the first log line.
  void StartLinkThreads();
  // The tear-down DllCanUnloadNow runs when nothing holds the module: the window thread ends,
  // then the notify thread.
  void StopLinkThreads();

  CShellExtState& state() { return state_; }
  CShellLinkWindow& link_window() { return link_window_; }

 private:
  CRITICAL_SECTION start_lock_;  // one caller starts the threads
  bool pinned_ = false;          // under start_lock_
  CShellExtState state_;
  CShellLinkWindow link_window_;
};

}  // namespace shellext
