/*
 * Implements the toolkit's captioned top-level window. Each window joins a process-wide set when
 * its handle is created and leaves it when the window is destroyed or deleted; RepaintAllWindows,
 * SetStyleOfNamedElements and CloseAllWindows all walk that set. Keyboard input reaches a window
 * through PreTranslateMessage, which tries the window's own navigation keys first and then hands
 * the message to the system dialog manager. The default button is not stored in the window: it is
 * a flag on its buttons. RunModal runs a private message loop with the owner disabled until
 * OnEnding sets ended_, and a test queue can inject actions into that loop.
 */
#include "VOReduRozoGUI/xu/Window.h"

#include <deque>
#include <set>
#include <vector>

#include "Util/ThisModule.h"
#include "Util/WindowHelpers.h"
#include "VOReduRozoGUI/tessel/Timer.h"
#include "VOReduRozoGUI/xu/Button.h"
#include "VOReduRozoGUI/xu/CheckButton.h"
#include "VOReduRozoGUI/xu/PopupMenu.h"
#include "VOReduRozoGUI/xu/Tab.h"
#include "VOReduRozoGUI/xu/WindowClasses.h"

namespace xu {

namespace {

// There is no maximise box and no sizing frame. WS_CLIPCHILDREN keeps the window's background
// painting off its child panes.
const DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// WS_EX_CONTROLPARENT lets the dialog manager's Tab and arrow navigation walk into the controls of
// nested child panes.
const DWORD kWindowExStyle = WS_EX_CONTROLPARENT;
// Posted to a modal window to run the test action queued for it inside its loop.
const UINT kRunModalActionMessage = WM_APP + 0x2A1;

std::set<Window*>& OpenWindows() {
  // Holds raw pointers, not references. OnDestroy and the destructor both erase the entry, so no
  // pointer outlives its window. The set is never freed, so a late destructor can still erase from
  // it.
  static auto* windows = new std::set<Window*>();
  return *windows;
}

std::deque<std::function<void(Window&)>>& ModalActions() {
  // One queue shared by every window. Each kRunModalActionMessage takes the oldest action off it.
  static auto* actions = new std::deque<std::function<void(Window&)>>();
  return *actions;
}

// Depth-first in child order; the first button flagged as default wins. The element itself is not
// tested, only what lies below it.
Button* FindDefaultButton(const Element* element) {
  for (const Ref<Element>& child : element->Children()) {
    if (child->kind() == Kind::kButton && static_cast<Button*>(child.get())->IsDefault()) return static_cast<Button*>(child.get());
    if (Button* found = FindDefaultButton(child.get())) return found;
  }
  return nullptr;
}

// Walks every button below the element: the chosen one becomes default and all others stop being
// default. A null chosen clears them all. SetDefault is called only where the flag actually
// changes.
void MarkDefault(Element* element, Button* chosen) {
  for (const Ref<Element>& child : element->Children()) {
    if (child->kind() == Kind::kButton) {
      Button* button = static_cast<Button*>(child.get());
      if (button->IsDefault() != (button == chosen)) button->SetDefault(button == chosen);
    }
    MarkDefault(child.get(), chosen);
  }
}

}  // namespace

Ref<Window> Window::Create() { return Ref<Window>(new Window()); }

// The parent argument is ignored. The owner is the top-level window of owner_element_, when that
// element has a window.
HWND Window::CreateHandle(HWND) {
  if (!RegisterClassOnce(kWindowClass, PaneProc)) return nullptr;
  RECT outer = {0, 0, width_, height_};
  // width_ and height_ are the client size. The rectangle grows by the frame and caption, so a
  // 400×300 window gets a client area of exactly 400×300.
  AdjustWindowRectEx(&outer, kWindowStyle, FALSE, kWindowExStyle);
  HWND owner = nullptr;
  if (owner_element_ && owner_element_->WindowHandle()) owner = GetAncestor(owner_element_->WindowHandle(), GA_ROOT);
  HWND window = CreateWindowExW(kWindowExStyle, kWindowClass, text_.c_str(), kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                outer.right - outer.left, outer.bottom - outer.top, owner, nullptr, ThisModule(), this);
  // Only a window that was really created joins the open set.
  if (window) OpenWindows().insert(this);
  return window;
}

void Window::ApplyGeometry() {
  if (!hwnd_) return;
  RECT outer = {0, 0, width_, height_};
  AdjustWindowRectEx(&outer, kWindowStyle, FALSE, kWindowExStyle);
  // Keeps the client size at width_×height_ without moving, reordering or activating the window.
  SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::OnTextChanged() {
  if (hwnd_) SetWindowTextW(hwnd_, text_.c_str());
}

void Window::PaintContent(HDC dc) {
  const RECT area = {0, 0, width_, height_};
  FillRect(dc, &area, GetSolidBrush(EffectiveBackground()));
  const std::wstring background_image = LookValue(L"bg-image");
  if (!background_image.empty()) {
    // A background image that fails to load leaves the plain colour filled just above.
    if (Ref<Bitmap> picture = LoadImageResource(background_image)) picture->Draw(dc, area);
  }
}

// Paints over the system caption only when the look names a "caption-image". It works in window
// coordinates, where the client origin's offset from the window's corner gives the border width.
void Window::PaintCaption(bool active) {
  const std::wstring image = LookValue(L"caption-image");
  if (image.empty() || !hwnd_ || destroyed_) return;
  Ref<Bitmap> picture = LoadImageResource(image);
  if (!picture) return;
  RECT outer;
  POINT client = {0, 0};
  if (!GetWindowRect(hwnd_, &outer) || !ClientToScreen(hwnd_, &client)) return;
  const int border = client.x - outer.left;
  const LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  // Space is reserved on the right for the system buttons: one button width, two when there is a
  // minimise box, plus 2 px. For example, with SM_CXSIZE at 18 and a minimise box, 38 px are
  // reserved.
  const int buttons = GetSystemMetrics(SM_CXSIZE) * ((style & WS_MINIMIZEBOX) ? 2 : 1) + 2;
  // The bottom ends one pixel above the client area, so only the caption row is painted.
  RECT caption = {border, border, (outer.right - outer.left) - border - buttons, client.y - outer.top - 1};
  if (caption.right <= caption.left || caption.bottom <= caption.top) return;
  HDC dc = GetWindowDC(hwnd_);
  if (!dc) return;
  FillRect(dc, &caption, GetSolidBrush(EffectiveBackground()));
  picture->Draw(dc, caption);
  // Starts as opaque black, which stays as the text colour when the look gives no colour that
  // ParseColor accepts.
  Argb color = 0xFF000000u;
  ParseColor(LookValue(active ? L"caption-color" : L"caption-inactive-color"), &color);
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  // The system caption font is created fresh on every paint and deleted below. When the metrics
  // cannot be read, the DC's current font is used instead.
  HFONT font = SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)
                   ? CreateFontIndirectW(&metrics.lfCaptionFont)
                   : nullptr;
  HGDIOBJ old_font = font ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ToColorRef(color));
  RECT text_area = caption;
  text_area.left += 6;
  DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &text_area,
            DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  if (font) {
    SelectObject(dc, old_font);
    DeleteObject(font);
  }
  ReleaseDC(hwnd_, dc);
}

