/*
 * Base of the toolkit's element tree. Each element has a parent, reference-counted children, look
 * keys and a style, geometry, listeners and an optional Win32 handle. Realize creates handles
 * top-down, and windowless elements pass their children on to the nearest windowed ancestor.
 * DestroyTree tears a subtree down, running destroy listeners first. Plain elements are pane
 * windows driven by PaneProc, which also routes child control notifications back to the child
 * element found through a window property. Events go to listeners on the element itself, while
 * messages climb the parent chain.
 */
#include "VOReduRozoGUI/xu/Element.h"

#include <windowsx.h>

#include <algorithm>

#include "Util/ThisModule.h"
#include "VOReduRozoGUI/xu/ListView.h"
#include "VOReduRozoGUI/xu/Window.h"
#include "VOReduRozoGUI/xu/WindowClasses.h"

namespace xu {

namespace {

// The thread bound by BindGuiThread, or by the first checked call while it is still zero.
DWORD g_gui_thread = 0;
uint32_t g_next_token = 1;

uint32_t NextToken() {
  // Tokens start at 1 and skip 0 when the counter wraps, because 0 is the "nothing registered"
  // return.
  if (g_next_token == 0) g_next_token = 1;
  return g_next_token++;
}

const Argb kDefaultWindowBackground = 0xFFFFFFFF;
const Argb kDefaultTextColor = 0xFF333333;
const Argb kDisabledTextColor = 0xFFA6A6A6;
const Argb kLinkColor = 0xFF2D7BD6;


}  // namespace

void BindGuiThread() { g_gui_thread = GetCurrentThreadId(); }

void CheckGuiThread() {
#if defined(_GLIBCXX_ASSERTIONS)
  if (g_gui_thread == 0) g_gui_thread = GetCurrentThreadId();
  // Only with library assertions on: a call from another thread stops the process. Otherwise the
  // check does nothing.
  if (g_gui_thread != GetCurrentThreadId()) __builtin_trap();
#endif
}

Element::Element(Kind kind) : kind_(kind) { CheckGuiThread(); }

Element::~Element() {
  if (hwnd_) {
    ::RemovePropW(hwnd_, kElementProperty);
    DestroyWindow(hwnd_);
  }
}

Element* Element::FromHandle(HWND window) {
  return window ? static_cast<Element*>(::GetPropW(window, kElementProperty)) : nullptr;
}

// --- Tree ---

Window* Element::OwnerWindow() {
  for (Element* element = this; element; element = element->parent_) {
    if (element->kind_ == Kind::kWindow) return static_cast<Window*>(element);
  }
  return nullptr;
}

Element* Element::Find(const std::wstring& name) const {
  for (const Ref<Element>& child : children_) {
    if (child->name_ == name) return child.get();
    // Depth-first: a child's subtree is searched before its later siblings, and the first match
    // wins.
    if (Element* found = child->Find(name)) return found;
  }
  return nullptr;
}

bool Element::AppendChild(Element* child) {
  CheckGuiThread();
  // Refuses a null child, a child that already has a parent, the element itself, destroyed
  // elements and windows, which are only ever roots.
  if (destroyed_ || !child || child->parent_ || child == this || child->destroyed_ || child->kind_ == Kind::kWindow)
    return false;
  children_.push_back(child);
  child->parent_ = this;
  // A parent that already has a handle gives the child one at once; otherwise the child waits for
  // the parent's Realize.
  if (hwnd_) {
    child->Realize(hwnd_);
  } else if (IsWindowless() && WindowHandle()) {
    child->Realize(WindowHandle());  // a menu item's content goes into the menu's window
  }
  Relayout();
  return true;
}

bool Element::RemoveChild(Element* child) {
  const auto it = std::find_if(children_.begin(), children_.end(), [child](const Ref<Element>& c) { return c.get() == child; });
  if (it == children_.end()) return false;
  // Keeps the child alive after its reference leaves children_, until its teardown ends.
  Ref<Element> keep(child);
  children_.erase(it);
  child->DestroyTree();
  child->parent_ = nullptr;
  Relayout();
  Invalidate();
  return true;
}

// --- State ---

void Element::Show(bool visible) {
  if (destroyed_) return;
  visible_ = visible;
  // A top-level window is shown normally; a child pane is shown without being activated.
  if (hwnd_) ShowWindow(hwnd_, visible ? (kind_ == Kind::kWindow ? SW_SHOW : SW_SHOWNA) : SW_HIDE);
  // Flow layouts close the gap a hidden child leaves, while absolute layout keeps every position.
  if (parent_ && parent_->layout_mode_ != L"absolute") parent_->Relayout();
}

bool Element::IsShown() const {
  for (const Element* element = this; element; element = element->parent_) {
    if (!element->visible_ || element->destroyed_) return false;
  }
  return true;
}

void Element::Enable(bool enabled) {
  if (destroyed_ || enabled_ == enabled) return;
  enabled_ = enabled;
  // Win32 does not disable the children of a disabled window: each handle follows the
  // element's effective state.
  struct Apply {
    static void To(Element* element) {
      if (element->hwnd_) EnableWindow(element->hwnd_, element->IsEffectivelyEnabled());
      element->OnEnableChanged();
      // Each element in the subtree is redrawn, since its text colour depends on the effective
      // state.
      element->Invalidate();
      for (const Ref<Element>& child : element->children_) To(child.get());
    }
  };
  Apply::To(this);
}

bool Element::IsEffectivelyEnabled() const {
  for (const Element* element = this; element; element = element->parent_) {
    // A single disabled ancestor disables the whole subtree.
    if (!element->enabled_) return false;
  }
  return true;
}

void Element::SetText(const std::wstring& text) {
  if (destroyed_) return;
  text_ = text;
  OnTextChanged();
  Invalidate();
}

void Element::SetImage(const std::wstring& name) {
  if (destroyed_) return;
  image_name_ = name;
  image_ = LoadImageResource(name);
  Invalidate();
}

void Element::SetImageBitmap(Bitmap* bitmap) {
  if (destroyed_) return;
  image_name_.clear();
  image_ = bitmap;
  Invalidate();
}

// --- Look ---

void Element::SetStyle(const std::wstring& style_name) {
  style_ = style_name;
  OnLookChanged();
}

void Element::SetLookKey(const std::wstring& key, const std::wstring& value) {
  look_[key] = value;
  OnLookChanged();
}

std::wstring Element::LookValue(const std::wstring& key) const {
  const auto own = look_.find(key);
  // The element's own look keys override the style class; a key found in neither gives an empty
  // text.
  if (own != look_.end()) return own->second;
  std::wstring value;
  if (!style_.empty() && Styles::Lookup(style_, key, &value)) return value;
  return std::wstring();
}

void Element::SetTextColor(Argb color) {
  wchar_t text[16];
  // For example, 0xFF112233 becomes "#FF112233": 9 characters plus the terminator fit in 16.
  swprintf(text, 16, L"#%08X", color);
  SetLookKey(L"color", text);
}

void Element::SetFontWeight(int weight) { SetLookKey(L"font-weight", std::to_wstring(weight)); }

// Unlike the other look setters, this one does no redraw: the cursor is read on each WM_SETCURSOR.
void Element::SetCursor(const std::wstring& name) { look_[L"cursor"] = name; }

void Element::SetSkinKey(const std::wstring& key, const std::wstring& value) {
  skin_[key] = value;
  // Skin keys map onto look keys: text colour keys set "color", and "background" sets "bg" when it
  // parses as a colour, otherwise "bg-image".
  if (IsSkinTextColorKey(key)) {
    SetLookKey(L"color", value);
  } else if (key == L"background") {
    if (ParseColor(value, nullptr)) {
      SetLookKey(L"bg", value);
    } else {
      SetLookKey(L"bg-image", value);
    }
  }
}

std::wstring Element::GetSkinKey(const std::wstring& key) const {
  const auto it = skin_.find(key);
  return it == skin_.end() ? std::wstring() : it->second;
}

void Element::OnLookChanged() {
  SetFontOnHandle();
  Invalidate();
}

FontSpec Element::EffectiveFont() const {
  FontSpec spec;
  spec.family = LookValue(L"font-family");
  if (spec.family.empty()) spec.family = Styles::DefaultFontFamily();
  const std::wstring size = LookValue(L"font-size");
  // The size is at least 6. The weight is clamped to 100 through 900, so "1200" gives 900.
  spec.size = size.empty() ? Styles::DefaultFontSize() : std::max(6, _wtoi(size.c_str()));
  const std::wstring weight = LookValue(L"font-weight");
  spec.weight = weight.empty() ? FW_NORMAL : std::min(900, std::max(100, _wtoi(weight.c_str())));
  const std::wstring underline = LookValue(L"underline");
  // Links are underlined unless "underline" is set; any value other than "1" turns underlining
  // off.
  spec.underline = underline.empty() ? kind_ == Kind::kLink : underline == L"1";
  return spec;
}

Argb Element::EffectiveBackground() const {
  for (const Element* element = this; element; element = element->parent_) {
    Argb color = 0;
    // The nearest element with a bg of nonzero alpha wins; one whose alpha byte is 0 is skipped
    // for its parent.
    if (ParseColor(element->LookValue(L"bg"), &color) && (color >> 24) != 0) return color;
  }
  return kDefaultWindowBackground;
}

Argb Element::EffectiveTextColor(Argb fallback) const {
  if (!IsEffectivelyEnabled()) return kDisabledTextColor;
  Argb color = fallback;
  // A missing or unparsable "color" keeps the fallback; a disabled element always gets the
  // disabled colour.
  ParseColor(LookValue(L"color"), &color);
  return color;
}

void Element::SetFontOnHandle() {
  if (hwnd_) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(GetFont(EffectiveFont())), FALSE);
}

