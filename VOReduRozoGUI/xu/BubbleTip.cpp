/*
 * Balloon tips pointing at a screen point. Attach builds a tooltip window owned by the element's
 * top-level window, with a single tracking tool of id 1. SetPosition and Show move and activate
 * the tool, and a timer calls Hide after kShowMilliseconds. A process-wide map from owner window
 * to shown tip lets Show destroy another tip of the same window first. While shown, a tip holds a
 * reference to itself, and the parent's destroy listener calls Destroy when the element goes.
 */
#include "VOReduRozoGUI/xu/BubbleTip.h"

#include <commctrl.h>

#include <map>

#include "Util/ThisModule.h"

namespace xu {

namespace {

// Timer id given to WNTimer: Show arms it, and Hide and the destructor erase it.
const UINT kHideTimer = 1;
const int kMaxTipWidth = 320;

// Allocated once and never deleted, so it stays usable however late a tip is destroyed. It holds
// at most one entry per root window.
std::map<HWND, BubbleTip*>& ShownTips() {
  static auto* tips = new std::map<HWND, BubbleTip*>();
  return *tips;
}

}  // namespace

Ref<BubbleTip> BubbleTip::Create() { return Ref<BubbleTip>(new BubbleTip()); }

BubbleTip::~BubbleTip() {
  // No references are left: release what the tip holds without taking one.
  tessel::WNTimer::EraseTimerCallback(this, kHideTimer);
  // Erases the entry only while it still names this tip, so the entry of a tip that replaced this
  // one stays.
  if (ShownFor(owner_) == this) ShownTips().erase(owner_);
  if (parent_ && destroy_token_) parent_->RemoveDestroyListener(destroy_token_);
  if (tip_) DestroyWindow(tip_);
}

BubbleTip* BubbleTip::ShownFor(HWND owner) {
  const auto it = ShownTips().find(owner);
  return it == ShownTips().end() ? nullptr : it->second;
}

bool BubbleTip::Attach(Element* parent, const std::wstring& style, const std::wstring& text) {
  Destroy();
  HWND handle = parent ? parent->WindowHandle() : nullptr;
  if (!handle) return false;
  // The owner is the root ancestor, so every element of one top-level window shares a single slot
  // in the shown-tips map.
  owner_ = GetAncestor(handle, GA_ROOT);
  text_ = text;
  tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_BALLOON | TTS_ALWAYSTIP,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner_, nullptr, ThisModule(), nullptr);
  if (!tip_) return false;
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
  tool.hwnd = owner_;
  // Show and Hide address the tool by this same window and id pair.
  tool.uId = 1;
  tool.lpszText = &text_[0];
  SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, kMaxTipWidth);
  // The style class's font, through a scratch element that carries it.
  Ref<Element> look = CreatePlainElement(Kind::kStatic);
  look->SetStyle(style);
  SendMessageW(tip_, WM_SETFONT, reinterpret_cast<WPARAM>(GetFont(look->EffectiveFont())), FALSE);
  parent_ = parent;
  // The lambda captures this without a reference; Destroy and the destructor remove the listener
  // before the tip lets go of the parent.
  destroy_token_ = parent->AddDestroyListener([this](Element*) { Destroy(); });
  return true;
}

void BubbleTip::SetPosition(int x, int y) {
  position_ = {x, y};
  if (tip_) SendMessageW(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(x, y));
}

void BubbleTip::Show(int command) {
  if (!tip_) return;
  if (command == SW_HIDE) {
    Hide();
    return;
  }
  // With tip A shown and B.Show called for the same window, A is destroyed before B takes the map
  // entry.
  if (BubbleTip* shown = ShownFor(owner_); shown && shown != this) shown->Destroy();
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof tool;
  tool.hwnd = owner_;
  tool.uId = 1;
  // Repositions before activating, so the balloon appears at the last SetPosition point even when
  // that point was set before Attach.
  SendMessageW(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(position_.x, position_.y));
  SendMessageW(tip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&tool));
  showing_ = true;
  ShownTips()[owner_] = this;
  // The self reference keeps the tip alive while it is shown, even if callers drop theirs; Hide
  // clears it.
  self_while_shown_ = this;
  tessel::WNTimer::SetTimerCallback(this, kHideTimer, kShowMilliseconds);
}

void BubbleTip::OnTimer(UINT) { Hide(); }

void BubbleTip::Hide() {
  // Clearing self_while_shown_ below may drop the last reference; keep holds the object until Hide
  // returns.
  Ref<BubbleTip> keep(this);
  tessel::WNTimer::EraseTimerCallback(this, kHideTimer);
  if (tip_ && showing_) {
    TTTOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    tool.hwnd = owner_;
    tool.uId = 1;
    SendMessageW(tip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&tool));
  }
  showing_ = false;
  if (ShownFor(owner_) == this) ShownTips().erase(owner_);
  self_while_shown_ = nullptr;
}

void BubbleTip::Destroy() {
  Ref<BubbleTip> keep(this);
  // Hiding first clears the self reference and the map entry before the listener and the window
  // go.
  Hide();
  if (parent_ && destroy_token_) parent_->RemoveDestroyListener(destroy_token_);
  destroy_token_ = 0;
  parent_ = nullptr;
  if (tip_) DestroyWindow(tip_);
  tip_ = nullptr;
}

}  // namespace xu