void Window::Place() {
  if (hwnd_) CenterWindowOnWorkArea(hwnd_);
}

void Window::Show(bool visible) {
  // Showing the window keeps the element alive until it ends, even when the caller drops its own
  // reference.
  if (visible && hwnd_ && !destroyed_) HoldWhileOpen();
  Element::Show(visible);
}

void Window::ShowWindowCommand(int command) {
  if (!hwnd_ || destroyed_) return;
  HoldWhileOpen();
  ShowWindow(hwnd_, command);
  // visible_ counts a minimised window as not shown.
  visible_ = command != SW_HIDE && command != SW_MINIMIZE;
  if (command == SW_SHOW || command == SW_RESTORE || command == SW_SHOWNORMAL) SetForegroundWindow(hwnd_);
}

// Called with no focus to restore: focus goes to the window's first tab stop as the dialog manager
// orders them.
void Window::FocusFirstControl() {
  HWND first = GetNextDlgTabItem(hwnd_, nullptr, FALSE);
  if (!first) return;
  // A window opens on a control, not on a link or a tab, which Tab reaches later: Enter there
  // would follow the link rather than press the window's default button.
  for (HWND candidate = first;;) {
    const Element* element = FromHandle(candidate);
    // A pane that belongs to no element counts as a control.
    if (!element || (element->kind() != Kind::kLink && element->kind() != Kind::kTabButton)) {
      first = candidate;
      break;
    }
    candidate = GetNextDlgTabItem(hwnd_, candidate, FALSE);
    // If every tab stop is a link or a tab, the loop wraps back to the start and the focus stays
    // on the very first stop.
    if (!candidate || candidate == first) break;
  }
  // A radio group is entered at its checked member: there the window's choice stands.
  Element* element = FromHandle(first);
  // Only a visible, enabled, checked radio is chosen instead. If there is none, the focus stays on
  // the first radio.
  if (element && element->kind() == Kind::kRadio && element->Parent()) {
    for (const Ref<Element>& sibling : element->Parent()->Children()) {
      if (sibling->kind() == Kind::kRadio && static_cast<Radio*>(sibling.get())->IsChecked() && sibling->OwnHandle() &&
          IsWindowVisible(sibling->OwnHandle()) && IsWindowEnabled(sibling->OwnHandle())) {
        first = sibling->OwnHandle();
        break;
      }
    }
  }
  SetFocus(first);
}

