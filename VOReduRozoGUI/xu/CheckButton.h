#pragma once

#include <string>

#include "VOReduRozoGUI/xu/SystemControl.h"

namespace xu {

class RadioGroup;

// A check box (BUTTON BS_CHECKBOX). Its state changes raise kEventCheckChanged, whether the user
// or code changed it, but only when it really changes.
class CheckButton : public SystemControl {
 public:
  static Ref<CheckButton> Create();

  bool IsChecked() const { return checked_; }
  virtual void SetChecked(bool checked);
  // The user's click: a check box toggles.
  bool Click() override;

 protected:
  explicit CheckButton(Kind kind) : SystemControl(kind) {}
  HWND CreateHandle(HWND parent) override;
  bool OnCommand(WORD code) override;
  // Sets the state and raises kEventCheckChanged when it changed; true when it did.
  bool ChangeState(bool checked);

  friend class LayoutBuilder;
  bool checked_ = false;
};

// A radio button (BUTTON BS_RADIOBUTTON). Inside a radio group at most one is checked: checking
// one unchecks the others, each change raising kEventCheckChanged on its button, then the group
// raises kEventRadioGroupChanged once.
class Radio : public CheckButton {
 public:
  static Ref<Radio> Create();

  void SetChecked(bool checked) override;
  // The user's click checks the button (a checked one stays checked).
  bool Click() override;
  // The nearest radio group above the button, or null.
  RadioGroup* Group() const;

 protected:
  Radio() : CheckButton(Kind::kRadio) {}
  HWND CreateHandle(HWND parent) override;

  friend class RadioGroup;
};

// A group of radio buttons (painted like a panel). Its value is the name of its checked button.
class RadioGroup : public Element {
 public:
  static Ref<RadioGroup> Create();

  // The checked button's name, or an empty text when none is checked.
  std::wstring Selected() const;
  Radio* SelectedButton() const;
  // Checks the button of that name (as Radio::SetChecked(true)); false when there is none.
  bool Select(const std::wstring& name);

 protected:
  RadioGroup() : Element(Kind::kRadioGroup) {}

 private:
  friend class Radio;
  // Moves the check to `button` (or clears it with null) and raises the events of what changed.
  void MoveCheckTo(Radio* button);
};

}  // namespace xu
