/*
 * Shows a tip balloon for an anchor: ShowBubbleTip finds the window through the root element,
 * creates and attaches a BubbleTip, then places it at the screen point BubbleTipPoint derives from
 * the anchor's rectangle.
 */
#include "VOReduRozoGUI/SyncDiskGUI/tray/BubbleTip.h"

#include "VOReduRozoGUI/xu/BubbleTip.h"
#include "VOReduRozoGUI/xu/Toolkit.h"

namespace {
const int kTipLeftInset = 22;
const int kTipBottomInset = 9;
}  // namespace

bool BubbleTipPoint(HWND window, xu::Element* anchor, POINT* point) {
  if (!window || !anchor) return false;
  const RECT rect = anchor->GetRectInWindow();
  // An anchor at left 100, bottom 50 gives the client point (122, 41) before conversion to screen
  // coordinates.
  POINT at = {rect.left + kTipLeftInset, rect.bottom - kTipBottomInset};
  if (!ClientToScreen(window, &at)) return false;
  *point = at;
  return true;
}

void ShowBubbleTip(xu::Element* parent, const std::wstring& text, xu::Element* anchor) {
  if (text.empty() || !parent || !anchor) return;
  xu::Element* root = parent;
  while (root->Parent()) root = root->Parent();
  HWND window = root->OwnHandle();
  if (!window) return;
  tessel::Ref<tessel::RefObject> object;
  if (FAILED(xu::CreateObject(L"BubbleTip", &object))) return;
  tessel::Ref<xu::BubbleTip> tip(dynamic_cast<xu::BubbleTip*>(object.get()));
  if (!tip || !tip->Attach(parent, L"Lumo_BubbleTip", text)) return;
  POINT point;
  if (!BubbleTipPoint(window, anchor, &point)) return;
  tip->SetPosition(point.x, point.y);
  tip->Show(SW_SHOW);
}
