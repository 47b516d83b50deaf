/*
 * Adapts the tray's ITrayHost to the program: each call reads or writes the SyncDiskSetting()
 * controller, or forwards to the settings window, the application's exit or the browser.
 * ProductHost keeps no state of its own, so every read sees the controller's current values.
 */
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayHost.h"

#include "Util/Browser.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/ProgramWindows.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"

namespace {

class ProductHost : public ITrayHost {
 public:
  uint32_t LoginState() override { return SyncDiskSetting().login_state(); }
  // The settings page stores the switch in the common record (account "0"); the account's own
  // row never changes it, so that is where the user's choice is.
  bool ShowTrayTips() override { return SyncDiskSetting().common_config().uiShowTrayTips != 0; }
  uint32_t Paused() override { return SyncDiskSetting().paused(); }
  void SetPaused(uint32_t paused) override { SyncDiskSetting().set_paused(paused); }
  // The space figures are plain fields of the controller, read and written directly with no
  // notification.
  uint64_t SpaceUsed() override { return SyncDiskSetting().SpaceUsed; }
  uint64_t SpaceTotal() override { return SyncDiskSetting().SpaceTotal; }
  void SetSpace(uint64_t used, uint64_t total) override {
    SyncDiskSetting().SpaceUsed = used;
    SyncDiskSetting().SpaceTotal = total;
  }
  std::wstring DisplayName() override { return SyncDiskSetting().GetDisplayName(); }
  bool FacePicture(std::wstring* path) override { return SyncDiskSetting().GetFacePicturePath(path, L"") != FALSE; }
  std::wstring SyncFolder() override { return SyncDiskSetting().LocalPath(); }
  void ShowLoginWnd(int exit_if_unsigned) override { SyncDiskSetting().ShowLoginWnd(exit_if_unsigned); }
  BOOL OpenSyncFolder() override { return SyncDiskSetting().OpenSyncFolder(); }
  BOOL SetLoggingInTip() override { return SyncDiskSetting().SetLoggingInTip(); }
  // Only asks the engine to pause; the result says whether an engine was there to ask, not whether
  // the pause took effect.
  bool PauseEngine() override {
    ISyncDiskEngine* engine = SyncDiskSetting().engine();
    if (engine) engine->PauseAsync();
    return engine != nullptr;
  }
  bool ContinueEngine() override {
    ISyncDiskEngine* engine = SyncDiskSetting().engine();
    if (engine) engine->ContinueAsync();
    return engine != nullptr;
  }
  void ShowSettingWindow() override { SettingWindows()->ShowSettingWindow(); }
  // The global qualifier reaches the free ExitApp; unqualified, the name would find this override
  // and call itself.
  void ExitApp() override { ::ExitApp(); }
  void OpenWebPage(const wchar_t* path) override { OpenWebLoginPage(path); }
};

}  // namespace

// One host for the process, made on the first call and kept until exit.
ITrayHost* ProductTrayHost() {
  static ProductHost host;
  return &host;
}
