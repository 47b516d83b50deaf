/*
 * Runs a carousel of advertising slides. Attach finds the page's elements by name, builds one
 * image panel and one radio per slide in kSlides, and wires the arrows, the radio group and the
 * apply button. The radios hold the selection: the arrows only check a radio, and the group's
 * change event runs SlideTo, which animates from current_ to the newly selected slide and shows or
 * hides the buttons. Detach removes the handlers before it releases the references.
 */
#include "VOReduRozoGUI/SyncDiskGUI/wizard/MainAdvertisePage.h"

#include "Util/Browser.h"
#include "VOReduRozoGUI/SyncDiskGUI/login/LoginInput.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/ProgramWindows.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"
#include "VOReduRozoGUI/xu/Animation.h"
#include "VOReduRozoGUI/xu/Toolkit.h"
#include "VOReduRozoGUI/xu/Layout.h"

namespace {

// SelectedIndex matches the radio group's selected name against radio_name, so each name must be
// unique.
struct SlideEntry {
  const wchar_t* radio_name;
  const wchar_t* picture;
};
const SlideEntry kSlides[CSyncDiskGUIMainAdvertisePage::kSlideCount] = {
    {L"0", L"platformres:Main\\1.png"}, {L"1", L"platformres:Main\\2.png"}, {L"2", L"platformres:Main\\3.png"},
    {L"3", L"platformres:Main\\4.png"}, {L"4", L"platformres:Main\\5.png"},
};

const int kRadioSize = 16;

}  // namespace

// Fails on a null frame or group, or on an index outside 0..kSlideCount-1. Only slide 0 starts
// visible and checked; the other slides start hidden, with a hand cursor on their radio.
bool CMainAdvertisePanel::Create(xu::Element* frame, xu::RadioGroup* group, int index) {
  Release();
  if (!frame || !group || index < 0 || index >= CSyncDiskGUIMainAdvertisePage::kSlideCount) return false;
  frame_ = frame;
  group_ = group;
  const SIZE size = frame->GetSize();
  panel_ = xu::CreateObjectAs<xu::Element>(xu::CLSID_XUImage, xu::CLSID_XUImage);
  if (!panel_ || !frame->AppendChild(panel_.get())) return false;
  // Every panel fills the frame at the same position, so all slides overlap and only the shown one
  // is seen.
  panel_->SetSize(size.cx, size.cy);
  if (index != 0) panel_->Show(false);
  radio_ = xu::CreateObjectAs<xu::Radio>(xu::CLSID_XURadio, xu::CLSID_XURadio);
  if (!radio_) return false;
  radio_->SetStyle(L"Lumo_radioBtn");
  radio_->SetAlign(L"TOPLEFT");
  radio_->SetMargins({5, 0, 0, 0});
  radio_->SetSize(kRadioSize, kRadioSize);
  if (!group->AppendChild(radio_.get())) return false;
  if (index == 0) {
    radio_->SetChecked(true);
  } else {
    radio_->SetCursor(L"hand");
  }
  radio_->SetName(kSlides[index].radio_name);
  panel_->SetImage(kSlides[index].picture);
  return true;
}

void CMainAdvertisePanel::Release() {
  panel_ = nullptr;
  radio_ = nullptr;
  frame_ = nullptr;
  group_ = nullptr;
}

CSyncDiskGUIMainAdvertisePage::~CSyncDiskGUIMainAdvertisePage() { ReleaseElements(); }

void CSyncDiskGUIMainAdvertisePage::ReleaseElements() {
  for (CMainAdvertisePanel& slide : slides_) slide.Release();
  frame_ = nullptr;
  left_ = nullptr;
  right_ = nullptr;
  radios_ = nullptr;
  go_ = nullptr;
  apply_ = nullptr;
}

BOOL CSyncDiskGUIMainAdvertisePage::Attach(xu::Element* root) {
  CXUUiBase::Attach(root);
  FindChildAs(root, L"FrameContain", &frame_);
  FindChildAs(root, L"LeftBtn", &left_);
  FindChildAs(root, L"RightBtn", &right_);
  FindChildAs(root, L"RadioBtnGroup", &radios_);
  FindChildAs(root, L"Go", &go_);
  FindChildAs(root, L"MainApply", &apply_);
  if (left_) left_->SetCursor(L"hand");
  if (right_) right_->SetCursor(L"hand");
  // Results are ignored: a missing frame or group leaves slides without a panel or radio, and
  // every later use checks for null first.
  for (int i = 0; i < kSlideCount; ++i) slides_[i].Create(frame_.get(), radios_.get(), i);
  current_ = 0;
  // Slide 0's position is the rest position that every slide animates to or from.
  if (slides_[0].panel()) origin_ = slides_[0].panel()->GetPos();
  if (left_) left_->Show(false);

  AddHandler(left_.get(), xu::kEventButtonClick, &CSyncDiskGUIMainAdvertisePage::OnLeftClick);
  AddHandler(right_.get(), xu::kEventButtonClick, &CSyncDiskGUIMainAdvertisePage::OnRightClick);
  // Every selection change, whether from an arrow or a click on a radio, reaches SlideTo through
  // this event.
  AddHandler(radios_.get(), xu::kEventRadioGroupChanged, &CSyncDiskGUIMainAdvertisePage::SlideTo);
  AddHandler(apply_.get(), xu::kEventButtonClick, &CSyncDiskGUIMainAdvertisePage::OnApplyClick);
  return TRUE;
}

