#pragma once

#include <windows.h>

#include <string>

#include "shellext/ShellNotifier.h"
#include "shellext/ShellObjectRegistry.h"

// What one loaded extension shares between Explorer's threads (overlays, context menus, the
// class factory), the link window's thread and the notify thread: the sync root the program
// announced (RootDir), whether syncing runs (SyncActive), the object registry, the queue of
// paths to refresh, and the thread that owns the overlays.
//
// Locks: the global lock serialises link records with object creation; the registry's lock is
// taken inside it; the root's and the notify queue's locks are taken alone. Any thread.
namespace shellext {

class CShellExtState {
 public:
  // `notify` replaces SHChangeNotify for the notify thread (tests); null keeps it.
  explicit CShellExtState(CShellNotifier::NotifyFunction notify = nullptr);
  ~CShellExtState();
  CShellExtState(const CShellExtState&) = delete;
  CShellExtState& operator=(const CShellExtState&) = delete;

  // RootDir: a copy, safe while the link window changes it. Empty while no program is linked.
  std::wstring root() const;
  void set_root(const std::wstring& root);

  // SyncActive: true while syncing runs; every overlay answers "not a member" while false.
  bool sync_active() const { return InterlockedCompareExchange(&sync_active_, 0, 0) != 0; }
  // Sets the flag; true when it changed.
  bool set_sync_active(bool active) {
    const LONG value = active ? 1 : 0;
    return InterlockedExchange(&sync_active_, value) != value;
  }

  CRITICAL_SECTION* global_lock() { return &global_lock_; }

  // The first overlay made fixes the thread that may make overlays (Explorer makes them on one
  // thread and calls them there). True when `thread_id` is that thread, or now became it.
  bool ClaimOverlayThread(DWORD thread_id);

  CShellObjectRegistry& registry() { return registry_; }
  CShellNotifier& notifier() { return notifier_; }

  // The key below which "Software\LumoOverlays" holds the icon paths: HKEY_LOCAL_MACHINE unless
  // a test points it at a key of its own (the caller keeps that key open).
  HKEY overlay_icons_root() const { return overlay_icons_root_; }
  void set_overlay_icons_root(HKEY root) { overlay_icons_root_ = root; }

 private:
  mutable CRITICAL_SECTION global_lock_;
  mutable SRWLOCK root_lock_ = SRWLOCK_INIT;
  std::wstring root_;
  mutable volatile LONG sync_active_ = 1;
  DWORD overlay_thread_ = 0;  // guarded by the global lock
  HKEY overlay_icons_root_ = HKEY_LOCAL_MACHINE;
  CShellObjectRegistry registry_;
  CShellNotifier notifier_;
};

}  // namespace shellext