void Window::RestoreFocus() {
  if (!hwnd_ || destroyed_) return;
  HWND saved = saved_focus_;
  // The saved control must still exist, still be inside this window, and still be visible and
  // enabled; otherwise the focus goes to the first control.
  if (saved && IsWindow(saved) && IsChild(hwnd_, saved) && IsWindowVisible(saved) && IsWindowEnabled(saved)) {
    SetFocus(saved);
  } else {
    FocusFirstControl();
  }
}

// Returns true when it has used the key. PreTranslateMessage then skips IsDialogMessageW for that
// message.
bool Window::HandleNavigationKey(const MSG& message) {
  if (message.message != WM_KEYDOWN) return false;
  const bool control = GetKeyState(VK_CONTROL) < 0;
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const bool alt = GetKeyState(VK_MENU) < 0;
  const WPARAM key = message.wParam;
  if (control && !alt && (key == VK_TAB || key == VK_NEXT || key == VK_PRIOR)) {
    // The window's first shown tab strip turns its pages; without one the dialog's manager has
    // the key (Ctrl+Tab then moves as Tab does).
    std::vector<Element*> pending = {this};
    TabCtrl* strip = nullptr;
    while (!pending.empty() && !strip) {
      Element* element = pending.front();
      pending.erase(pending.begin());
      if (element->kind() == Kind::kTabCtrl && element->IsShown()) {
        strip = static_cast<TabCtrl*>(element);
        break;
      }
      for (const Ref<Element>& child : element->Children()) pending.push_back(child.get());
    }
    if (!strip) return false;
    // Ctrl+PgUp and Ctrl+Shift+Tab go back; Ctrl+PgDn and Ctrl+Tab go forward.
    const bool back = key == VK_PRIOR || (key == VK_TAB && shift);
    HWND focus = GetFocus();
    TabButton* before = strip->SelectedTab();
    // Decided before switching pages: the focus counts as in the page when it is on neither the
    // bare window nor the selected tab.
    const bool focus_in_page = focus && focus != hwnd_ && !(before && focus == before->OwnHandle());
    strip->SelectNext(back ? -1 : 1);
    // The focus does not stay behind on a page that went out of sight.
    if (TabButton* now = strip->SelectedTab(); now && now->OwnHandle() && (!focus_in_page || !IsWindowVisible(focus))) {
      SetFocus(now->OwnHandle());
    }
    // The key is used up even when SelectNext found no other tab to go to.
    return true;
  }
  // Only a plain Enter or Space goes past this point.
  if (control || alt || (key != VK_RETURN && key != VK_SPACE)) return false;
  Element* focused = FromHandle(GetFocus());
  // A control that went out of sight with its page keeps no keys: Enter then is the default
  // button's.
  if (!focused || focused->OwnerWindow() != this || !focused->IsShown()) return false;
  const Kind kind = focused->kind();
  // Enter presses the focused button itself, as a dialog's default moves with the focus; Space
  // on a button is the button control's own.
  if (key == VK_RETURN && kind == Kind::kButton) return focused->Click();
  // On a link or a tab, both Enter and Space click it.
  if (kind == Kind::kLink || kind == Kind::kTabButton) return focused->Click();
  return false;
}

