/*
 * Runs the tray program's whole process: InitInstance splits off second starts and the install and
 * uninstall modes before any service starts, then starts the core and bus, binds the GUI thread,
 * starts IPC and the shared configuration, boots the platform and pumps messages until ExitApp
 * posts kExitLoopMessage and sets exit_flag_. BindGuiThread's loopback window lets other threads
 * run calls on the GUI thread as APCs woken by WM_NULL. ExitInstance undoes the start-up, shutting
 * down the report client, configuration, IPC, factory, core, perf monitor and COM in turn.
 */
#include "VOReduRozoGUI/HalvixSyncDiskGUIApp.h"

#include <shellapi.h>

#include "Util/CoreLog.h"
#include "Util/FileUtil.h"
#include "Util/SuiteFolders.h"
#include "Util/SuiteRegistry.h"
#include "VOReduRozo/shell/ShellInstaller.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/ProgramWindows.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/StartWithComputer.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayAgent.h"
#include "VOReduRozoGUI/platform/BugReportSetup.h"
#include "VOReduRozoGUI/platform/PlatformBoot.h"
#include "framework/TComFactory.h"
#include "framework/ZRCoreCreator.h"
#include "framework/ZRCoreStartup.h"
#include "services/config/KTCommonConfig.h"
#include "services/config/KTConfigFile.h"
#include "services/ipc/FrameworkServices.h"
#include "services/ipc/IpcClient.h"
#include "services/perf/PerfMon.h"
#include "services/report/ReportMgr.h"

