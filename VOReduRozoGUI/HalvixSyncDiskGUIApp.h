#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "VOReduRozoGUI/XUExeApp.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/SecondInstance.h"

struct PlatformHost;

// The program: a single-instance tray application whose whole life runs inside InitInstance:
// the command line's modes ("/Uninstall", "/install"), the single-instance link, the start-up
// of the services (core and bus, GUI thread binding, IPC, shared configuration), the platform
// boot, the settings controller and the first window, the message loop, and the teardown.
// ExitApp (tray menu, the quit channel, the controller, the wizard) ends the loop.
//
// One process-wide object (TheApp()), GUI thread only.
class HalvixSyncDiskGUIApp : public CXUExeApp {
 public:
  HalvixSyncDiskGUIApp();
  ~HalvixSyncDiskGUIApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;
  void RunMessageLoop() override;

  void ExitApp();
  void ShowFirstRunUi(int step);

  // Makes the calling thread the GUI thread of the IPC registries and the dispatcher: their
  // calls for that thread arrive as APCs, run by the loopback window on WM_NULL. Once; FALSE
  // when a handle or the window cannot be made.
  BOOL BindGuiThread();

  // Gives the core the creators of the objects it makes for the suite beyond its own (the
  // shared configuration file, object 8). Start-up calls it before the core starts.
  static void RegisterCoreObjectCreators();

  // The arguments after the program's name (default: the process's command line).
  void set_arguments(std::vector<std::wstring> arguments) {
    arguments_ = std::move(arguments);
    arguments_given_ = true;
  }
  DWORD exit_flag() const { return exit_flag_; }
  HWND loopback_window() const { return loopback_window_; }

 private:
  BOOL RunSecondInstance(CommandLineMode mode, bool already_running);
  BOOL RunUninstall();
  void LoadReportClient();

  std::vector<std::wstring> arguments_;
  bool arguments_given_ = false;
  uint32_t report_client_ = 0;
  int64_t start_time_ = 0;
  HANDLE gui_thread_ = nullptr;
  DWORD gui_thread_id_ = 0;
  HWND loopback_window_ = nullptr;
  PlatformHost* platform_ = nullptr;
  volatile DWORD exit_flag_ = 0;
};

HalvixSyncDiskGUIApp& TheApp();

// PATH gets the suite's install folder appended (nothing changes when it is unknown).
void AppendInstallDirToPath();
// PATH with `folder` appended: ";" first unless PATH is empty or already ends with one.
std::wstring PathWithFolder(const std::wstring& path, const std::wstring& folder);
