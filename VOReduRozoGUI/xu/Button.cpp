/*
 * Push button control. The BUTTON style is chosen at creation from the flat, picture and default
 * flags, and an owner-drawn button is painted by OnDrawItem, reached through the pane's
 * WM_DRAWITEM routing. Clicks from the control and from code both go through Click, which raises
 * kEventButtonClick only for a live, shown and enabled button.
 */
#include "VOReduRozoGUI/xu/Button.h"

#include "VOReduRozoGUI/xu/Window.h"

namespace xu {

Ref<Button> Button::Create() { return Ref<Button>(new Button()); }

void Button::SetDefault(bool is_default) {
  default_ = is_default;
  // An owner-drawn button keeps BS_OWNERDRAW, so only a system-drawn one gets its style swapped.
  if (hwnd_ && !OwnerDrawn()) SendMessageW(hwnd_, BM_SETSTYLE, is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

bool Button::Click() {
  if (destroyed_ || !IsShown() || !IsEffectivelyEnabled()) return false;
  Fire(kEventButtonClick);
  return true;
}

HWND Button::CreateHandle(HWND parent) {
  const DWORD kind = OwnerDrawn() ? BS_OWNERDRAW : default_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
  return CreateControl(parent, L"BUTTON", WS_TABSTOP | kind);
}

bool Button::OnCommand(WORD code) {
  if (code == BN_CLICKED) Click();
  return code == BN_CLICKED;
}

bool Button::OnDrawItem(DRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  RECT area = item->rcItem;
  Argb background = 0;
  // A style background whose alpha byte is 0 counts as unset and falls back to the inherited
  // background.
  if (ParseColor(LookValue(L"bg"), &background) && (background >> 24) != 0) {
    FillRect(dc, &area, GetSolidBrush(background));
  } else {
    FillRect(dc, &area, GetSolidBrush(EffectiveBackground()));
  }
  // The pressed state shifts picture and text one pixel right and down.
  if (item->itemState & ODS_SELECTED) OffsetRect(&area, 1, 1);
  if (image_) image_->Draw(dc, area);
  if (!text_.empty()) PaintTextIn(dc, area, text_, 0xFF2D7BD6, L"center");
  if (item->itemState & ODS_FOCUS) {
    RECT focus = item->rcItem;
    InflateRect(&focus, -1, -1);
    DrawFocusRect(dc, &focus);
  }
  return true;
}

void Button::OnTextChanged() {
  if (hwnd_) SetWindowTextW(hwnd_, text_.c_str());
}

}  // namespace xu
