#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xu {
class Element;
}

// A button of SyncDiskMsgBox: the identifier the box answers when it is pressed, and its text.
struct MsgBoxButton {
  int32_t id;
  std::wstring text;
};

// The windows that the application object and the settings controller open, close or drive,
// and the application object's own requests that those windows make in turn. The windows are
// built in their own files; each group below is a small interface whose owner installs the real
// object in InstallProgramWindows (ProgramWindows.cpp). Until a group is installed its
// placeholder answers: nothing is shown, a modal window ends at once as if closed.
//
// GUI thread only. Installed objects are not owned and live until the process ends.

// The tray icon and menu, the message box and the folder dialogs.
class ITrayWindows {
 public:
  // SyncDiskGUITrayImp::Init: shows the icon and hears the agent window and events 350 to 352.
  virtual void InitTray() = 0;
  // SyncDiskGUITrayImp::Uninit: removes the icon.
  virtual void UninitTray() = 0;
  // SyncDiskGUITrayImp::StopAnimation.
  virtual void StopTrayAnimation() = 0;
  // CDirMissWnd ("platformxtml:VOReduRozoTrayMenu.xml|DirMissWnd", no parent), modal: 0 sign
  // out (also when closed otherwise), 1 re-create the folder, 2 end the program.
  virtual int RunDirMissWnd() = 0;
  // SyncDiskMsgBox with one button, modal; the texts are looked up already.
  virtual void ShowMessageBox(const std::wstring& caption, const std::wstring& title, const std::wstring& text,
                              const std::wstring& button) = 0;
  // SyncDiskMsgBox with the caller's buttons over `parent`'s window (null: no owner), modal: the
  // id of the pressed button, -1 when the box was closed otherwise (the placeholder's answer).
  virtual int AskMessageBox(xu::Element* parent, const std::wstring& caption, const std::wstring& title,
                            const std::wstring& text, const std::vector<MsgBoxButton>& buttons) {
    (void)parent, (void)caption, (void)title, (void)text, (void)buttons;
    return -1;
  }
  // ShowBubbleTip: a tip with `text` in `parent`'s window, pointing at `anchor` (the placeholder
  // shows none).
  virtual void ShowBubbleTip(xu::Element* parent, const std::wstring& text, xu::Element* anchor) {
    (void)parent, (void)text, (void)anchor;
  }

 protected:
  ~ITrayWindows() = default;
};

// The first-run wizard and the login window.
class IFirstRunWindows {
 public:
  // CSyncDiskGUIMainUi::ShowWizard at `step` (1 to 9), CSyncDiskGUIMainUi::Close.
  virtual void ShowWizard(int step) = 0;
  virtual void CloseWizard() = 0;
  // CLoginWnd ("platformxtml:VOReduRozoTrayMenu.xml|LoginWnd", no parent), modal; returns its
  // outcome: 0 closed without a login, 1 logged in, 2 the last attempt failed.
  virtual int RunLoginWnd() = 0;
  // The open login window brought forward (its root element shown), and ended (its end
  // operation: the modal run of RunLoginWnd returns).
  virtual void ShowOpenLoginWnd() = 0;
  virtual void EndLoginWnd() = 0;

 protected:
  ~IFirstRunWindows() = default;
};

// The settings window and the skin manager.
class ISettingWindows {
 public:
  // CSyncDiskGUISettingUi::Show (the tray menu's "Setting") and Close.
  virtual void ShowSettingWindow() = 0;
  virtual void CloseSettingWindow() = 0;
  // The skin manager of start-up (created, Init, the two elements added, the stored skin
  // applied), and its Uninit at the end.
  virtual void InitSkins() = 0;
  virtual void UninitSkins() = 0;

 protected:
  ~ISettingWindows() = default;
};

// The installed groups, or their placeholders. Never null.
ITrayWindows* TrayWindows();
IFirstRunWindows* FirstRunWindows();
ISettingWindows* SettingWindows();
// Installs a group (null: the placeholder again). Tests install doubles.
void SetTrayWindows(ITrayWindows* windows);
void SetFirstRunWindows(IFirstRunWindows* windows);
void SetSettingWindows(ISettingWindows* windows);

// The program's windows, installed by the application object at start-up before the
// settings controller starts.
void InstallProgramWindows();

// The application object's requests (HalvixSyncDiskGUIApp installs the exit; nothing happens
// before it did).
// ExitApp: ends the message loop and shuts the program down.
void ExitApp();
void SetExitAppHandler(void (*exit_app)());
// ShowFirstRunUi: the first-run wizard at `step` (0 means 1), the tray icon removed, the
// settings window closed.
void ShowFirstRunUi(int step);