BOOL CSyncDiskGUIMainAdvertisePage::Detach() {
  // Handlers go first, so no event arrives after the elements are released.
  RemoveAllHandlers();
  ReleaseElements();
  return CXUUiBase::Detach();
}

void CSyncDiskGUIMainAdvertisePage::SelectFirstSlide() { Check(0); }

// Returns -1 when there is no radio group or when no slide's name matches.
int CSyncDiskGUIMainAdvertisePage::SelectedIndex() const {
  const std::wstring selected = radios_ ? radios_->Selected() : std::wstring();
  for (int i = 0; i < kSlideCount; ++i) {
    if (selected == kSlides[i].radio_name) return i;
  }
  return -1;
}

void CSyncDiskGUIMainAdvertisePage::Check(int index) {
  // Checking fires the group's change, which moves the slides.
  if (xu::Radio* radio = slides_[index].radio()) radio->SetChecked(true);
}

void CSyncDiskGUIMainAdvertisePage::OnLeftClick(xu::Event& event) {
  (void)event;
  const int index = SelectedIndex();
  // Wraps around: from slide 0, or from no selection (-1), the left arrow checks the last slide
  // (for example 4 with five slides).
  Check(index <= 0 ? kSlideCount - 1 : index - 1);
}

void CSyncDiskGUIMainAdvertisePage::OnRightClick(xu::Event& event) {
  (void)event;
  const int index = SelectedIndex();
  if (index == kSlideCount - 1) {
    // Past the last slide, the right arrow leaves the carousel for the first-run screen: 8 when
    // signed in, otherwise 3.
    ShowFirstRunUi(SyncDiskSetting().login_state() == kGuiSignedIn ? 8 : 3);
    return;
  }
  // With no selection (-1), this checks slide 0.
  Check(index + 1);
}

void CSyncDiskGUIMainAdvertisePage::SlideTo(xu::Event& event) {
  (void)event;
  const int next = SelectedIndex();
  if (next < 0 || !frame_) return;
  const int width = frame_->GetSize().cx;
  Ref<xu::Animation> animation = xu::CreateObjectAs<xu::Animation>(xu::CLSID_XUAnimation, xu::CLSID_XUAnimation);
  if (!animation) return;
  animation->SetKind(xu::Animation::kKindMove);
  // A later slide enters from the right and pushes the shown one out to the left.
  const int direction = current_ < next ? 1 : -1;
  const POINT entry = {origin_.x + direction * width, origin_.y};
  const POINT exit = {origin_.x - direction * width, origin_.y};
  CMainAdvertisePanel& incoming = slides_[next];
  CMainAdvertisePanel& outgoing = slides_[current_];
  if (incoming.panel()) {
    // One animation object is configured and applied twice, once for each panel.
    animation->Configure(entry, origin_);
    animation->Apply(incoming.panel());
    incoming.panel()->Show(true);
  }
  // When the selection equals current_, only the incoming move runs and the cursors are not
  // swapped back.
  if (outgoing.panel() && &outgoing != &incoming) {
    animation->Configure(origin_, exit);
    animation->Apply(outgoing.panel());
  }
  if (incoming.radio()) incoming.radio()->SetCursor(L"arrow");
  if (outgoing.radio() && &outgoing != &incoming) outgoing.radio()->SetCursor(L"hand");

  // Go appears only on the last slide, the left arrow is hidden on the first, and apply appears
  // only on the first.
  const bool last = next == kSlideCount - 1;
  const bool first = next == 0;
  if (go_) go_->Show(last);
  if (left_) left_->Show(!first);
  if (apply_) apply_->Show(first);
  current_ = next;
}

void CSyncDiskGUIMainAdvertisePage::OnApplyClick(xu::Event& event) {
  (void)event;
  OpenWebLoginPage(kApplyPage);
}
