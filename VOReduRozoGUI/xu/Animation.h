#pragma once

#include <windows.h>

#include "VOReduRozoGUI/tessel/RefObject.h"
#include "VOReduRozoGUI/xu/Element.h"

namespace xu {

// An animation of an element. Kind 6 moves the element from one point of its parent to another
// over a time, by a timer of the GUI thread. Each Apply starts an independent move with the
// configuration of that moment; a new move of an element replaces the one it had running. A
// running move holds its element.
class Animation : public tessel::RefObject {
 public:
  static const int kKindMove = 6;

  static Ref<Animation> Create();

  void SetKind(int kind) { kind_ = kind; }
  int GetKind() const { return kind_; }
  // From where to where (the element's position in its parent); a negative duration takes the
  // toolkit's default.
  void Configure(POINT from, POINT to, int duration_ms = -1);
  // Starts the move on `target`; with a duration of 0 the element is at the end at once. False
  // for a kind that does not move or a missing target.
  bool Apply(Element* target);

  // The default duration of a move (300 ms; tests set 0).
  static void SetDefaultDuration(int duration_ms);
  static int DefaultDuration();
  // Moves running now.
  static size_t RunningCount();

 private:
  Animation() = default;
  int kind_ = 0;
  POINT from_ = {0, 0};
  POINT to_ = {0, 0};
  int duration_ = -1;
};

}  // namespace xu
