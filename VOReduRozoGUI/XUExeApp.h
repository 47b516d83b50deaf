#pragma once

#include <windows.h>

// Our application base in place of a framework's: the program's life is InitInstance, the end
// ExitInstance; the message loop ends on the thread message 0x559 (WM_QUIT does not end it).
// GUI thread only.
class CXUExeApp {
 public:
  static constexpr UINT kExitLoopMessage = 0x559;

  CXUExeApp() = default;
  // Releases and closes the single-instance mutex.
  virtual ~CXUExeApp();
  CXUExeApp(const CXUExeApp&) = delete;
  CXUExeApp& operator=(const CXUExeApp&) = delete;

  virtual BOOL InitInstance();
  virtual int ExitInstance();
  virtual void RunMessageLoop();
  virtual BOOL BeforeInitInstance() { return TRUE; }
  // Hands the message to the toolkit's windows first (Tab, Enter and Escape in windows, the keys
  // of an open popup menu), as a dialog's loop does; TRUE when they took it.
  virtual BOOL PreTranslateMessage(MSG* msg);

  // The program's run: InitInstance, then ExitInstance, whose result is the exit code.
  int Run();

 protected:
  // The loop, ending on 0x559 or when `exit_flag` (when given) becomes nonzero.
  void PumpUntilExit(const volatile DWORD* exit_flag);

  HANDLE mutex_ = nullptr;
  bool winsock_started_ = false;
  bool com_initialised_ = false;
};