bool Element::PaintsOwnBackground() const {
  Argb color = 0;
  // Only a fully opaque bg covers the area; a partly transparent one still needs what lies behind
  // it painted first.
  return kind_ == Kind::kWindow || (ParseColor(LookValue(L"bg"), &color) && (color >> 24) == 0xFF);
}

// --- Geometry ---

void Element::SetPos(int x, int y) {
  if (destroyed_) return;
  x_ = x;
  y_ = y;
  ApplyGeometry();
}

void Element::SetSize(int width, int height) {
  if (destroyed_) return;
  // Negative sizes clamp to zero.
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  ApplyGeometry();
  // The element's own children are rearranged first, then the parent's flow, since this element's
  // size moves its siblings.
  Relayout();
  if (parent_ && parent_->layout_mode_ != L"absolute") parent_->Relayout();
}

RECT Element::GetRectInWindow() const {
  RECT rect = {0, 0, width_, height_};
  // Adds the offsets of every ancestor below the window, giving coordinates in the window's client
  // area.
  for (const Element* element = this; element && element->kind_ != Kind::kWindow; element = element->parent_) {
    OffsetRect(&rect, element->x_, element->y_);
  }
  return rect;
}

void Element::SetMargins(const Margins& margins) {
  margins_ = margins;
  if (parent_) parent_->Relayout();
}

