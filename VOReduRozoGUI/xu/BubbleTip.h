#pragma once

#include <windows.h>

#include <string>

#include "VOReduRozoGUI/tessel/Timer.h"
#include "VOReduRozoGUI/xu/Element.h"

namespace xu {

// A short tip in a balloon (TOOLTIPS_CLASS) pointing at a screen point, owned by the window of
// the element it was made for. A window shows one tip at a time: a new one replaces the old.
// The tip hides by itself after a few seconds and goes with its window. GUI thread only.
class BubbleTip : public tessel::RefObject, private tessel::ITimerCallback {
 public:
  // How long a shown tip stays, in milliseconds.
  static const UINT kShowMilliseconds = 4000;

  static Ref<BubbleTip> Create();

  // Makes the tip for `parent`'s window with the style class's font and the text. False when the
  // element has no window or the system refuses the tip.
  bool Attach(Element* parent, const std::wstring& style, const std::wstring& text);
  // Where the balloon's stem points, in screen coordinates.
  void SetPosition(int x, int y);
  // 5 (SW_SHOW) shows the tip; 0 (SW_HIDE) hides it.
  void Show(int command);
  bool IsShowing() const { return showing_; }
  const std::wstring& GetText() const { return text_; }
  POINT GetPosition() const { return position_; }
  HWND Handle() const { return tip_; }

  // The tip shown now for the window `owner`, or null.
  static BubbleTip* ShownFor(HWND owner);

 private:
  BubbleTip() = default;
  ~BubbleTip() override;
  void OnTimer(UINT id) override;
  void Hide();
  void Destroy();

  HWND owner_ = nullptr;
  HWND tip_ = nullptr;
  std::wstring text_;
  POINT position_ = {0, 0};
  bool showing_ = false;
  Ref<Element> parent_;
  uint32_t destroy_token_ = 0;
  Ref<BubbleTip> self_while_shown_;
};

}  // namespace xu
