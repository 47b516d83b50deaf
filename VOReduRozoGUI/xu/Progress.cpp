/*
 * Keeps a progress range and value in the element and copies them to the progress control whenever
 * a window exists; values set earlier are sent when CreateHandle makes the control.
 */
#include "VOReduRozoGUI/xu/Progress.h"

#include <commctrl.h>

#include <algorithm>

namespace xu {

Ref<Progress> Progress::Create() { return Ref<Progress>(new Progress()); }

void Progress::SetRange(int minimum, int maximum) {
  // Reversed bounds are swapped, so SetRange(100, 0) gives 0..100.
  if (maximum < minimum) std::swap(minimum, maximum);
  minimum_ = minimum;
  maximum_ = maximum;
  // The value is clamped into the new range: with 0..50, a value of 80 becomes 50.
  value_ = std::min(std::max(value_, minimum_), maximum_);
  if (hwnd_) {
    SendMessageW(hwnd_, PBM_SETRANGE32, static_cast<WPARAM>(minimum_), static_cast<LPARAM>(maximum_));
    SendMessageW(hwnd_, PBM_SETPOS, static_cast<WPARAM>(value_), 0);
  }
}

void Progress::SetValue(int value) {
  value_ = std::min(std::max(value, minimum_), maximum_);
  if (hwnd_) SendMessageW(hwnd_, PBM_SETPOS, static_cast<WPARAM>(value_), 0);
}

HWND Progress::CreateHandle(HWND parent) {
  HWND control = CreateControl(parent, PROGRESS_CLASSW, 0);
  if (control) {
    SendMessageW(control, PBM_SETRANGE32, static_cast<WPARAM>(minimum_), static_cast<LPARAM>(maximum_));
    SendMessageW(control, PBM_SETPOS, static_cast<WPARAM>(value_), 0);
  }
  return control;
}

}  // namespace xu
