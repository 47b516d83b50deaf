#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

// The thin layer between the program and the shell's notification area. CTray loads the shell's
// Shell_NotifyIconW from the system folder at run time and keeps its own copy of every icon
// record the shell accepted, so that a later change (icon, tip, balloon) is sent as a
// modification of that record and the copy always follows what the shell last took. It knows
// nothing of syncing: the tray controller (TrayImp.h) decides what to show.
//
// GUI thread only. A CTray owns its records and its hidden window; the loaded shell library is
// shared by every CTray of the process and freed when the last one goes.

// The icon record in the form the shell takes from this program: NOTIFYICONDATAW up to and
// including dwInfoFlags (936 bytes in the 32-bit program; no guidItem, no balloon icon).
struct _NOTIFYICONDATAEXW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  UINT uTimeout;
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
};

// The shell's entry point as CTray calls it.
using ShellNotifyIconFn = BOOL(WINAPI*)(DWORD message, _NOTIFYICONDATAEXW* record);

// The icon's callback message to its window (WM_USER + 1).
constexpr UINT kTrayIconCallbackMessage = WM_USER + 1;

class CTray {
 public:
  explicit CTray(HINSTANCE instance);
  virtual ~CTray();
  CTray(const CTray&) = delete;
  CTray& operator=(const CTray&) = delete;

  // Every operation answers 1 for success and 0 for failure unless said otherwise; each one
  // that talks to the shell fails with 0 while the entry point is not loaded.

  // The first call in the process loads "<system folder>\Shell32.dll" and its Shell_NotifyIconW
  // (the count becomes 1; without the entry point the library is freed and the count stays 0);
  // later calls count up. Returns the count. Each successful call is a hold of this CTray that
  // its destruction gives back, so the library goes with the last holder.
  int Load();
  // The load count while the library and its entry point are there, else 0.
  static int IsLoaded();

  // A hidden "TRAYWINDOW" window of this module (class "TRAYWINDOW", WS_POPUP, size 0), made
  // once per CTray; 0 when the class cannot be registered. The window goes with the CTray.
  HWND CreateHiddenWindow();

  // Adds icon `id` (callback message WM_USER + 1 to `window`, the icon, the tip cut to 127
  // characters); an icon already stored under `id` is modified instead.
  int AddIcon(HWND window, HICON icon, const wchar_t* tip, UINT id);
  // Sends the icon and tip as a modification of the stored record, flagging only what differs
  // from it (NIM_MODIFY goes out also when nothing does). 0 when `id` is not stored.
  int ModifyIcon(HICON icon, const wchar_t* tip, UINT id);
  int SetIcon(UINT id, HICON icon);
  int SetTip(const wchar_t* tip, UINT id);
  // The stored tip of `id`, or null.
  const wchar_t* GetTip(UINT id) const;
  // A balloon on icon 0 (text cut to 255 characters, title to 63, NIIF_USER), with `icon` as
  // the icon when one is given. 0 when icon 0 is not stored. An empty text and title take a
  // shown balloon down.
  int ShowBalloon(const wchar_t* text, const wchar_t* title, UINT timeout_ms, HICON icon);
  // NIM_DELETE for every stored icon; the records go whatever the shell answers. 0 when a
  // delete failed or the entry point is not loaded.
  int RemoveAllIcons();

  // The stored copy of icon `id`, or null (tests, and the controller's reads of the icon).
  const _NOTIFYICONDATAEXW* Find(UINT id) const;
  size_t IconCount() const { return icons_.size(); }
  HWND hidden_window() const { return hidden_window_; }

 private:
  _NOTIFYICONDATAEXW* FindRecord(UINT id) const;

  HINSTANCE instance_;
  HWND hidden_window_ = nullptr;
  int loads_held_ = 0;
  std::vector<std::unique_ptr<_NOTIFYICONDATAEXW>> icons_;
};

// Test seam: Load takes `entry` in place of shell32's Shell_NotifyIconW (null: as if shell32
// exported none); Restore... goes back to the real export. The library itself is still loaded
// from the system folder. Tests' main thread only, while no CTray holds the library.
void ReplaceShellNotifyIconForTesting(ShellNotifyIconFn entry);
void RestoreShellNotifyIconForTesting();
