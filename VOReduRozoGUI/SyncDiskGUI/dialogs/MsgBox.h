#pragma once

#include <cstdint>
#include <string>

#include "VOReduRozoGUI/SyncDiskGUI/program/ProgramWindows.h"  // MsgBoxButton
#include "VOReduRozoGUI/platform/XUWindow.h"

extern const wchar_t kMsgBoxLayout[];  // "platformxtml:VOReduRozoTrayMenu.xml|MyMsgBox"

// The program's own message box (never the system's): every window asks its questions and tells
// its failures through it. Modal; Show returns the identifier of the pressed button, or -1 when
// the box was closed otherwise or could not be built. A caller makes it on its stack, calls Show
// once and lets it go.
//
// GUI thread only.
class SyncDiskMsgBox : public CXUWindow {
 public:
  static constexpr int kButtonWidth = 73;
  static constexpr int kButtonHeight = 35;
  static constexpr int kButtonGap = 14;

  SyncDiskMsgBox() = default;
  ~SyncDiskMsgBox() override;

  // Shows `text` under `title` (none: the text takes the title's place) with the buttons in
  // array order, `caption` as the window's caption, over `parent`'s window (may be null).
  int32_t Show(xu::Element* parent, const wchar_t* text, const wchar_t* title, const wchar_t* caption,
               const MsgBoxButton* buttons, size_t count);

  // A button's click (event 4099): its identifier becomes the result; any event of a button
  // then ends the box.
  void OnButton(xu::Event& event);

 private:
  bool AddButton(xu::Element* list, const MsgBoxButton& button);

  int32_t result_ = -1;
};
