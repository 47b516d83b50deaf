#pragma once

#include "VOReduRozoGUI/xu/SystemControl.h"

namespace xu {

// A progress bar (msctls_progress32) with a range and a value; the value is kept inside the range.
class Progress : public SystemControl {
 public:
  static Ref<Progress> Create();

  void SetRange(int minimum, int maximum);
  void SetValue(int value);
  int GetValue() const { return value_; }
  int Minimum() const { return minimum_; }
  int Maximum() const { return maximum_; }

 protected:
  Progress() : SystemControl(Kind::kProgress) {}
  HWND CreateHandle(HWND parent) override;

 private:
  friend class LayoutBuilder;
  int minimum_ = 0;
  int maximum_ = 100;
  int value_ = 0;
};

}  // namespace xu
