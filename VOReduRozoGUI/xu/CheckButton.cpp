/*
 * Check boxes, radio buttons and radio groups. CheckButton::ChangeState stores the state, syncs
 * the control and raises kEventCheckChanged. A Radio inside a group hands each change to
 * RadioGroup::MoveCheckTo, which unchecks the others and raises kEventRadioGroupChanged once. A
 * group finds its radios by walking its own subtree, while a radio finds its group by walking up
 * its parents.
 */
#include "VOReduRozoGUI/xu/CheckButton.h"

#include <vector>

namespace xu {

namespace {

// The radio buttons of `group`, in document order (a nested group keeps its own).
void CollectRadios(const Element* element, const RadioGroup* group, std::vector<Radio*>* out) {
  for (const Ref<Element>& child : element->Children()) {
    // Skips a nested group's whole subtree, so its radios belong to that group alone.
    if (child->kind() == Kind::kRadioGroup) continue;
    if (child->kind() == Kind::kRadio) out->push_back(static_cast<Radio*>(child.get()));
    CollectRadios(child.get(), group, out);
  }
}

}  // namespace

// --- CheckButton ---

Ref<CheckButton> CheckButton::Create() { return Ref<CheckButton>(new CheckButton(Kind::kCheck)); }

void CheckButton::SetChecked(bool checked) {
  if (!destroyed_) ChangeState(checked);
}

bool CheckButton::ChangeState(bool checked) {
  // An unchanged state returns false and fires nothing; MoveCheckTo uses this to tell whether the
  // group changed.
  if (checked_ == checked) return false;
  checked_ = checked;
  if (hwnd_) SendMessageW(hwnd_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  Fire(kEventCheckChanged);
  return true;
}

bool CheckButton::Click() {
  if (destroyed_ || !IsShown() || !IsEffectivelyEnabled()) return false;
  // Listeners run inside SetChecked and may drop the last outside reference to the button.
  Ref<Element> keep(this);
  SetChecked(!checked_);
  return true;
}

HWND CheckButton::CreateHandle(HWND parent) {
  HWND control = CreateControl(parent, L"BUTTON", WS_TABSTOP | BS_CHECKBOX);
  // A state set before the handle existed is pushed into the new control.
  if (control && checked_) SendMessageW(control, BM_SETCHECK, BST_CHECKED, 0);
  return control;
}

bool CheckButton::OnCommand(WORD code) {
  // BS_CHECKBOX does not toggle by itself, so the click is turned into a state change here.
  if (code != BN_CLICKED) return false;
  Click();
  return true;
}

// --- Radio ---

Ref<Radio> Radio::Create() { return Ref<Radio>(new Radio()); }

RadioGroup* Radio::Group() const {
  for (Element* element = parent_; element; element = element->Parent()) {
    if (element->kind() == Kind::kRadioGroup) return static_cast<RadioGroup*>(element);
  }
  return nullptr;
}

void Radio::SetChecked(bool checked) {
  if (destroyed_) return;
  RadioGroup* group = Group();
  // Without a group the radio acts as a check box. Inside one, unchecking a checked radio clears
  // the group's check, and unchecking an unchecked one does nothing.
  if (!group) {
    ChangeState(checked);
  } else if (checked) {
    group->MoveCheckTo(this);
  } else if (checked_) {
    group->MoveCheckTo(nullptr);
  }
}

bool Radio::Click() {
  if (destroyed_ || !IsShown() || !IsEffectivelyEnabled()) return false;
  Ref<Element> keep(this);
  SetChecked(true);
  return true;
}

HWND Radio::CreateHandle(HWND parent) {
  HWND control = CreateControl(parent, L"BUTTON", WS_TABSTOP | BS_RADIOBUTTON);
  if (control && checked_) SendMessageW(control, BM_SETCHECK, BST_CHECKED, 0);
  return control;
}

// --- RadioGroup ---

Ref<RadioGroup> RadioGroup::Create() { return Ref<RadioGroup>(new RadioGroup()); }

Radio* RadioGroup::SelectedButton() const {
  std::vector<Radio*> radios;
  // Returns the first checked radio in document order.
  CollectRadios(this, this, &radios);
  for (Radio* radio : radios) {
    if (radio->IsChecked()) return radio;
  }
  return nullptr;
}

std::wstring RadioGroup::Selected() const {
  Radio* selected = SelectedButton();
  return selected ? selected->Name() : std::wstring();
}

bool RadioGroup::Select(const std::wstring& name) {
  std::vector<Radio*> radios;
  CollectRadios(this, this, &radios);
  for (Radio* radio : radios) {
    if (radio->Name() == name) {
      radio->SetChecked(true);
      return true;
    }
  }
  return false;
}

void RadioGroup::MoveCheckTo(Radio* button) {
  Ref<Element> keep(this);
  std::vector<Radio*> radios;
  CollectRadios(this, this, &radios);
  // held keeps every radio alive while the state-change listeners run, since they may remove
  // buttons.
  std::vector<Ref<Radio>> held(radios.begin(), radios.end());
  bool changed = false;
  for (Radio* radio : radios) {
    if (radio != button && radio->IsChecked()) changed |= radio->ChangeState(false);
  }
  if (button) changed |= button->ChangeState(true);
  // Example: with A checked, clicking B fires kEventCheckChanged on A, then on B, then one group
  // event. Clicking B again changes nothing and fires nothing.
  if (changed && !destroyed_) Fire(kEventRadioGroupChanged);
}

}  // namespace xu