// A layout value moves the element vertically only; x stays.
void Element::SetLayoutValue(double value) { SetPos(x_, static_cast<int>(value)); }

void Element::SetLayoutMode(const std::wstring& mode) {
  layout_mode_ = mode;
  Relayout();
}

void Element::ApplyGeometry() {
  if (!hwnd_) return;
  // The Win32 parent is the nearest ancestor with a window; windowless ones between shift us.
  int x = x_, y = y_;
  // For example, a child at (5,5) inside a windowless element at (10,20) is placed at (15,25) in
  // the windowed ancestor.
  for (const Element* between = parent_; between && between->IsWindowless(); between = between->parent_) {
    x += between->x_;
    y += between->y_;
  }
  SetWindowPos(hwnd_, nullptr, x, y, width_, height_, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Element::Relayout() {
  const bool horizontal = layout_mode_ == L"horizontal";
  // Only "horizontal" and "vertical" arrange children; any other mode leaves their positions as
  // set.
  if (!horizontal && layout_mode_ != L"vertical") return;
  int cursor = 0;
  for (const Ref<Element>& child : children_) {
    // Hidden children take no room in the run.
    if (!child->visible_) continue;
    const Margins& m = child->margins_;
    if (horizontal) {
      child->x_ = cursor + m.left;
      child->y_ = m.top;
      cursor += m.left + child->width_ + m.right;
    } else {
      child->x_ = m.left;
      child->y_ = cursor + m.top;
      cursor += m.top + child->height_ + m.bottom;
    }
  }
  // A run shorter than the container may sit in its middle or at its far end.
  const int room = (horizontal ? width_ : height_) - cursor;
  // Example: a container 300 wide holding a 200-wide run shifts it 50 for "center" and 100 for
  // "right". When the run overflows, room is negative and the shift below is clamped to 0.
  const int shift = align_ == L"center" ? room / 2 : (align_ == L"right" || align_ == L"bottom") ? room : 0;
  for (const Ref<Element>& child : children_) {
    if (!child->visible_) continue;
    (horizontal ? child->x_ : child->y_) += std::max(0, shift);
    // Each child's window is moved only after the shift is known.
    child->ApplyGeometry();
  }
}

void Element::Invalidate() {
  if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

// --- Properties ---

Value Element::GetProperty(const std::wstring& name) const {
  const auto it = props_.find(name);
  return it == props_.end() ? Value() : it->second;
}

// --- Events ---

uint32_t Element::Subscribe(uint32_t event_id, EventListener listener) {
  CheckGuiThread();
  if (destroyed_ || !listener) return 0;
  const uint32_t token = NextToken();
  listeners_.push_back({token, event_id, std::move(listener)});
  return token;
}

bool Element::Unsubscribe(uint32_t token) {
  const auto it = std::find_if(listeners_.begin(), listeners_.end(), [token](const Listener& l) { return l.token == token; });
  if (it == listeners_.end()) return false;
  listeners_.erase(it);
  return true;
}

uint32_t Element::AddDestroyListener(DestroyListener listener) {
  if (destroyed_ || !listener) return 0;
  const uint32_t token = NextToken();
  destroy_listeners_.emplace_back(token, std::move(listener));
  return token;
}

bool Element::RemoveDestroyListener(uint32_t token) {
  const auto it = std::find_if(destroy_listeners_.begin(), destroy_listeners_.end(),
                               [token](const std::pair<uint32_t, DestroyListener>& l) { return l.first == token; });
  if (it == destroy_listeners_.end()) return false;
  destroy_listeners_.erase(it);
  return true;
}

uint32_t Element::AddMessageListener(MessageListener preview, MessageListener handler) {
  if (destroyed_ || (!preview && !handler)) return 0;
  const uint32_t token = NextToken();
  message_sinks_.push_back({token, std::move(preview), std::move(handler)});
  return token;
}

bool Element::RemoveMessageListener(uint32_t token) {
  const auto it = std::find_if(message_sinks_.begin(), message_sinks_.end(),
                               [token](const MessageSink& s) { return s.token == token; });
  if (it == message_sinks_.end()) return false;
  message_sinks_.erase(it);
  return true;
}

void Element::Fire(Event& event) {
  CheckGuiThread();
  if (destroyed_) return;
  Ref<Element> keep(this);
  // A source already set by the caller is kept.
  if (!event.source) event.source = this;
  // The matching listeners are copied before any call, so a callback may subscribe or unsubscribe.
  // Each is rechecked by token, so one removed by an earlier callback is skipped and one added
  // during the event is not called.
  std::vector<std::pair<uint32_t, EventListener>> matching;
  for (const Listener& listener : listeners_) {
    if (listener.event_id == event.id) matching.emplace_back(listener.token, listener.callback);
  }
  for (auto& listener : matching) {
    const bool still_there = std::any_of(listeners_.begin(), listeners_.end(),
                                         [&listener](const Listener& l) { return l.token == listener.first; });
    if (still_there) listener.second(event);
  }
}

void Element::Fire(uint32_t event_id) {
  Event event;
  event.id = event_id;
  Fire(event);
}

bool Element::SendMessageToListeners(Message& message) {
  Ref<Element> keep(this);
  std::vector<Ref<Element>> chain;
  // The chain holds references, so the elements stay alive while handlers run.
  for (Element* element = this; element; element = element->parent_) chain.push_back(element);
  for (const Ref<Element>& element : chain) {
    // Sinks are copied per element. At each level every preview runs before any handler, and the
    // first one returning true stops the whole climb.
    const std::vector<MessageSink> sinks = element->message_sinks_;
    for (const MessageSink& sink : sinks) {
      if (sink.preview && sink.preview(this, message)) return true;
    }
    for (const MessageSink& sink : sinks) {
      if (sink.handler && sink.handler(this, message)) return true;
    }
  }
  return false;
}

bool Element::Click() {
  if (destroyed_ || !IsShown() || !IsEffectivelyEnabled()) return false;
  Ref<Element> keep(this);
  Fire(kEventClick);
  // A click inside a list-view row also selects that row's item.
  for (Element* element = this; element && element->parent_; element = element->parent_) {
    if (element->parent_->kind_ == Kind::kListView) {
      static_cast<ListView*>(element->parent_)->OnRowClicked(element);
      break;
    }
  }
  return true;
}

// --- Win32 ---

HWND Element::WindowHandle() const {
  for (const Element* element = this; element; element = element->parent_) {
    if (element->hwnd_) return element->hwnd_;
  }
  return nullptr;
}

void Element::SetHandle(HWND hwnd) {
  hwnd_ = hwnd;
  // The property lets FromHandle map the window back to this element.
  if (hwnd_) ::SetPropW(hwnd_, kElementProperty, this);
}

HWND Element::CreateHandle(HWND parent) {
  RegisterClassOnce(kPaneClass, PaneProc);
  DWORD style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | ExtraStyle();
  if (visible_) style |= WS_VISIBLE;
  if (!IsEffectivelyEnabled()) style |= WS_DISABLED;
  // Panes hold controls the dialog manager looks into; a link or a tab is a stop of its own (the
  // manager never stops at a window it looks into).
  const DWORD ex_style = kind_ == Kind::kLink || kind_ == Kind::kTabButton ? 0 : WS_EX_CONTROLPARENT;
  // this goes in as the creation parameter so PaneProc can bind the handle at WM_NCCREATE, before
  // later creation messages arrive.
  return CreateWindowExW(ex_style, kPaneClass, L"", style, x_, y_, width_, height_, parent, nullptr, ThisModule(), this);
}

void Element::Realize(HWND parent) {
  // Realizing twice, or realizing a destroyed element, does nothing.
  if (hwnd_ || destroyed_) return;
  // A windowless element makes no window: its children are created in parent, and ApplyGeometry
  // adds its offset to them.
  if (IsWindowless()) {
    for (const Ref<Element>& child : children_) child->Realize(parent);
    return;
  }
  HWND created = CreateHandle(parent);
  // A failed creation leaves the element and its children without handles.
  if (!created) return;
  SetHandle(created);
  ApplyGeometry();
  SetFontOnHandle();
  for (const Ref<Element>& child : children_) child->Realize(hwnd_);
  // Children get their handles before Relayout places them and before OnHandleCreated runs.
  Relayout();
  OnHandleCreated();
}

void Element::DestroyTree() {
  if (destroyed_) return;
  Ref<Element> keep(this);
  // Set first, so calls made from destroy listeners see the element as destroyed and a re-entry
  // returns at once.
  destroyed_ = true;
  // The listeners are copied and cleared, so one that removes a listener does not disturb the
  // loop.
  const auto destroy_listeners = destroy_listeners_;
  destroy_listeners_.clear();
  for (const auto& listener : destroy_listeners) listener.second(this);
  // Children are torn down before this element's OnDestroy and window.
  for (const Ref<Element>& child : children_) child->DestroyTree();
  OnDestroy();
  if (hwnd_) {
    ::RemovePropW(hwnd_, kElementProperty);
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }
  listeners_.clear();
  message_sinks_.clear();
  // Detaches the children so none keeps a pointer to this element.
  for (const Ref<Element>& child : children_) child->parent_ = nullptr;
  children_.clear();
  data_ = nullptr;
  props_.clear();
}

// --- Painting ---

void Element::PaintBackgroundBehind(HDC dc) {
  Element* parent = parent_;
  if (!parent) {
    RECT all = {0, 0, width_, height_};
    FillRect(dc, &all, GetSolidBrush(EffectiveBackground()));
    return;
  }
  POINT old;
  GetViewportOrgEx(dc, &old);
  // Moves the origin so the parent paints in its own coordinates; a child at (10,20) shifts it by
  // (-10,-20).
  SetViewportOrgEx(dc, old.x - x_, old.y - y_, nullptr);  // the parent's coordinates
  // A parent of an unpainted kind only has its background colour filled. A painted parent paints
  // its own background chain and its content, recursively upward.
  if (!IsPaintedKind(parent->kind_)) {
    RECT area = {0, 0, parent->width_, parent->height_};
    FillRect(dc, &area, GetSolidBrush(parent->EffectiveBackground()));
  } else {
    if (!parent->PaintsOwnBackground()) parent->PaintBackgroundBehind(dc);
    parent->PaintContent(dc);
  }
  // Restores the origin, so this element's content paints at its own coordinates.
  SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

void Element::PaintContent(HDC dc) {
  const RECT area = {0, 0, width_, height_};
  Argb background = 0;
  // Painting order: bg colour, bg image, image, border, then text, each over the last.
  if (ParseColor(LookValue(L"bg"), &background) && (background >> 24) != 0) FillRect(dc, &area, GetSolidBrush(background));
  const std::wstring background_image = LookValue(L"bg-image");
  if (!background_image.empty()) {
    // The background image is loaded on every paint.
    if (Ref<Bitmap> picture = LoadImageResource(background_image)) picture->Draw(dc, area);
  }
  if (image_) image_->Draw(dc, area);
  Argb border = 0;
  if (ParseColor(LookValue(L"border"), &border)) FrameRect(dc, &area, GetSolidBrush(border));
  if (!text_.empty()) PaintTextIn(dc, area, text_, kind_ == Kind::kLink ? kLinkColor : kDefaultTextColor);
}

int Element::TextWidth(const std::wstring& text) const {
  HDC dc = GetDC(nullptr);
  if (!dc) return 0;
  HGDIOBJ old_font = SelectObject(dc, GetFont(EffectiveFont()));
  RECT box = {0, 0, 0, 0};
  // DT_CALCRECT only measures, so nothing is drawn.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
  SelectObject(dc, old_font);
  ReleaseDC(nullptr, dc);
  return box.right - box.left;
}

void Element::PaintTextIn(HDC dc, const RECT& area, const std::wstring& text, Argb fallback_color,
                          const wchar_t* default_align) const {
  HGDIOBJ old_font = SelectObject(dc, GetFont(EffectiveFont()));
  SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ToColorRef(EffectiveTextColor(fallback_color)));
  const bool multiline = LookValue(L"multiline") == L"1";
  UINT flags = DT_NOPREFIX;
  std::wstring align = LookValue(L"align");
  if (align.empty()) align = default_align;
  // The element's "align" look wins, and default_align applies when it is unset.
  flags |= align == L"center" ? DT_CENTER : align == L"right" ? DT_RIGHT : DT_LEFT;
  RECT box = area;
  if (multiline) {
    flags |= DT_WORDBREAK;
    // A box of several lines that holds fewer shows them in its middle when asked to.
    const std::wstring valign = LookValue(L"valign");
    if (valign == L"center" || valign == L"bottom") {
      RECT needed = area;
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed, flags | DT_CALCRECT);
      // Example: a 100-pixel box holding 40 pixels of text has room 60; "center" moves the top
      // down 30 and "bottom" moves it down 60.
      const LONG room = (area.bottom - area.top) - (needed.bottom - needed.top);
      if (room > 0) box.top += valign == L"center" ? room / 2 : room;
    }
  } else {
    const std::wstring valign = LookValue(L"valign");
    // Single-line text is cut with an ellipsis, and it is centred vertically unless "valign" says
    // top or bottom.
    flags |= DT_SINGLELINE | DT_END_ELLIPSIS | (valign == L"top" ? DT_TOP : valign == L"bottom" ? DT_BOTTOM : DT_VCENTER);
  }
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, flags);
  SelectObject(dc, old_font);
}

// --- Window procedures ---

LRESULT CALLBACK Element::PaneProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* element = static_cast<Element*>(create->lpCreateParams);
    // Binds the handle at the first creation message, so FromHandle works for every later one,
    // including those sent during CreateWindowExW.
    if (element) element->SetHandle(window);
  }
  Element* element = FromHandle(window);
  if (!element) return DefWindowProcW(window, message, wparam, lparam);
  bool handled = false;
  const LRESULT result = element->HandleContainerMessage(window, message, wparam, lparam, &handled);
  if (handled) return result;
  return element->HandlePaneMessage(message, wparam, lparam);
}

