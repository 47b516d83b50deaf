#pragma once

#include "VOReduRozoGUI/xu/Element.h"

namespace xu {

// Base of the elements with a top-level Win32 window of their own: windows and popup menus.
// Such an element keeps itself alive while it is open and ends once: kEventEnd, then its tree is
// destroyed. A Win32 window destroyed from outside the toolkit ends the element all the same.
class TopLevel : public Element {
 public:
  bool IsEnding() const { return ending_; }

 protected:
  using Element::Element;
  // Keeps the element alive until it ends.
  void HoldWhileOpen() { self_while_open_ = this; }
  // Ends the element; false when it has ended already.
  bool End();
  // Runs between kEventEnd and the destruction of the tree.
  virtual void OnEnding() {}
  LRESULT HandlePaneMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void Finish(bool window_gone);

  Ref<TopLevel> self_while_open_;
  bool ending_ = false;
};

}  // namespace xu
