#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "VOReduRozo/engine/EngineEvents.h"
#include "VOReduRozoGUI/SyncDiskGUI/tray/Tray.h"
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayAgent.h"
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayMenu.h"

class ITrayHost;

// Timers of the tray on the tray-agent window (WM_TIMER reaches OnTimer through the window).
constexpr UINT_PTR kTrayRestIconTimer = 0x8001;    // icon 229 after a short rest (one tick)
constexpr UINT_PTR kTrayAnimationTimer = 0x8002;   // the next animation frame, every 500 ms
constexpr UINT_PTR kTrayLoginRetryTimer = 0x8003;  // the controller's sign-in retry (13000 ms)
constexpr UINT_PTR kTrayBalloonTimer = 0x8004;     // takes a balloon down after 5000 ms
constexpr UINT kTrayAnimationMs = 500;
constexpr UINT kTrayBalloonDownMs = 5000;
constexpr UINT kTrayBalloonMs = 10000;

// Icon resources of the program.
enum TrayIconResource : int {
  kTrayIconRest = 224,        // the drive with a green check mark: in step
  kTrayIconFirstFrame = 225,  // 225 to 228: the animation's frames
  kTrayIconPlain = 229,       // the plain drive: after a stop, and beside balloons
};

// The program's one tray icon as the user sees it: shown once a sign-in starts, it turns the
// engine's notices (bus events 350 to 352) into balloons, tips and a four-frame animation,
// keeps the latest space figures, opens the folder-over-size dialog, and turns clicks on the
// icon into the settings controller's actions.
//
// One process-wide object (SyncDiskGUITray()), GUI thread only: the icon's callbacks and its
// timers arrive through the tray-agent window, the engine's notices through the bus, whose
// handlers run on the GUI thread. It owns its CTray and its menu; the host is not owned.
class SyncDiskGUITrayImp : public ITrayAgentListener {
 public:
  SyncDiskGUITrayImp(ITrayHost* host, HINSTANCE instance);
  ~SyncDiskGUITrayImp();
  SyncDiskGUITrayImp(const SyncDiskGUITrayImp&) = delete;
  SyncDiskGUITrayImp& operator=(const SyncDiskGUITrayImp&) = delete;

  // Shows the icon (224 with the default tip) unless it is shown, makes this the tray-agent
  // window's listener and subscribes events 350, 351 and 352. Called when a saved-account
  // sign-in starts, when syncing starts, and after the taskbar came back.
  void Init();
  // The application's shut-down: the menu's handlers, the subscriptions and the icon removed.
  void Uninit();
  // Loads the animation's frames (225 to 228; the list is filled anew) and icons 224 and 229.
  void LoadIcons();
  // Stops the animation and shows icon 229 with the current tip.
  void StopAnimation();
  // Icon 224 with the current tip; after `period_ms` (when not 0) icon 229.
  void ShowRestIcon(UINT period_ms);

  // The icon's notification (lParam: WM_MOUSEMOVE, WM_LBUTTONDBLCLK, WM_RBUTTONUP,
  // NIN_BALLOONUSERCLICK). Returns 0.
  LRESULT OnNotify(WPARAM wparam, LPARAM lparam);
  // Explorer's "TaskbarCreated": the icon is added anew. Returns 1.
  LRESULT OnTaskbarCreatedMessage(WPARAM wparam, LPARAM lparam);
  LRESULT OnCommand(WPARAM wparam, LPARAM lparam);
  LRESULT OnTimer(UINT_PTR timer_id);

  // The bus events (also called directly by tests); each frees its record.
  void OnTrayBalloon(TrayBalloonRecord* record);
  void OnSpaceInfo(SpaceInfoRecord* record);
  void OnDirOversize(DirOversizeRecord* record);

  // ITrayAgentListener (the tray-agent window's forwarding).
  void OnTrayCallback(WPARAM wparam, LPARAM lparam) override { OnNotify(wparam, lparam); }
  void OnTaskbarCreated(WPARAM wparam, LPARAM lparam) override { OnTaskbarCreatedMessage(wparam, lparam); }
  void OnTrayCommand(WPARAM wparam, LPARAM lparam) override { OnCommand(wparam, lparam); }
  void OnTrayTimer(UINT_PTR timer_id) override { OnTimer(timer_id); }

  // State for the windows and tests.
  bool icon_shown() const { return icon_shown_; }
  const CTray& tray() const { return tray_; }
  SyncDiskGUITrayMenu& menu() { return menu_; }
  const std::vector<HICON>& frames() const { return frames_; }
  HICON rest_icon() const { return rest_icon_; }
  HICON plain_icon() const { return plain_icon_; }
  size_t frame_index() const { return frame_index_; }
  const std::wstring& default_tip() const { return default_tip_; }
  // The tray timers this object has armed and not yet killed.
  bool TimerRunning(UINT_PTR timer_id) const { return timers_.count(timer_id) != 0; }
  bool oversize_dialog_open() const { return oversize_open_; }

  // Test seam: what runs the folder-over-size dialog (modal) for an item of `item_size` bytes;
  // null restores the real dialog.
  void SetOversizeDialogForTesting(std::function<void(uint64_t item_size)> run);

 private:
  static void OnBusMessage(void* context, DWORD message, LPARAM param);
  void Subscribe(bool subscribe);
  HICON LoadTrayIcon(int resource) const;
  void ShowCurrentTip(HICON icon);
  void StartTimer(UINT_PTR timer_id, UINT period_ms);
  void StopTimer(UINT_PTR timer_id);
  void ShowNextFrame();
  void RunOversizeDialog(uint64_t item_size);

  ITrayHost* host_;
  HINSTANCE instance_;
  CTray tray_;
  bool icon_shown_ = false;
  std::wstring default_tip_;
  UINT icon_id_ = 0;
  HICON plain_icon_ = nullptr;
  std::vector<HICON> frames_;
  HICON rest_icon_ = nullptr;
  SyncDiskGUITrayMenu menu_;
  size_t frame_index_ = 0;
  bool oversize_open_ = false;
  std::set<UINT_PTR> timers_;
  std::function<void(uint64_t)> oversize_dialog_for_testing_;
};

// The process's tray, made on first use with the program's host and module.
SyncDiskGUITrayImp& SyncDiskGUITray();