LRESULT Element::HandleContainerMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool* handled) {
  *handled = true;
  switch (message) {
    case WM_COMMAND: {
      // Only a control's own notification: the dialog manager also sends IDOK with the focused
      // control as lParam.
      HWND control = reinterpret_cast<HWND>(lparam);
      Element* child = FromHandle(control);
      // The handling is left to the child only when wParam's low word is the control's own id. For
      // example, IDOK sent with a focused control's handle carries another id and falls through.
      if (child && static_cast<UINT>(GetDlgCtrlID(control)) == LOWORD(wparam) && child->OnCommand(HIWORD(wparam))) return 0;
      break;
    }
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lparam);
      Element* child = FromHandle(item->hwndItem);
      if (child && child->OnDrawItem(item)) return TRUE;
      break;
    }
    case WM_MEASUREITEM: {
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
      Element* child = ElementOfControlId(item->CtlID);
      if (child && child->OnMeasureItem(item)) return TRUE;
      break;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
      Element* child = FromHandle(reinterpret_cast<HWND>(lparam));
      if (!child) break;
      HDC dc = reinterpret_cast<HDC>(wparam);
      const bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
      // Edit and list fields always get a white background; other controls take the inherited
      // background.
      const Argb background = field ? 0xFFFFFFFF : child->EffectiveBackground();
      ::SetTextColor(dc, ToColorRef(child->EffectiveTextColor(kDefaultTextColor)));
      SetBkColor(dc, ToColorRef(background));
      // The brush returned is what the control fills its background with.
      return reinterpret_cast<LRESULT>(GetSolidBrush(background));
    }
    case WM_SETCURSOR: {
      Element* target = FromHandle(reinterpret_cast<HWND>(wparam));
      // Applies only over the client area. Links default to the hand cursor; any other cursor name
      // falls to default handling.
      if (target && LOWORD(lparam) == HTCLIENT) {
        std::wstring cursor = target->LookValue(L"cursor");
        if (cursor.empty() && target->kind_ == Kind::kLink) cursor = L"hand";
        if (cursor == L"hand") {
          ::SetCursor(LoadCursorW(nullptr, IDC_HAND));
          return TRUE;
        }
      }
      break;
    }
    default:
      break;
  }
  (void)window;
  *handled = false;
  return 0;
}

