/*
 * Lays out, paints and drives a popup menu window whose rows are windowless MenuItem children.
 * LayoutItems stacks the visible items downward inside a one-pixel frame and sets the menu's
 * height, and painting and hit tests read the same item geometry. Mouse moves and arrow keys move
 * the hot index, which only selectable items can take. A mouse click or Enter goes through
 * MenuItem::Click to PopupMenu::ClickItem, which fires kEventButtonClick and then closes the menu.
 * ClickItem works only between Open and Close, and losing the activation closes the menu through a
 * posted message.
 */
#include "VOReduRozoGUI/xu/PopupMenu.h"

#include <windowsx.h>

#include <algorithm>

#include "Util/ThisModule.h"
#include "VOReduRozoGUI/xu/WindowClasses.h"

namespace xu {

namespace {
// A separator row is this tall, and PaintContent draws its line across the row's middle.
const int kSeparatorHeight = 9;
const int kIconSide = 16;
const int kIconLeft = 10;
const int kTextLeft = 34;
const Argb kHotRow = 0xFFE5F0FB;
const Argb kSeparatorLine = 0xFFE2E2E2;
const Argb kMenuBorder = 0xFFC8C8C8;
// Posted to close the menu after the activation change that asks for it has finished.
const UINT kCloseMenuMessage = WM_APP + 0x2A2;
}  // namespace

// --- MenuItem ---

Ref<MenuItem> MenuItem::Create() { return Ref<MenuItem>(new MenuItem()); }

// Null when the item has no parent or its parent is not a popup menu, so such an item refuses
// clicks.
PopupMenu* MenuItem::Menu() const {
  return parent_ && parent_->kind() == Kind::kPopupMenu ? static_cast<PopupMenu*>(parent_) : nullptr;
}

bool MenuItem::SetContent(Element* content) {
  // An item holds at most one child, its content, which is why Content() reads the first child.
  if (!children_.empty() || !content) return false;
  if (!Element::AppendChild(content)) return false;
  // The item keeps its width, which LayoutItems sets from the menu, and takes the content's
  // height.
  SetSize(width_, content->GetSize().cy);
  // The menu lays out again so the rows below move by the new height.
  if (PopupMenu* menu = Menu()) menu->LayoutItems();
  return true;
}

bool MenuItem::Click() {
  PopupMenu* menu = Menu();
  // Destroyed items, separators, content rows, and hidden or disabled items take no click.
  if (destroyed_ || !menu || separator_ || Content() || !visible_ || !IsEffectivelyEnabled()) return false;
  return menu->ClickItem(this);
}

// --- PopupMenu ---

Ref<PopupMenu> PopupMenu::Create() {
  Ref<PopupMenu> menu(new PopupMenu());
  // This is the default width. Realize(nullptr) makes the window at once with no owner, so Open
  // finds hwnd_ set.
  menu->width_ = 160;
  menu->Realize(nullptr);
  return menu;
}

PopupMenu::~PopupMenu() = default;

int PopupMenu::GetOption(int option) const {
  const auto it = options_.find(option);
  return it == options_.end() ? 0 : it->second;
}

void PopupMenu::SetWidth(int width) {
  width_ = std::max(1, width);
  LayoutItems();
}

bool PopupMenu::AppendChild(Element* child) {
  // Only MenuItem children are taken, which the static casts in LayoutItems, PaintContent and
  // HotItem rely on.
  if (!child || child->kind() != Kind::kMenuItem) return false;
  if (!Element::AppendChild(child)) return false;
  // Items without a style class of their own take the menu's.
  if (child->StyleName().empty()) child->SetStyle(style_);
  LayoutItems();
  return true;
}

Ref<MenuItem> PopupMenu::AddItem(const std::wstring& name, const std::wstring& text, const std::wstring& icon, int height) {
  Ref<MenuItem> item = MenuItem::Create();
  item->SetName(name);
  item->SetText(text);
  if (!icon.empty()) item->SetIcon(icon);
  item->SetHeight(height);
  AppendChild(item.get());
  return item;
}

Ref<MenuItem> PopupMenu::AddSeparator(const std::wstring& style) {
  Ref<MenuItem> item = MenuItem::Create();
  item->SetSeparator(true);
  item->SetStyle(style);
  item->SetHeight(kSeparatorHeight);
  AppendChild(item.get());
  return item;
}

void PopupMenu::LayoutItems() {
  // Worked example: visible items of heights 24 and 9 get tops 1 and 25, top ends at 34 and the
  // height is 35. A hidden item still gets x, y and width but adds no height.
  int top = 1;  // inside the one-pixel frame
  for (const Ref<Element>& child : children_) {
    child->x_ = 1;
    child->y_ = top;
    child->width_ = width_ - 2;
    if (child->IsVisible()) top += child->height_;
    // A content row's element is put back at (0, 0) and its geometry applied on every layout.
    if (Element* content = static_cast<MenuItem*>(child.get())->Content()) {
      content->SetPos(0, 0);
      content->ApplyGeometry();
    }
  }
  height_ = top + 1;
  // The window is resized only while it is open; Open lays out before showing, so a closed menu's
  // size is applied then.
  if (hwnd_ && open_) SetWindowPos(hwnd_, nullptr, 0, 0, width_, height_, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Invalidate();
}

HWND PopupMenu::CreateHandle(HWND) {
  if (!RegisterClassOnce(kMenuClass, PaneProc, CS_DROPSHADOW)) return nullptr;
  // A tool window that stays on top; the height is at least 1 because height_ can still be 0
  // before the first layout.
  return CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kMenuClass, L"", WS_POPUP | WS_CLIPCHILDREN, 0, 0, width_,
                         std::max(1, height_), nullptr, nullptr, ThisModule(), this);
}

bool PopupMenu::Open(int x, int y) {
  // Fails when there is no window, the menu is being destroyed, or it is already open.
  if (!hwnd_ || destroyed_ || open_) return false;
  LayoutItems();
  HoldWhileOpen();
  open_ = true;
  visible_ = true;
  SetWindowPos(hwnd_, HWND_TOPMOST, x, y, width_, height_, SWP_SHOWWINDOW);
  // Taking the foreground and focus sends the keys to the menu and makes a click elsewhere
  // deactivate it, which closes it.
  SetForegroundWindow(hwnd_);
  SetFocus(hwnd_);
  return true;
}

// End raises kEventEnd and destroys the menu; OnEnding clears open_ first.
void PopupMenu::Close() { End(); }

void PopupMenu::OnDestroy() {
  open_ = false;
  hot_ = -1;
}

MenuItem* PopupMenu::HotItem() const {
  return hot_ >= 0 && hot_ < static_cast<int>(children_.size()) ? static_cast<MenuItem*>(children_[static_cast<size_t>(hot_)].get())
                                                                : nullptr;
}

bool PopupMenu::IsSelectable(int index) const {
  if (index < 0 || index >= static_cast<int>(children_.size())) return false;
  const auto* item = static_cast<const MenuItem*>(children_[static_cast<size_t>(index)].get());
  return item->IsVisible() && !item->IsSeparator() && !item->Content() && item->IsEffectivelyEnabled();
}

int PopupMenu::ItemIndexAt(int y) const {
  for (size_t i = 0; i < children_.size(); ++i) {
    const Element* item = children_[i].get();
    if (item->IsVisible() && y >= item->y_ && y < item->y_ + item->height_) return static_cast<int>(i);
  }
  return -1;
}

void PopupMenu::SetHot(int index) {
  // An index that cannot be selected becomes -1, and the menu repaints only when the hot row
  // changes.
  const int hot = IsSelectable(index) ? index : -1;
  if (hot == hot_) return;
  hot_ = hot;
  Invalidate();
}

bool PopupMenu::ClickItem(MenuItem* item) {
  // IsEnding stops a second click while the menu is already closing.
  if (!open_ || IsEnding()) return false;
  // Listeners run inside Fire may drop their references to the menu or item, so both are held
  // until Close has run.
  Ref<PopupMenu> keep(this);
  Ref<MenuItem> clicked(item);
  Event event;
  event.id = kEventButtonClick;
  event.source = item;
  Fire(event);
  Close();
  return true;
}

bool PopupMenu::PreTranslate(MSG* message) {
  if (!open_ || message->message != WM_KEYDOWN) return false;
  const int count = static_cast<int>(children_.size());
  switch (message->wParam) {
    case VK_ESCAPE:
      Close();
      return true;
    case VK_DOWN:
    case VK_UP: {
      const int step = message->wParam == VK_DOWN ? 1 : -1;
      int next = hot_;
      for (int i = 0; i < count; ++i) {
        // The search wraps around and tries at most count rows. With count 4 and nothing hot, Up
        // starts at 3, and Down from 3 gives (3+1+4)%4 = 0. With no selectable row, the hot row
        // stays unchanged.
        next = next < 0 ? (step > 0 ? 0 : count - 1) : (next + step + count) % count;
        if (IsSelectable(next)) {
          SetHot(next);
          break;
        }
      }
      // Arrow keys are taken even when the hot row does not move.
      return true;
    }
    case VK_RETURN:
      if (MenuItem* item = HotItem()) item->Click();
      return true;
    default:
      return false;
  }
}

void PopupMenu::PaintContent(HDC dc) {
  const RECT area = {0, 0, width_, height_};
  Argb background = 0xFFFFFFFF;
  // A style "bg" colour replaces white only when it parses.
  ParseColor(LookValue(L"bg"), &background);
  FillRect(dc, &area, GetSolidBrush(background));
  for (size_t i = 0; i < children_.size(); ++i) {
    auto* item = static_cast<MenuItem*>(children_[i].get());
    // Content rows are not drawn here.
    if (!item->IsVisible() || item->Content()) continue;
    const RECT row = {item->x_, item->y_, item->x_ + item->width_, item->y_ + item->height_};
    if (item->IsSeparator()) {
      // The separator is a one-pixel line at the row's middle, inset 8 pixels from each side.
      const int middle = (row.top + row.bottom) / 2;
      const RECT line = {row.left + 8, middle, row.right - 8, middle + 1};
      FillRect(dc, &line, GetSolidBrush(kSeparatorLine));
      continue;
    }
    if (static_cast<int>(i) == hot_) FillRect(dc, &row, GetSolidBrush(kHotRow));
    if (item->image_) {
      // The icon is centred vertically; for a row 24 tall, it starts 4 pixels below the row's top.
      const int top = row.top + (item->height_ - kIconSide) / 2;
      const RECT icon = {row.left + kIconLeft, top, row.left + kIconLeft + kIconSide, top + kIconSide};
      item->image_->Draw(dc, icon);
    }
    RECT text = row;
    text.left += kTextLeft;
    item->PaintTextIn(dc, text, item->GetText(), 0xFF333333);
  }
  // The frame is drawn last so the row fills cannot cover it.
  FrameRect(dc, &area, GetSolidBrush(kMenuBorder));
}

LRESULT PopupMenu::HandlePaneMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_MOUSEMOVE: {
      // The leave request is renewed on every move so WM_MOUSELEAVE arrives and clears the hot
      // row.
      TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, hwnd_, 0};
      TrackMouseEvent(&track);
      SetHot(ItemIndexAt(GET_Y_LPARAM(lparam)));
      return 0;
    }
    case WM_MOUSELEAVE:
      SetHot(-1);
      return 0;
    case WM_LBUTTONUP: {
      const int index = ItemIndexAt(GET_Y_LPARAM(lparam));
      // A click acts on button-up over a selectable row; button-down is swallowed below.
      if (IsSelectable(index)) static_cast<MenuItem*>(children_[static_cast<size_t>(index)].get())->Click();
      return 0;
    }
    case WM_LBUTTONDOWN:
      return 0;
    case WM_ACTIVATE:
      // The close is posted so it happens after the activation change has finished.
      if (LOWORD(wparam) == WA_INACTIVE && open_) PostMessageW(hwnd_, kCloseMenuMessage, 0, 0);
      return 0;
    case kCloseMenuMessage:
      Close();
      return 0;
    default:
      return TopLevel::HandlePaneMessage(message, wparam, lparam);
  }
}

}  // namespace xu
