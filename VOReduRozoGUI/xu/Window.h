#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "VOReduRozoGUI/xu/TopLevel.h"

namespace xu {

class Button;

// The program's private thread message that ends its message loop. A modal loop that sees it
// keeps it and posts it again when the modal window ends, so the application's loop still ends.
constexpr UINT kExitThreadMessage = 0x559;

// A top-level window built from a layout. Its size is its client area; its text is its caption.
// It may run modally: RunModal disables the owner, shows the window and runs a nested message
// loop until the window ends (Close, or its close box when no listener refuses). Modal windows
// nest. WM_QUIT does not end a modal loop (the application's own loop ignores it as well), and
// kExitThreadMessage is passed on as said above.
//
// The close box (WM_CLOSE) raises kEventCloseRequest with "bCancelClose" 0; when a listener
// sets it to 1 the window stays. Otherwise kEventOwnCloseRequest follows, and unless a listener
// ended the window meanwhile it ends. Ending raises kEventEnd, then destroys the window's
// elements. Escape is first a kMessageEscape to the window's message listeners; when none took
// it and the window still stands, it does what the close box does.
//
// Keys, as a dialog's: Tab and Shift+Tab move between the controls, links and the selected tab
// of a tab strip; Enter presses the focused button (or link), else the default button; Space
// presses a focused link or tab; Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown and Ctrl+PageUp switch
// the window's tab strip to the next or previous page. A window that becomes active again gives
// the keyboard focus back to the control that had it (at first to the first control, or to the
// checked member of a radio group that comes first). GUI thread only.
class Window : public TopLevel {
 public:
  static Ref<Window> Create();

  void SetCaption(const std::wstring& caption) { SetText(caption); }
  std::wstring GetCaption() const { return text_; }
  // The element whose window owns this one (given when the window was created from a layout).
  void SetOwnerElement(Element* owner) { owner_element_ = owner; }
  Element* OwnerElement() const { return owner_element_.get(); }

  // Shows or hides the window; a shown window keeps itself alive until it ends.
  void Show(bool visible) override;
  // Centres the window on the screen's work area.
  void Place();
  // A ShowWindow command: SW_SHOW, SW_RESTORE, SW_HIDE, SW_MINIMIZE. Showing also makes the
  // window the active one.
  void ShowWindowCommand(int command);
  // Runs the window modally over `owner` (may be null). TRUE when the window ran and ended;
  // FALSE when it has no Win32 window or runs already.
  BOOL RunModal(HWND owner);
  bool IsRunningModal() const { return modal_; }
  // Ends the window: kEventEnd, then its elements are destroyed and a modal loop returns.
  void Close();
  // What the close box does (see above).
  void RequestClose();

  // The button that Enter presses (only one per window carries the mark).
  void SetDefaultButton(Button* button);
  Button* DefaultButton() const;

  // Test seam: an action that the next modal run of any window performs inside its loop, once
  // it shows. Actions queue; each modal run takes the first.
  static void QueueModalActionForTesting(std::function<void(Window&)> action);
  static size_t PendingModalActionsForTesting();
  static void ClearModalActionsForTesting();

 protected:
  Window() : TopLevel(Kind::kWindow) { visible_ = false; }
  ~Window() override;
  HWND CreateHandle(HWND parent) override;
  void ApplyGeometry() override;
  void OnTextChanged() override;
  void OnDestroy() override;
  // The window's background only: its text is the caption.
  void PaintContent(HDC dc) override;
  LRESULT HandlePaneMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  // With a caption-image, the title bar as the look has it (left of the system's buttons).
  void PaintCaption(bool active);
  void OnEnding() override;

 private:
  friend bool PreTranslateMessage(MSG* message);
  void FocusFirstControl();
  // Gives the focus back to the control that had it when the window was last active.
  void RestoreFocus();
  // The keys a dialog's manager does not know (see above); true when one was taken.
  bool HandleNavigationKey(const MSG& message);

  Ref<Element> owner_element_;
  HWND modal_owner_ = nullptr;  // the owner a modal run disabled
  HWND saved_focus_ = nullptr;  // the control that had the focus when the window went inactive
  bool modal_ = false;
  bool ended_ = false;
};

// Lets the toolkit's windows handle a message of the application's loop before it is
// dispatched: Tab and Enter in windows, keys in popup menus. True when it was handled.
bool PreTranslateMessage(MSG* message);
// Repaints every open window of the toolkit (after a change of the skin).
void RepaintAllWindows();
// Gives every element named `name` in the open windows the style class `style`.
void SetStyleOfNamedElements(const std::wstring& name, const std::wstring& style);
// The open windows of the toolkit.
size_t OpenWindowCount();
// Ends every open window (the toolkit's shut-down).
void CloseAllWindows();

}  // namespace xu