LRESULT Element::HandlePaneMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND window = hwnd_;
  switch (message) {
    case WM_ERASEBKGND:
      // Erasing is skipped because WM_PAINT paints the whole client area through a memory bitmap.
      return 1;
    // A painted text is no window text of its own: asked for it, the pane answers what it shows,
    // so that a screen reader or another program (the run script's helper) can read a window.
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(text_.size());
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<wchar_t*>(lparam);
      if (!buffer || wparam == 0) return 0;
      // Copies at most wparam - 1 characters and terminates them; a 5-character buffer with
      // "abcdefg" gets "abcd" and returns 4.
      const size_t count = std::min(text_.size(), static_cast<size_t>(wparam) - 1);
      text_.copy(buffer, count);
      buffer[count] = L'\0';
      return static_cast<LRESULT>(count);
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      HDC memory = CreateCompatibleDC(dc);
      // At least 1 by 1, so an empty pane still gets a valid bitmap.
      HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max(1L, client.right), std::max(1L, client.bottom));
      HGDIOBJ old = SelectObject(memory, bitmap);
      if (!PaintsOwnBackground()) PaintBackgroundBehind(memory);
      PaintContent(memory);
      // A painted element that the Tab key reached shows it as the system's controls do.
      if (GetFocus() == window && (GetWindowLongPtrW(window, GWL_STYLE) & WS_TABSTOP)) {
        RECT focus = client;
        InflateRect(&focus, -1, -1);
        DrawFocusRect(memory, &focus);
      }
      BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
      SelectObject(memory, old);
      DeleteObject(bitmap);
      DeleteDC(memory);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_LBUTTONDOWN:
      mouse_down_ = true;
      // Capture sends the button-up here even when the mouse is released outside.
      SetCapture(window);
      return 0;
    case WM_LBUTTONUP: {
      const bool was_down = mouse_down_;
      mouse_down_ = false;
      if (GetCapture() == window) ReleaseCapture();
      RECT client;
      GetClientRect(window, &client);
      const POINT point = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      // A click counts only when the button went down here and comes up inside the client area.
      if (was_down && PtInRect(&client, point)) Click();
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Losing the capture cancels the pending click.
      mouse_down_ = false;
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(window, nullptr, FALSE);  // the focus rectangle
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

Ref<Element> CreatePlainElement(Kind kind) {
  switch (kind) {
    case Kind::kPanel:
    case Kind::kStatic:
    case Kind::kLink:
    case Kind::kImage:
      return Ref<Element>(new Element(kind));
    case Kind::kFlow: {
      Ref<Element> flow(new Element(kind));
      // A flow element lays its children out in a row from creation on.
      flow->layout_mode_ = L"horizontal";
      return flow;
    }
    default:
      // Other kinds get null here.
      return nullptr;
  }
}

}  // namespace xu
