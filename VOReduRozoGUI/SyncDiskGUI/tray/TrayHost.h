#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// What the tray, its menu and the folder dialogs read of and ask of the rest of the program: the
// settings controller's state (login state, paused flag, space figures, account), its actions
// (show the login window, open the sync folder, retry the saved-account sign-in), the engine's
// pause and continue, and the application's own requests. The program uses ProductTrayHost(),
// which forwards to the settings controller (SyncDiskSettingImp.h) and ProgramWindows.h; tests
// use doubles.
//
// GUI thread only.
class ITrayHost {
 public:
  // The settings controller's login state (GuiLoginStateValue: 0 signed out, 1 syncing, 2 signed
  // in, 3 signing in).
  virtual uint32_t LoginState() = 0;
  // Whether the user wants balloons (the ShowTrayTips setting).
  virtual bool ShowTrayTips() = 0;
  // The paused flag that the menu's pause and continue toggle.
  virtual uint32_t Paused() = 0;
  virtual void SetPaused(uint32_t paused) = 0;
  // The latest space figures in bytes.
  virtual uint64_t SpaceUsed() = 0;
  virtual uint64_t SpaceTotal() = 0;
  virtual void SetSpace(uint64_t used, uint64_t total) = 0;
  // "name(account)" of the signed-in account.
  virtual std::wstring DisplayName() = 0;
  // The signed-in account's face picture file, when there is one.
  virtual bool FacePicture(std::wstring* path) = 0;
  // The bound sync folder.
  virtual std::wstring SyncFolder() = 0;

  // The controller's actions.
  virtual void ShowLoginWnd(int exit_if_unsigned) = 0;
  virtual BOOL OpenSyncFolder() = 0;
  virtual BOOL SetLoggingInTip() = 0;
  // The engine's pause and continue; false when there is no engine (nothing was asked).
  virtual bool PauseEngine() = 0;
  virtual bool ContinueEngine() = 0;

  // The program's other windows and requests.
  virtual void ShowSettingWindow() = 0;
  virtual void ExitApp() = 0;
  // A page of the maker's web-login site ("/Lumo_faq") in the browser.
  virtual void OpenWebPage(const wchar_t* path) = 0;

 protected:
  ~ITrayHost() = default;
};

// The program's host: the settings controller, the settings window, the application.
ITrayHost* ProductTrayHost();
