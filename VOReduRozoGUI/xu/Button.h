#pragma once

#include "VOReduRozoGUI/xu/SystemControl.h"

namespace xu {

// A push button (BUTTON). A flat button, or one with a picture, is drawn by the toolkit: its
// picture over its area and its text in its style's colour, without a frame. A click raises
// kEventButtonClick. One button of a window may carry the default mark: Enter presses it.
class Button : public SystemControl {
 public:
  static Ref<Button> Create();

  void SetDefault(bool is_default);
  bool IsDefault() const { return default_; }
  void SetFlat(bool flat) { flat_ = flat; }
  bool IsFlat() const { return flat_; }

  bool Click() override;

 protected:
  Button() : SystemControl(Kind::kButton) {}
  HWND CreateHandle(HWND parent) override;
  bool OnCommand(WORD code) override;
  bool OnDrawItem(DRAWITEMSTRUCT* item) override;
  void OnTextChanged() override;

 private:
  bool OwnerDrawn() const { return flat_ || image_; }
  friend class LayoutBuilder;
  bool default_ = false;
  bool flat_ = false;
};

}  // namespace xu
