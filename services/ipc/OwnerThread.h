#pragma once

#include <windows.h>

// The thread that owns the program's windows (the GUI thread) as the IPC registries reach it:
// its id, a real handle to it and its loopback window, whose procedure runs queued APCs when it
// receives WM_NULL. The application binds it at start (HalvixSyncDiskGUIApp::BindGuiThread).
namespace IPC {

struct OwnerThread {
  DWORD id = 0;
  HWND window = nullptr;
  HANDLE thread = nullptr;  // not owned: the application keeps it open for the process's life
};

// Runs call(context) on the owner thread and returns once it ran: at once when no owner is
// bound or the caller is the owner; else as an APC, woken by WM_NULL to the loopback window,
// while the caller waits (the owner must keep pumping messages, as its loop does). False, with
// nothing run, when the APC cannot be queued.
bool RunOnOwnerThread(const OwnerThread& owner, void (*call)(void* context), void* context);

}  // namespace IPC
