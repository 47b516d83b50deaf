/*
 * Creates the system control window for an element and manages its control identifier, which is
 * passed as the window's menu handle and released on destroy or deletion.
 */
#include "VOReduRozoGUI/xu/SystemControl.h"

#include "Util/ThisModule.h"
#include "VOReduRozoGUI/xu/WindowClasses.h"

namespace xu {

HWND SystemControl::CreateControl(HWND parent, const wchar_t* class_name, DWORD style, DWORD ex_style) {
  style |= WS_CHILD | WS_CLIPSIBLINGS;
  if (visible_) style |= WS_VISIBLE;
  if (!IsEffectivelyEnabled()) style |= WS_DISABLED;
  if (!control_id_) control_id_ = AssignControlId(this);
  // Notifications sent during creation are not taken as the user's.
  changing_from_code_ = true;
  HWND control = CreateWindowExW(ex_style, class_name, text_.c_str(), style, x_, y_, width_, height_, parent,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(control_id_)), ThisModule(), nullptr);
  changing_from_code_ = false;
  return control;
}

SystemControl::~SystemControl() {
  if (control_id_) ReleaseControlId(control_id_);
}

void SystemControl::OnDestroy() {
  if (control_id_) ReleaseControlId(control_id_);
  // Zeroed so the destructor does not release the identifier again.
  control_id_ = 0;
}

void SystemControl::ReportFocus(bool gained) {
  // A gain sends focus-set and then focus-changed with flag 1; a loss sends only focus-changed
  // with flag 0.
  if (gained) {
    Message set;
    set.id = kMessageFocusSet;
    set.flag = 1;
    SendMessageToListeners(set);
  }
  Message changed;
  changed.id = kMessageFocusChanged;
  changed.flag = gained ? 1 : 0;
  SendMessageToListeners(changed);
}

}  // namespace xu
