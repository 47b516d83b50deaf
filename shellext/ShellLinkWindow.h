#pragma once

#include <windows.h>

#include <string>

#include "Util/ShellLinkWire.h"
#include "shellext/SharedWindowBlock.h"
#include "shellext/ShellLinkPeer.h"

// The extension's side of the link to a running Lumo: the hidden window "LumoShellWindow",
// owned by its own thread (ThreadHander). Every 5 seconds (OnTimer) the window looks for the
// program's mutex; when it appears, the window reads the program's window from the shared block
// and registers itself with message 0x464, after which the program sends the sync root, every
// path state, pause and continue as WM_COPYDATA records. When the mutex disappears, the root
// and every state are dropped and Explorer is told to redraw the root without overlays.
//
// Records update the overlays' state sets (through the registry) and queue the paths for the
// notify thread; they are taken only from the program's published window (see ShellLinkPeer).
// The registration message is sent outside every lock with a 5-second limit, so a hung program
// holds up only this thread, never Explorer's threads that make shell objects.
//
// Threads: Start and Stop from the module's owner; everything else on the window's thread.
namespace shellext {

class CShellExtState;

// The named objects of the program's side; tests name their own so that test programs running
// side by side never meet.
struct ShellLinkNames {
  std::wstring mutex_name = shell_link::kMutexName;
  std::wstring shared_memory_name = shell_link::kSharedMemoryName;
};

inline constexpr wchar_t kShellWindowTitle[] = L"LumoShellWindow";
inline constexpr UINT_PTR kLinkTimerId = 1;
inline constexpr UINT kLinkTimerPeriodMs = 5000;

class CShellLinkWindow {
 public:
  CShellLinkWindow(CShellExtState& state, const ShellLinkNames& names);
  ~CShellLinkWindow();
  CShellLinkWindow(const CShellLinkWindow&) = delete;
  CShellLinkWindow& operator=(const CShellLinkWindow&) = delete;

  // Starts the window's thread and waits until the window exists or could not be made (the
  // first OnTimer runs after that). False when the thread could not start.
  bool Start();
  // Closes the window and waits for its thread. Safe when not started.
  void Stop();

  bool started() const { return thread_ != nullptr; }
  // The hidden window, null before Start and when it could not be made.
  HWND window() const { return window_; }

 private:
  static unsigned __stdcall ThreadHander(void* self);
  static LRESULT CALLBACK ShellWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  // The window thread's body; answers the thread's exit code.
  unsigned RunWindow();
  bool CreateLinkWindow();
  void OnTimer();
  LRESULT OnCopyData(HWND sender, const COPYDATASTRUCT* data);
  // Sends 0x464 to the program's window; true when the program took it.
  bool RegisterWithProgram(uint32_t program_window);
  // The program is gone (or replaced): no root, no states, the old root redrawn.
  void Unlink();

  CShellExtState& state_;
  const ShellLinkNames names_;
  CSharedWindowBlock block_;
  CShellLinkPeer peer_;
  std::wstring class_name_;
  HWND window_ = nullptr;
  HANDLE thread_ = nullptr;
  HANDLE ready_ = nullptr;  // set once the window exists or failed
  bool registered_ = false;           // RegisteredWithMain
  uint32_t registered_program_ = 0;   // the program's window it was registered with
};

}  // namespace shellext
