/*
 * Keeps one installed object per window group in file-scope pointers and answers with a
 * placeholder whenever a pointer is null, so callers never check for null. Installing or clearing
 * a group only swaps a pointer. ExitApp and ShowFirstRunUi reach the windows only through the
 * accessors, so they behave the same before and after installation.
 */
#include "VOReduRozoGUI/SyncDiskGUI/program/ProgramWindows.h"

#include "VOReduRozoGUI/SyncDiskGUI/wizard/FirstRunWindows.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SettingWindows.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayWindows.h"

namespace {

// Until the windows exist: nothing to show, every modal window closed at once.
class PlaceholderTray : public ITrayWindows {
 public:
  void InitTray() override {}
  void UninitTray() override {}
  void StopTrayAnimation() override {}
  // 0 is the "sign out" outcome, the same as closing the window.
  int RunDirMissWnd() override { return 0; }
  void ShowMessageBox(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&) override {}
};

class PlaceholderFirstRun : public IFirstRunWindows {
 public:
  void ShowWizard(int) override {}
  void CloseWizard() override {}
  // 0 means closed without a login.
  int RunLoginWnd() override { return 0; }
  void ShowOpenLoginWnd() override {}
  void EndLoginWnd() override {}
};

class PlaceholderSetting : public ISettingWindows {
 public:
  void ShowSettingWindow() override {}
  void CloseSettingWindow() override {}
  void InitSkins() override {}
  void UninitSkins() override {}
};

PlaceholderTray g_placeholder_tray;
PlaceholderFirstRun g_placeholder_first_run;
PlaceholderSetting g_placeholder_setting;
ITrayWindows* g_tray = nullptr;
IFirstRunWindows* g_first_run = nullptr;
ISettingWindows* g_setting = nullptr;
// Null until SetExitAppHandler; ExitApp does nothing meanwhile.
void (*g_exit_app)() = nullptr;

}  // namespace

ITrayWindows* TrayWindows() { return g_tray ? g_tray : &g_placeholder_tray; }
IFirstRunWindows* FirstRunWindows() { return g_first_run ? g_first_run : &g_placeholder_first_run; }
ISettingWindows* SettingWindows() { return g_setting ? g_setting : &g_placeholder_setting; }

void SetTrayWindows(ITrayWindows* windows) { g_tray = windows; }
void SetFirstRunWindows(IFirstRunWindows* windows) { g_first_run = windows; }
void SetSettingWindows(ISettingWindows* windows) { g_setting = windows; }

void InstallProgramWindows() {
  // Each group's owner installs its windows here once they exist (SetTrayWindows,
  // SetFirstRunWindows, SetSettingWindows).
  InstallSettingWindows();
  SetTrayWindows(ProgramTrayWindows());
  SetFirstRunWindows(ProgramFirstRunWindows());
}

void ExitApp() {
  // While the settings controller defers the exit during a stop, the handler is not called.
  if (SyncDiskSetting().DeferExitWhileStopping()) return;
  if (g_exit_app) g_exit_app();
}

void SetExitAppHandler(void (*exit_app)()) { g_exit_app = exit_app; }

void ShowFirstRunUi(int step) {
  // A step of 0 becomes 1, and any other step passes through (3 stays 3); the wizard is shown
  // before the tray icon is removed and the settings window is closed.
  FirstRunWindows()->ShowWizard(step == 0 ? 1 : step);
  TrayWindows()->UninitTray();
  SettingWindows()->CloseSettingWindow();
}