namespace {

const uint32_t kLogModule = 24;
// Made in InitInstance once the GUI thread is bound and shared with the configuration code;
// ExitInstance unshares it before deleting it.
KTConfigFile::CKTCommonConfig* g_common_config = nullptr;

std::vector<std::wstring> ProcessArguments() {
  std::vector<std::wstring> arguments;
  int count = 0;
  wchar_t** values = CommandLineToArgvW(GetCommandLineW(), &count);
  // Index 0 is the program's own name; when the split fails the list is empty.
  for (int i = 1; values && i < count; ++i) arguments.push_back(values[i]);
  if (values) LocalFree(values);
  return arguments;
}

// Runs queued asynchronous procedure calls on the GUI thread: other threads queue them and
// post WM_NULL here (the IPC dispatcher's deliveries).
LRESULT CALLBACK LoopbackWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // SleepEx with alertable set lets the APCs queued for this thread run now; the message still
  // goes on to the default procedure.
  if (message == WM_NULL) SleepEx(0, TRUE);
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

HalvixSyncDiskGUIApp& TheApp() {
  static HalvixSyncDiskGUIApp app;
  return app;
}

std::wstring PathWithFolder(const std::wstring& path, const std::wstring& folder) {
  std::wstring result = path;
  if (!result.empty() && result.back() != L';') result += L';';
  return result + folder;
}

void AppendInstallDirToPath() {
  std::wstring folder;
  if (!GetInstallDir(&folder) || folder.empty()) return;
  // With no buffer the call returns the size needed, terminator included; an absent PATH gives 0,
  // and PATH becomes the folder alone.
  const DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path;
  if (needed > 0) {
    path.resize(needed);
    const DWORD length = GetEnvironmentVariableW(L"PATH", &path[0], needed);
    // A length not below the buffer means PATH grew between the two calls; PATH then stays as it
    // is.
    if (length >= needed) return;
    path.resize(length);
  }
  SetEnvironmentVariableW(L"PATH", PathWithFolder(path, folder).c_str());
}

HalvixSyncDiskGUIApp::HalvixSyncDiskGUIApp() { start_time_ = _time64(nullptr); }

HalvixSyncDiskGUIApp::~HalvixSyncDiskGUIApp() {
  if (gui_thread_) CloseHandle(gui_thread_);
}

void HalvixSyncDiskGUIApp::LoadReportClient() {
  // report_client_ is 1 only after Init succeeded, so a failed load is tried again on the next
  // call.
  if (report_client_) return;
  std::wstring folder;
  if (!GetInstallDir(&folder) || folder.empty()) return;
  if (folder.back() != L'\\') folder += L'\\';
  report_client_ = CReportMgr::Instance().Init(folder + L"vesk.dll") ? 1 : 0;
}

BOOL HalvixSyncDiskGUIApp::RunUninstall() {
  UninstallShellIntegration();
  // The settings' start-up box left the user's Run entry; once the program is gone, Windows would
  // try to start a missing file at every log-on. Only our own value goes.
  SetStartWithComputer(false);
  // The data folder is the common application data folder's Lumo, deleted with its contents; FALSE
  // when the common folder is unknown.
  std::wstring folder;
  if (!GetCommonAppDataDir(&folder) || folder.empty()) {
    LogPrintfW(__FILE__, kLogModule, L"Can't Get AppStore Path :(");
    return FALSE;
  }
  LogPrintfW(__FILE__, kLogModule, L"AppStore Path : %s", folder.c_str());
  if (folder.back() != L'\\') folder += L'\\';
  return DeletePath(FilePath(folder + L"Lumo"), true) ? TRUE : FALSE;
}

BOOL HalvixSyncDiskGUIApp::RunSecondInstance(CommandLineMode mode, bool already_running) {
  // When a running instance has an agent window, a plain start asks it to show and ends, an
  // uninstall stops it before deleting, and /install leaves it alone; without that window nothing
  // is sent.
  if (already_running) {
    if (HWND agent = FindRunningInstance()) {
      if (mode == kModePlain) {
        AskRunningInstanceToShow(agent);
        return FALSE;
      }
      if (mode == kModeUninstall) StopRunningInstance(agent);
    }
  }
  if (mode == kModeUninstall) return RunUninstall();
  if (mode == kModeInstall) {
    InstallShellIntegration();
    return TRUE;
  }
  return TRUE;  // a plain second start that found no agent window
}

void HalvixSyncDiskGUIApp::RegisterCoreObjectCreators() {
  SetZRConfigFileCreator(&KTConfigFile::CreateConfigFileObject);
}

BOOL HalvixSyncDiskGUIApp::BindGuiThread() {
  // When already bound, the result is TRUE only when asked again from the same thread, and nothing
  // is rebound.
  if (gui_thread_) return gui_thread_id_ == GetCurrentThreadId() ? TRUE : FALSE;
  gui_thread_id_ = GetCurrentThreadId();
  // GetCurrentThread gives a pseudo-handle that means whichever thread uses it, so the registries
  // get a real handle to this thread.
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &gui_thread_, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return FALSE;
  }
  loopback_window_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!loopback_window_) return FALSE;
  SetWindowLongPtrW(loopback_window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LoopbackWndProc));
  CEventHookManager::Instance().SetOwnerThread(gui_thread_id_, loopback_window_, gui_thread_);
  CServiceManager::Instance().SetOwnerThread(gui_thread_id_, loopback_window_, gui_thread_);
  TComFactory::Instance().RegisterBuiltins();
  IPC::CMessageDispatcher::Instance().SetOwnerThread(gui_thread_id_, gui_thread_, loopback_window_);
  return TRUE;
}

