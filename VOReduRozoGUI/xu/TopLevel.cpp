/*
 * Ends a top-level element exactly once, whether the toolkit ends it or its Win32 window is
 * destroyed from outside.
 */
#include "VOReduRozoGUI/xu/TopLevel.h"

#include "VOReduRozoGUI/xu/WindowClasses.h"

namespace xu {

bool TopLevel::End() {
  if (ending_ || destroyed_) return false;
  Finish(false);
  return true;
}

void TopLevel::Finish(bool window_gone) {
  Ref<Element> keep(this);
  // Set before kEventEnd fires, so End and WM_DESTROY arriving during the ending do nothing.
  ending_ = true;
  Fire(kEventEnd);
  OnEnding();
  if (window_gone && hwnd_) {
    ::RemovePropW(hwnd_, kElementProperty);
    hwnd_ = nullptr;
  }
  DestroyTree();
  self_while_open_ = nullptr;
}

LRESULT TopLevel::HandlePaneMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY && !ending_) {
    Finish(true);
    return 0;
  }
  return Element::HandlePaneMessage(message, wparam, lparam);
}

}  // namespace xu