BOOL Window::RunModal(HWND owner) {
  // Refuses to run when the window has no handle, is already modal, is ending or has been
  // destroyed. The reference taken next keeps the window alive while its ending drops the hold it
  // had on itself.
  if (!hwnd_ || modal_ || IsEnding() || destroyed_) return FALSE;
  Ref<Window> keep(this);
  modal_ = true;
  HWND owner_top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  if (owner_top == hwnd_) owner_top = nullptr;
  if (owner_top) SetWindowLongPtrW(hwnd_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner_top));
  // An owner that is already disabled, for example by an outer modal window, is left untouched
  // here and is not re-enabled afterwards.
  modal_owner_ = owner_top && IsWindowEnabled(owner_top) ? owner_top : nullptr;
  if (modal_owner_) EnableWindow(modal_owner_, FALSE);
  // A dialog has no minimise box: minimised, it would leave its owner disabled and nothing to
  // click on.
  const LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) {
    SetWindowLongPtrW(hwnd_, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  Place();
  ShowWindowCommand(SW_SHOW);
  RestoreFocus();
  // Only one action message is posted per modal run, so at most one queued action runs; the rest
  // wait for the next RunModal.
  if (!ModalActions().empty()) PostMessageW(hwnd_, kRunModalActionMessage, 0, 0);

  bool saw_exit = false;
  MSG message;
  while (!ended_) {
    // The message is only peeked, so idle callbacks run when the queue is empty. ended_ is checked
    // again after them, because an idle callback may have closed the window.
    if (!PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
      tessel::Window::RunIdleCallbacks(1);
      if (ended_) break;
      WaitMessage();
      continue;
    }
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // A GetMessageW failure also leaves the loop, and RunModal still returns TRUE.
    if (got == -1) break;
    if (got == 0) continue;  // WM_QUIT ends no loop of this program
    // The exit request is remembered rather than handled, and is posted again after the loop so
    // the outer loop sees it.
    if (!message.hwnd && message.message == kExitThreadMessage) {
      saw_exit = true;
      continue;
    }
    if (!PreTranslateMessage(&message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  modal_ = false;
  if (modal_owner_) {
    // OnEnding may already have re-enabled the owner; enabling it again does no harm. The owner is
    // activated only when it is visible.
    EnableWindow(modal_owner_, TRUE);
    if (IsWindowVisible(modal_owner_)) SetActiveWindow(modal_owner_);
    modal_owner_ = nullptr;
  }
  if (saw_exit) PostThreadMessageW(GetCurrentThreadId(), kExitThreadMessage, 0, 0);
  return TRUE;
}

void Window::Close() {
  // Posts the wake-up only when this call actually ended the window.
  if (End()) PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);  // wakes a modal loop that waits
}

void Window::OnEnding() {
  // ended_ is what stops RunModal's loop.
  ended_ = true;
  // The owner comes back before this window goes, so the system activates it and not another.
  if (modal_owner_) EnableWindow(modal_owner_, TRUE);
}

void Window::RequestClose() {
  if (IsEnding() || destroyed_) return;
  Ref<Window> keep(this);
  Event request;
  request.id = kEventCloseRequest;
  // Any listener can cancel the close by setting a nonzero "bCancelClose". After each event, the
  // window is checked again, since a listener may have ended it already.
  request.SetProperty(L"bCancelClose", Value(0));
  Fire(request);
  if (request.GetProperty(L"bCancelClose").AsNumber() != 0 || IsEnding() || destroyed_) return;
  Fire(kEventOwnCloseRequest);
  if (!IsEnding() && !destroyed_) Close();
}

// A null button leaves the window with no default.
void Window::SetDefaultButton(Button* button) { MarkDefault(this, button); }

Button* Window::DefaultButton() const { return FindDefaultButton(this); }

void Window::OnDestroy() { OpenWindows().erase(this); }

// Erasing twice is harmless: an entry that is no longer in the set is simply ignored.
Window::~Window() { OpenWindows().erase(this); }

void Window::QueueModalActionForTesting(std::function<void(Window&)> action) {
  ModalActions().push_back(std::move(action));
}

size_t Window::PendingModalActionsForTesting() { return ModalActions().size(); }

void Window::ClearModalActionsForTesting() { ModalActions().clear(); }

LRESULT Window::HandlePaneMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // The system close goes through RequestClose, so listeners can refuse it.
      RequestClose();
      return 0;
    case DM_GETDEFID: {
      Button* button = DefaultButton();
      // Returning 0 tells the dialog manager there is no default: this happens when no enabled
      // default button with a nonzero control identifier exists.
      if (button && button->IsEffectivelyEnabled() && button->control_id()) return MAKELONG(button->control_id(), DC_HASDEFID);
      return 0;
    }
    case WM_COMMAND: {
      // From the dialog manager: Enter (IDOK or the default button's identifier) and Escape.
      // A control's own notification that its element did not take stops here.
      const UINT id = LOWORD(wparam);
      HWND control_window = reinterpret_cast<HWND>(lparam);
      // A notification from an element's own control, carrying that control's identifier, is not a
      // dialog-manager command and is ignored.
      if (control_window && FromHandle(control_window) && static_cast<UINT>(GetDlgCtrlID(control_window)) == id) return 0;
      if (id == IDCANCEL) {
        Ref<Window> keep(this);
        Message escape;
        escape.id = kMessageEscape;
        // Escape goes to the listeners first. Only when none of them takes it is a close
        // requested, which listeners can still cancel.
        if (!SendMessageToListeners(escape) && !IsEnding() && !destroyed_) RequestClose();
      } else if (Button* button = DefaultButton(); button && (id == IDOK || id == button->control_id())) {
        button->Click();
      } else if (Element* control = ElementOfControlId(id); control && control->kind() == Kind::kButton) {
        control->Click();
      }
      return 0;
    }
    case WM_ACTIVATE:
      // As a dialog does: the focus leaves with the activation and comes back where it was,
      // rather than on the bare window, where no key reaches a control.
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd_, focus)) saved_focus_ = focus;
      } else if (!HIWORD(wparam)) {
        RestoreFocus();
        if (!GetFocus()) SetFocus(hwnd_);
      }
      return 0;
    case WM_NCPAINT: {
      // The system paints its frame first, and the custom caption is then drawn over it.
      const LRESULT result = TopLevel::HandlePaneMessage(message, wparam, lparam);
      PaintCaption(GetActiveWindow() == hwnd_);
      return result;
    }
    case WM_SETTEXT: {  // the system redraws the title bar itself for a new title
      const LRESULT result = TopLevel::HandlePaneMessage(message, wparam, lparam);
      PaintCaption(GetActiveWindow() == hwnd_);
      return result;
    }
    case WM_NCACTIVATE: {
      const LRESULT result = TopLevel::HandlePaneMessage(message, wparam, lparam);
      // wparam carries the caption state being drawn, which may differ from GetActiveWindow while
      // activation is changing.
      PaintCaption(wparam != FALSE);
      return result;
    }
    case kRunModalActionMessage: {
      if (ModalActions().empty()) return 0;
      // The action is taken off the queue before it runs, so it can queue more actions or start a
      // nested RunModal.
      std::function<void(Window&)> action = std::move(ModalActions().front());
      ModalActions().pop_front();
      Ref<Window> keep(this);
      action(*this);
      return 0;
    }
    default:
      return TopLevel::HandlePaneMessage(message, wparam, lparam);
  }
}

