#pragma once

#include "VOReduRozoGUI/xu/SystemControl.h"

namespace xu {

// A one-line text field (EDIT). kEventEditChanged is raised for the user's edits only: text that
// code sets with SetText raises nothing. Taking or losing the focus sends kMessageFocusSet and
// kMessageFocusChanged to the message listeners.
class Edit : public SystemControl {
 public:
  static Ref<Edit> Create();

  // A password field shows bullets in place of the characters. Set it before the field joins a
  // window.
  void SetPassword(bool password) { password_ = password; }
  bool IsPassword() const { return password_; }
  void SetReadOnly(bool read_only);

  void SetText(const std::wstring& text) override;
  std::wstring GetText() const override;
  // What typing does: each character goes through the control as a key press would.
  bool TypeText(const std::wstring& text);
  void Focus();

 protected:
  Edit() : SystemControl(Kind::kEdit) {}
  HWND CreateHandle(HWND parent) override;
  bool OnCommand(WORD code) override;

 private:
  friend class LayoutBuilder;
  bool password_ = false;
  bool read_only_ = false;
};

}  // namespace xu
