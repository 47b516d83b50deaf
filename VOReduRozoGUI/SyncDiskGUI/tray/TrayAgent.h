#pragma once

#include <windows.h>

// The tray-agent window: one hidden top-level window per process ("LUMOTRAYAGENTWINDOWCLASS",
// "LUMOTRAYAGENTWINDOW") that is the tray icon's callback and timer window and the rendezvous of
// the single-instance link: a second start finds it by class and title and talks to it with
// WM_COPYDATA (SecondInstance.h is the sender's side).
//
// GUI thread only. The object is made by the first GetTrayAgent and freed by FreeTrayAgent (the
// application's exit); the window is never destroyed, it ends with the process.

// Messages of the agent window.
constexpr UINT kTrayCallbackMessage = WM_USER + 1;  // the tray icon's callback (0x401)
constexpr UINT kOpenSyncFolderMessage = WM_USER + 3;  // open the sync folder in Explorer (0x403)

// What the tray (the tray controller) does with the agent window's messages. Set by the tray
// once it exists; until then those messages only reach DefWindowProcW.
class ITrayAgentListener {
 public:
  virtual void OnTrayCallback(WPARAM wparam, LPARAM lparam) = 0;
  virtual void OnTaskbarCreated(WPARAM wparam, LPARAM lparam) = 0;
  virtual void OnTrayCommand(WPARAM wparam, LPARAM lparam) = 0;
  virtual void OnTrayTimer(UINT_PTR timer_id) = 0;

 protected:
  ~ITrayAgentListener() = default;
};

// What the agent window's own procedure asks of the program: 0x403 opens the sync folder (the
// settings controller's OpenSyncFolder).
using OpenSyncFolderFn = BOOL (*)();

class CTrayAgent {
 public:
  // The window, made on first use; 0 when it could not be made (asked again next time).
  HWND GetWindow();
  BOOL SetTimer(UINT_PTR id, UINT period_ms);

  void set_listener(ITrayAgentListener* listener) { listener_ = listener; }
  ITrayAgentListener* listener() const { return listener_; }

 private:
  friend CTrayAgent* GetTrayAgent();
  friend void ResetTrayAgentForTesting();
  CTrayAgent() = default;

  HWND window_ = nullptr;
  ITrayAgentListener* listener_ = nullptr;
};

extern const wchar_t kTrayAgentClassName[];   // "LUMOTRAYAGENTWINDOWCLASS"
extern const wchar_t kTrayAgentWindowTitle[];  // "LUMOTRAYAGENTWINDOW"

// The process's agent, made on first use (which also lets "TaskbarCreated" through the
// privilege filter of an elevated program).
CTrayAgent* GetTrayAgent();
// The agent when it exists, else null (never makes one).
CTrayAgent* PeekTrayAgent();
// The application's exit: from now on the agent window hands every message straight to
// DefWindowProcW; the object is freed.
void FreeTrayAgent();
bool TrayAgentClosing();

// The registered "TaskbarCreated" message.
UINT TaskbarCreatedMessage();

// Where 0x403 goes (the settings controller installs its OpenSyncFolder).
void SetOpenSyncFolderHandler(OpenSyncFolderFn handler);

// The agent window's procedure (the base procedure of the window class).
LRESULT CALLBACK AgentWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Test seam: the process's agent and its window gone, the closing flag cleared, as at a fresh
// start.
void ResetTrayAgentForTesting();
