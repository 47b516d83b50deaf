#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The single-instance link: the program's mutex, the command line's modes, the second start's
// requests to the running instance (sender) and the running instance's answers (the settings
// controller's subclass of the tray-agent window, receiver). The requests are WM_COPYDATA with
// cbData 0 and lpData NULL, told apart by dwData:
//   1, 2  show yourself (a second plain start sends 2 and waits at most 1000 ms)
//   3     quit now: refused (answered 0). A window message cannot name its sender, so
//         "/Uninstall" asks over the instance's quit channel (QuitChannel.h) instead.
//   4     your process id
// The quit channel's server runs while the subclass is installed; a request it takes reaches
// the GUI thread as a posted message that counts only with the channel's own mark.
// GUI thread only (both sides).

enum CopyDataRequest : ULONG_PTR {
  kRequestShow = 1,
  kRequestShowFromSecondStart = 2,
  kRequestExit = 3,
  kRequestProcessId = 4,
};

enum CommandLineMode {
  kModeInvalid = -1,  // the program ends at once
  kModePlain = 0,
  kModeUninstall = 1,
  kModeInstall = 2,
};

extern const wchar_t kSingleInstanceMutexName[];  // "Global\{BCAF856D-8FC1-4357-8753-2386EBC43FAC}"

// The mode of the arguments after the program's name: none → plain; one that begins with
// "/Uninstall" or "/install" (any case) → that mode; anything else, or two or more → invalid.
CommandLineMode ParseCommandLineMode(const std::vector<std::wstring>& arguments);

// The single-instance mutex, opened when another instance made it (*already_running = true) or
// made here; null when neither worked.
HANDLE AcquireSingleInstanceMutex(bool* already_running);

// The running instance's tray-agent window, or null.
HWND FindRunningInstance();

// A second plain start: asks the running instance to show itself (SMTO_BLOCK, 1000 ms).
void AskRunningInstanceToShow(HWND agent);

// "/Uninstall": asks the instance behind `agent` over its quit channel to quit and waits for its
// process up to `wait_ms` in all (a hung instance never blocks longer); a process still running
// then is ended. Nothing is asked or ended unless the window's process runs a "Lumo.exe" other
// than this process. Returns true when a process was ended by force.
bool StopRunningInstance(HWND agent, DWORD wait_ms = 5000);

// The file name of a process's image ("Lumo.exe"), empty when it cannot be read.
std::wstring ProcessImageFileName(DWORD process_id);

// The receiver: the settings controller, through its subclass of the tray-agent window.
class IAgentWindowTarget {
 public:
  virtual void ShowYourself() = 0;       // requests 1 and 2: the controller's ShowLoginWnd(0)
  virtual void ExitApp() = 0;            // request 3
  virtual void OnLoginRetryTimer() = 0;  // the controller's timer 0x8003 (kLoginRetryTimer)

 protected:
  ~IAgentWindowTarget() = default;
};

// Subclasses the agent window with TrayAgentWndProc (once; the previous procedure is kept), and
// puts the previous procedure back. The subclass answers WM_COPYDATA and takes the timer
// 0x8003 (it never reaches the tray's listener); everything else goes on to the previous
// procedure, under a guard: a processor fault there is logged and answered 0, and the program
// runs on (Util/FaultGuard.h).
void InstallCopyDataSubclass(HWND agent, IAgentWindowTarget* target);
void RemoveCopyDataSubclass(HWND agent);
bool CopyDataSubclassInstalled();

// True for the shape of a request: no data at all. The shell link's records carry 4 or 524
// bytes under the same kind numbers (3 is its "pause"); a record that reached this window, by a
// registration or a process that sent it here, is no request and changes nothing.
bool IsAgentRequest(const COPYDATASTRUCT& data);

LRESULT CALLBACK TrayAgentWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
