#pragma once

#include <windows.h>

#include "VOReduRozoGUI/xu/Element.h"

namespace xu {

// Base of the elements drawn by a system control (BUTTON, EDIT, COMBOBOX, msctls_progress32).
// The control is a child of the nearest painted element; its notifications come back through
// OnCommand and its owner drawing through OnDrawItem. GUI thread only.
class SystemControl : public Element {
 public:
  UINT control_id() const { return control_id_; }
  // Clicks on a control are its kind's business (buttons, check boxes); the others take none.
  bool Click() override { return false; }

 protected:
  using Element::Element;
  ~SystemControl() override;
  // Creates the control with the element's geometry, state and a control identifier.
  HWND CreateControl(HWND parent, const wchar_t* class_name, DWORD style, DWORD ex_style = 0);
  void OnDestroy() override;
  bool PaintsOwnBackground() const override { return true; }
  // Sends a focus notification of the control to the message listeners.
  void ReportFocus(bool gained);

  UINT control_id_ = 0;
  // Set while code changes the control, so the notifications that causes are not taken for the
  // user's doing.
  bool changing_from_code_ = false;
};

}  // namespace xu