bool PreTranslateMessage(MSG* message) {
  // Returns true when the message was used up; the caller must then neither translate nor dispatch
  // it. Windows are found through the top-level ancestor of the message's pane.
  if (!message || !message->hwnd) return false;
  HWND top = GetAncestor(message->hwnd, GA_ROOT);
  Element* element = Element::FromHandle(top);
  if (!element) return false;
  // A popup menu sees every message of its panes; a window sees only keyboard messages.
  if (element->kind() == Kind::kPopupMenu) return static_cast<PopupMenu*>(element)->PreTranslate(message);
  if (element->kind() == Kind::kWindow && message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST) {
    Window* window = static_cast<Window*>(element);
    Ref<Window> keep(window);
    if (window->HandleNavigationKey(*message)) return true;
    return IsDialogMessageW(top, message) != FALSE;
  }
  return false;
}

void RepaintAllWindows() {
  struct Refresh {
    static void Tree(Element* element) {
      // Applying the element's own style name again picks up the fonts and colours that the style
      // classes hold now.
      element->SetStyle(element->StyleName());  // fonts and colours again
      for (const Ref<Element>& child : element->Children()) Tree(child.get());
    }
  };
  // The loop runs over a copy of the set, so windows that open or close during the restyle do not
  // disturb it.
  const std::vector<Window*> windows(OpenWindows().begin(), OpenWindows().end());
  for (Window* window : windows) {
    Refresh::Tree(window);
    if (window->OwnHandle()) RedrawWindow(window->OwnHandle(), nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
  }
}

void SetStyleOfNamedElements(const std::wstring& name, const std::wstring& style) {
  const std::vector<Window*> windows(OpenWindows().begin(), OpenWindows().end());
  for (Window* window : windows) {
    // In each open window, only the element that Find returns for the name is restyled.
    if (Element* element = window->Find(name)) element->SetStyle(style);
  }
}

size_t OpenWindowCount() { return OpenWindows().size(); }

void CloseAllWindows() {
  const std::vector<Window*> windows(OpenWindows().begin(), OpenWindows().end());
  // The references keep every window alive until the loop is done, even as each Close drops the
  // window's own hold on itself and its destruction erases it from the set.
  std::vector<Ref<Window>> held(windows.begin(), windows.end());
  for (Window* window : windows) window->Close();
}

}  // namespace xu
