/*
 * Runs the application's start, end and message loop. InitInstance checks BeforeInitInstance, then
 * starts OLE, Winsock 2.2 and COM and records what started, so that ExitInstance undoes only that.
 * PumpUntilExit passes messages through PreTranslateMessage and runs the idle callbacks before
 * each wait.
 */
#include <winsock2.h>

#include "VOReduRozoGUI/XUExeApp.h"

#include <objbase.h>
#include <ole2.h>

#include "VOReduRozoGUI/tessel/Timer.h"
#include "VOReduRozoGUI/xu/Window.h"

CXUExeApp::~CXUExeApp() {
  if (mutex_) {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
}

BOOL CXUExeApp::InitInstance() {
  if (!BeforeInitInstance()) return FALSE;
  OleInitialize(nullptr);
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return FALSE;
  winsock_started_ = true;
  // After a successful OleInitialize, COM is already running on this thread, so this call returns
  // S_FALSE, which SUCCEEDED accepts; this pairs it with the CoUninitialize in ExitInstance.
  com_initialised_ = SUCCEEDED(CoInitialize(nullptr));
  return TRUE;
}

int CXUExeApp::ExitInstance() {
  if (com_initialised_) CoUninitialize();
  com_initialised_ = false;
  if (winsock_started_) WSACleanup();
  winsock_started_ = false;
  return 0;
}

void CXUExeApp::RunMessageLoop() { PumpUntilExit(nullptr); }

BOOL CXUExeApp::PreTranslateMessage(MSG* msg) { return xu::PreTranslateMessage(msg) ? TRUE : FALSE; }

void CXUExeApp::PumpUntilExit(const volatile DWORD* exit_flag) {
  MSG msg;
  while (!exit_flag || *exit_flag == 0) {
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      tessel::Window::RunIdleCallbacks(1);
      WaitMessage();
      continue;
    }
    // WM_QUIT (0) does not end the program's loop; only 0x559 or the exit flag does.
    if (GetMessageW(&msg, nullptr, 0, 0) == 0) continue;
    // Only the thread message, with a null hwnd, ends the loop; the same number posted to a window
    // is dispatched as usual.
    if (msg.message == kExitLoopMessage && msg.hwnd == nullptr) break;
    if (!PreTranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

int CXUExeApp::Run() {
  InitInstance();
  // Every path, also the ones that end at once, shuts the services down.
  return ExitInstance();
}
