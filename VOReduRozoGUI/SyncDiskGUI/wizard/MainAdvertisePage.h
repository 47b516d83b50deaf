#pragma once

#include <windows.h>

#include "VOReduRozoGUI/platform/XUWindow.h"
#include "VOReduRozoGUI/xu/Button.h"
#include "VOReduRozoGUI/xu/CheckButton.h"

// One slide of the start page: its picture panel, sized to the frame, and its radio button in
// the radio group. Owns a reference to each, and to the frame and the group.
class CMainAdvertisePanel {
 public:
  CMainAdvertisePanel() = default;
  ~CMainAdvertisePanel() { Release(); }
  CMainAdvertisePanel(const CMainAdvertisePanel&) = delete;
  CMainAdvertisePanel& operator=(const CMainAdvertisePanel&) = delete;

  // Makes slide `index` in `frame` and `group`: shown and checked only for the first.
  bool Create(xu::Element* frame, xu::RadioGroup* group, int index);
  void Release();

  xu::Element* panel() const { return panel_.get(); }
  xu::Radio* radio() const { return radio_.get(); }

 private:
  Ref<xu::Element> panel_;
  Ref<xu::Radio> radio_;
  Ref<xu::Element> frame_;
  Ref<xu::RadioGroup> group_;
};

// The first-run wizard's start page (step 1): five picture slides that introduce the product,
// a left and a right arrow, one radio button per slide, a link to the service's application
// page and a "go" mark on the last slide. The right arrow on the last slide opens the wizard's
// bind step.
//
// Lives inside the wizard object; attached to the wizard's "AdvertisePage" element when the
// window is made, detached when it closes. GUI thread only; the slides move by the toolkit's
// animation.
class CSyncDiskGUIMainAdvertisePage : public CXUUiBase {
 public:
  static const int kSlideCount = 5;

  CSyncDiskGUIMainAdvertisePage() = default;
  ~CSyncDiskGUIMainAdvertisePage() override;

  BOOL Attach(xu::Element* root) override;
  BOOL Detach() override;

  // The wizard's step 1: checks the first slide's button, which brings the strip back to it.
  void SelectFirstSlide();
  // The slide shown, 0 to 4.
  int current() const { return current_; }
  const CMainAdvertisePanel& slide(int index) const { return slides_[index]; }

 private:
  // The index the radio group's checked button names, or -1.
  int SelectedIndex() const;
  void Check(int index);
  void ReleaseElements();

  void OnLeftClick(xu::Event& event);
  void OnRightClick(xu::Event& event);
  void SlideTo(xu::Event& event);
  void OnApplyClick(xu::Event& event);

  Ref<xu::Element> frame_;
  Ref<xu::Button> left_;
  Ref<xu::Button> right_;
  Ref<xu::RadioGroup> radios_;
  Ref<xu::Element> go_;
  Ref<xu::Button> apply_;
  CMainAdvertisePanel slides_[kSlideCount];
  int current_ = 0;
  POINT origin_ = {0, 0};
};