BOOL HalvixSyncDiskGUIApp::InitInstance() {
  // An empty string takes the current directory out of the DLL search order; the install folder is
  // then reached through PATH.
  SetDllDirectoryW(L"");
  AppendInstallDirToPath();
  SetUpBugReport();
  if (!arguments_given_) arguments_ = ProcessArguments();
  const CommandLineMode mode = ParseCommandLineMode(arguments_);
  if (mode == kModeInvalid) return FALSE;
  LoadReportClient();
  CoInitialize(nullptr);

  bool already_running = false;
  mutex_ = AcquireSingleInstanceMutex(&already_running);
  if (!mutex_) return FALSE;
  // Second starts and every non-plain mode end here, before the core or any service starts.
  if (already_running || mode != kModePlain) return RunSecondInstance(mode, already_running);

  CPerfMon::Instance().Open();
  RegisterCoreObjectCreators();
  if (StartZRCore() != S_OK || StartZRMsgBus() != S_OK) {
    ShutdownZRCore();
    return FALSE;
  }
  if (!BindGuiThread()) return FALSE;
  TComFactory::Instance().Subscribe(&IPC::FrameworkServiceHost());
  IPC::CIpcClient::Instance().Start();
  g_common_config = new KTConfigFile::CKTCommonConfig();
  KTConfigFile::SetSharedCommonConfig(g_common_config);
  if (!CXUExeApp::InitInstance()) return FALSE;

  platform_ = new PlatformHost();
  InstallProgramWindows();
  SetExitAppHandler([]() { TheApp().ExitApp(); });
  if (BootPlatform(platform_)) {
    if (tessel::Window::AddIdleCallback(platform_) != 0) {
      MessageBoxW(nullptr, L"Initialization failure: 0x00000011", L"VOReduRozoGUI", MB_ICONERROR);
    } else {
      SettingWindows()->InitSkins();
      RecordStartupTime();
      CSyncDiskSettingImp& controller = SyncDiskSetting();
      controller.Init();
      // A uiLoginCount of 0 means a first run: auto-login goes on and the wizard opens at step 1;
      // otherwise the login tip shows, or the login window when the tip does not.
      if (controller.common_config().uiLoginCount == 0) {
        controller.SetAutoLogin(1);
        FirstRunWindows()->ShowWizard(1);
      } else {
        controller.GetAutoLogin();
        if (!controller.SetLoggingInTip()) controller.ShowLoginWnd(1);
      }
      RunMessageLoop();
    }
  }
  // Reached after the loop ends and also when boot or the idle callback failed, so the platform
  // made above is shut down and deleted either way.
  SettingWindows()->UninitSkins();
  SetExitAppHandler(nullptr);
  ShutdownPlatformHost(platform_);
  delete platform_;
  platform_ = nullptr;
  return FALSE;
}

void HalvixSyncDiskGUIApp::RunMessageLoop() {
  LogPrintfW(__FILE__, kLogModule, L"Exit:消息循环线程!ThreadId=%d", gui_thread_id_);
  PumpUntilExit(&exit_flag_);
}

void HalvixSyncDiskGUIApp::ExitApp() {
  // The message is queued to the calling thread, so it ends the loop only when ExitApp runs on the
  // GUI thread.
  PostThreadMessageW(GetCurrentThreadId(), kExitLoopMessage, 0, 0);
  SettingWindows()->CloseSettingWindow();
  FirstRunWindows()->CloseWizard();
  SyncDiskSetting().UnInitSSO();
  TrayWindows()->UninitTray();
  FreeTrayAgent();
  exit_flag_ = 1;
  LogPrintfW(__FILE__, kLogModule, L"Exit:当前线程!ThreadId=%d", GetCurrentThreadId());
}

void HalvixSyncDiskGUIApp::ShowFirstRunUi(int step) { ::ShowFirstRunUi(step); }

int HalvixSyncDiskGUIApp::ExitInstance() {
  // Loads the report client when it is not loaded yet, then shuts it down and clears the mark.
  LoadReportClient();
  if (report_client_) {
    CReportMgr::Instance().Shutdown();
    report_client_ = 0;
  }
  KTConfigFile::SetSharedCommonConfig(nullptr);
  delete g_common_config;
  g_common_config = nullptr;
  IPC::CIpcClient::Instance().Stop();
  TComFactory::Instance().RemoveAllEntries();
  ShutdownZRCore();
  CPerfMon::Instance().Close();
  CoUninitialize();
  return CXUExeApp::ExitInstance();
}
