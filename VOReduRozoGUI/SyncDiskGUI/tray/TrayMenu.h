#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "VOReduRozoGUI/platform/XUGlue.h"
#include "VOReduRozoGUI/xu/PopupMenu.h"

class ITrayHost;

// One row of the tray menu: {item name, string key of its text, icon or none, separator after
// it, visible}. The visible column changes at run time (pause and continue swap places).
struct TrayMenuItem {
  const wchar_t* name;
  const wchar_t* text_key;
  const wchar_t* icon;
  int separator_after;
  int visible;
};

// The popup menu of a right click on the tray icon: a head that shows who is signed in (face
// picture, name, used space with a bar) or a link to sign in, then the items that the login
// state allows (open the folder, pause or continue, settings, help, feedback, exit). It is
// built anew from the toolkit's menu element and "platformxtml:VOReduRozoTrayMenu.xml" on every
// Show, and carries out the chosen item through the host.
//
// A member of the tray controller, GUI thread only. The menu element keeps itself alive while
// open; this object holds it from Show until its end event.
class SyncDiskGUITrayMenu {
 public:
  static constexpr int kMenuWidth = 165;
  static constexpr int kItemHeight = 24;
  static constexpr size_t kItemCount = 7;

  explicit SyncDiskGUITrayMenu(ITrayHost* host);
  virtual ~SyncDiskGUITrayMenu();
  SyncDiskGUITrayMenu(const SyncDiskGUITrayMenu&) = delete;
  SyncDiskGUITrayMenu& operator=(const SyncDiskGUITrayMenu&) = delete;

  // Builds the menu for the current state and opens it at the cursor.
  void Show();
  // A click on an item (event 4099 with the item as `sender`): carries it out. 0 once the
  // item was read; E_FAIL for another event or without a sender.
  HRESULT OnMenuEvent(uint32_t event_id, xu::Element* sender);
  // The menu's end (event 4098): the menu and its head are let go.
  void OnMenuClosed(xu::Event& event);
  // Unbinds the head's and the menu's handlers (the tray's Uninit).
  void Uninit();
  // Points the click listener at OnMenuEvent (the tray's Init), or clears it.
  void SetClickHandler(bool enabled);
  // The window of the notification icon (the tray's hidden window, set by the tray's Init; may
  // be null): it owns the menu and is brought to the foreground before the menu opens, so the
  // menu takes the keyboard away from the shell's tray and closes on a click elsewhere.
  void SetOwnerWindow(HWND owner) { owner_window_ = owner; }

  // The open menu (null when none), the rows and where the menu was opened.
  xu::PopupMenu* popup() const { return popup_.get(); }
  const std::array<TrayMenuItem, kItemCount>& items() const { return items_; }
  POINT point() const { return point_; }

 private:
  static int OnMenuClickSink(SyncDiskGUITrayMenu* self, xu::Element* menu, xu::Event& event);
  TrayMenuItem* Row(const wchar_t* name);
  void SetVisible(const wchar_t* name, bool visible);
  Ref<xu::Element> BuildHead(uint32_t login_state);

  ITrayHost* host_;
  HWND owner_window_ = nullptr;
  POINT point_ = {0, 0};
  Ref<xu::PopupMenu> popup_;
  Ref<xu::Element> head_;
  CXUEventListenerHelper<SyncDiskGUITrayMenu> handlers_;
  CXUEventListenerPtr<SyncDiskGUITrayMenu> click_listener_;
  std::array<TrayMenuItem, kItemCount> items_;
};

// The space bar's value for `used` of `total` bytes: -1 when there is no total (no bar), 3 for
// up to 60 MiB used (so a little use still shows), else the whole percentage, at most 100.
int SpaceBarValue(uint64_t used, uint64_t total);

// Where a menu of `menu` size opens for a right click at `cursor` on a screen of `screen` size:
// at the cursor, moved left and/or up by its own size where it would leave the screen.
POINT PlaceMenuAtCursor(POINT cursor, SIZE menu, SIZE screen);
