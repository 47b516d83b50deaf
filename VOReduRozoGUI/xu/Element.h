#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "VOReduRozoGUI/tessel/Data.h"
#include "VOReduRozoGUI/xu/Bitmap.h"
#include "VOReduRozoGUI/xu/Event.h"
#include "VOReduRozoGUI/xu/Style.h"
#include "VOReduRozoGUI/xu/Value.h"

namespace xu {

class Window;

enum class Kind {
  kPanel,
  kFlow,
  kStatic,
  kLink,
  kImage,
  kButton,
  kEdit,
  kCheck,
  kRadio,
  kRadioGroup,
  kCombo,
  kTabCtrl,
  kTabButton,
  kProgress,
  kListView,
  kWindow,
  kPopupMenu,
  kMenuItem,
};

struct Margins {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// One element of a user-interface tree built from a layout: a window, a panel, a text, a
// control. Elements are reference counted; a parent holds its children. Every element that is
// part of a window has a Win32 window of its own (the toolkit's painted class for panels, texts,
// links, pictures and tab buttons; the system's controls for buttons, edits, check boxes, radio
// buttons, combo boxes and progress bars), created when its tree joins a window.
//
// Elements run on the GUI thread only (test builds trap a call from another thread). An element
// is destroyed when its window closes or when it is removed from its parent: its destroy
// listeners run, its Win32 window goes, its children are let go; the object itself lives on while
// references remain, and operations on it then do nothing.
class Element : public tessel::RefObject {
 public:
  Kind kind() const { return kind_; }
  const std::wstring& Name() const { return name_; }
  void SetName(const std::wstring& name) { name_ = name; }
  bool IsDestroyed() const { return destroyed_; }

  // --- Tree ---
  Element* Parent() const { return parent_; }
  const std::vector<Ref<Element>>& Children() const { return children_; }
  // The window the element belongs to (itself for a window), or null.
  Window* OwnerWindow();
  // The first element of that name below this one, depth first in document order. List-view
  // rows and popup menus are never returned (they are not children of the tree).
  Element* Find(const std::wstring& name) const;
  template <class T>
  T* As() {
    return dynamic_cast<T*>(this);
  }
  // Adds a child that has no parent yet; it gets a Win32 window when this element has one.
  // False for a destroyed element, a child with a parent, or a window as child.
  virtual bool AppendChild(Element* child);
  // Destroys the child and lets it go; false when it is not a child.
  bool RemoveChild(Element* child);

  // --- State ---
  virtual void Show(bool visible);
  bool IsVisible() const { return visible_; }
  // Visible, and so are all its ancestors.
  bool IsShown() const;
  void Enable(bool enabled);
  bool IsEnabled() const { return enabled_; }
  // Enabled, and so are all its ancestors.
  bool IsEffectivelyEnabled() const;
  virtual void SetText(const std::wstring& text);
  virtual std::wstring GetText() const { return text_; }
  // A picture by resource name ("platformres:avatar-default.png") or file path; the element
  // draws it over its area.
  void SetImage(const std::wstring& name);
  const std::wstring& GetImage() const { return image_name_; }
  // A picture made in memory (the skin's textures).
  void SetImageBitmap(Bitmap* bitmap);
  // The picture shown, whichever way it came; null for none.
  Bitmap* ImageBitmap() const { return image_.get(); }

  // --- Look ---
  void SetStyle(const std::wstring& style_name);
  const std::wstring& StyleName() const { return style_; }
  // Sets one look key (see Style.h) for this element alone, above its style class.
  void SetLookKey(const std::wstring& key, const std::wstring& value);
  // The effective value of a look key: the element's own, its style class's, else empty.
  std::wstring LookValue(const std::wstring& key) const;
  void SetTextColor(Argb color);
  void SetFontWeight(int weight);
  void SetCursor(const std::wstring& name);  // "hand" or "arrow"
  // The font the element's text is drawn with.
  FontSpec EffectiveFont() const;
  // The width in pixels of `text` on one line in that font (to see whether a text fits).
  int TextWidth(const std::wstring& text) const;
  // A key of the skin (see IsSkinTextColorKey in Style.h): the text colour, the background
  // colour or picture, or a key kept only.
  void SetSkinKey(const std::wstring& key, const std::wstring& value);
  std::wstring GetSkinKey(const std::wstring& key) const;

  // --- Geometry (pixels, relative to the parent) ---
  void SetPos(int x, int y);
  POINT GetPos() const { return {x_, y_}; }
  void SetSize(int width, int height);
  SIZE GetSize() const { return {width_, height_}; }
  RECT GetRect() const { return {x_, y_, x_ + width_, y_ + height_}; }
  // The element's rectangle in the client coordinates of its window's Win32 window.
  RECT GetRectInWindow() const;
  void SetMargins(const Margins& margins);
  const Margins& GetMargins() const { return margins_; }
  void SetAlign(const std::wstring& align) { align_ = align; }
  const std::wstring& GetAlign() const { return align_; }
  // The layout value: the element's vertical position inside its parent (a message box moves
  // its text up into the place of a hidden title with it).
  void SetLayoutValue(double value);
  // Children placement: "absolute" (their x and y), "horizontal" or "vertical" (stacked in
  // document order with their margins; hidden children take no room).
  void SetLayoutMode(const std::wstring& mode);
  void Invalidate();

  // --- Properties and attached data ---
  void SetProperty(const std::wstring& name, const Value& value) { props_[name] = value; }
  Value GetProperty(const std::wstring& name) const;
  void SetData(tessel::CWNData* data) { data_ = data; }
  tessel::CWNData* GetData() const { return data_.get(); }

  // --- Events ---
  // Adds a listener of one event number; returns its token (never 0). Listeners run in the
  // order they were added; one may remove itself or others while it runs.
  uint32_t Subscribe(uint32_t event_id, EventListener listener);
  bool Unsubscribe(uint32_t token);
  // Runs when the element is destroyed; returns a token for RemoveDestroyListener.
  uint32_t AddDestroyListener(DestroyListener listener);
  bool RemoveDestroyListener(uint32_t token);
  // Receives the messages of this element and of every element inside it.
  uint32_t AddMessageListener(MessageListener preview, MessageListener handler);
  bool RemoveMessageListener(uint32_t token);
  // Delivers `event` to this element's listeners of its number (the source is set when empty).
  void Fire(Event& event);
  void Fire(uint32_t event_id);
  // Passes a message from this element up through its ancestors' message listeners; true when
  // one of them took it.
  bool SendMessageToListeners(Message& message);
  size_t ListenerCount() const { return listeners_.size(); }

  // --- What the user's input does (tests call these to drive windows) ---
  // A click on the element: a static, link, picture or panel raises kEventClick; buttons,
  // check boxes, radio buttons, tab buttons and menu items do what a click on them does.
  // Nothing happens when the element is hidden or disabled. False then.
  virtual bool Click();

  // --- Win32 ---
  // The element's own Win32 window, or null when it has none (yet).
  HWND OwnHandle() const { return hwnd_; }
  // The nearest Win32 window: its own or an ancestor's.
  HWND WindowHandle() const;
  // The element behind a Win32 window of the toolkit, or null.
  static Element* FromHandle(HWND window);

 protected:
  explicit Element(Kind kind);
  ~Element() override;

  // Creates the element's Win32 window under `parent` and returns it; the base makes the
  // toolkit's painted window.
  virtual HWND CreateHandle(HWND parent);
  // Called after the handle (and those of the children) exist, and after geometry changes.
  virtual void OnHandleCreated() {}
  virtual void OnDestroy() {}
  // Paints the element's own look (background, picture, text) in its own coordinates.
  virtual void PaintContent(HDC dc);
  virtual void OnTextChanged() {}
  virtual void OnEnableChanged() {}
  virtual void OnLookChanged();
  // A notification from the element's own system control (WM_COMMAND code), its owner-drawn
  // parts, or a colour request. Return true when handled.
  virtual bool OnCommand(WORD code) {
    (void)code;
    return false;
  }
  virtual bool OnDrawItem(DRAWITEMSTRUCT* item) {
    (void)item;
    return false;
  }
  virtual bool OnMeasureItem(MEASUREITEMSTRUCT* item) {
    (void)item;
    return false;
  }
  // Elements without a Win32 window of their own (menu items): their children's windows go to
  // the nearest ancestor's window, placed by the offsets of the elements between.
  virtual bool IsWindowless() const { return false; }
  // Whether the element's painted window draws its own background (else it shows through).
  virtual bool PaintsOwnBackground() const;
  // Window styles for the painted window class (a link is a stop of the Tab key).
  virtual DWORD ExtraStyle() const { return kind_ == Kind::kLink ? WS_TABSTOP : 0; }

  // Creates the Win32 windows of this element and its children under `parent`.
  void Realize(HWND parent);
  // Destroys the element and its children: listeners, Win32 windows, child references.
  void DestroyTree();
  void DetachHandleForWindowEnd() { hwnd_ = nullptr; }
  virtual void ApplyGeometry();
  void Relayout();
  void SetFontOnHandle();
  // The colour behind the element: its own background or the nearest ancestor's.
  Argb EffectiveBackground() const;
  Argb EffectiveTextColor(Argb fallback) const;
  void SetHandle(HWND hwnd);
  void PaintBackgroundBehind(HDC dc);
  // Draws `text` in the element's font and colour; the element's "align" look key wins over
  // `default_align`.
  void PaintTextIn(HDC dc, const RECT& area, const std::wstring& text, Argb fallback_color,
                   const wchar_t* default_align = L"left") const;
  void MarkChildOf(Element* parent) { parent_ = parent; }

  // The toolkit's window procedure for painted windows and for the containers of system
  // controls: painting, clicks, cursors, colours, and notifications passed to the child elements.
  static LRESULT CALLBACK PaneProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleContainerMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool* handled);
  virtual LRESULT HandlePaneMessage(UINT message, WPARAM wparam, LPARAM lparam);

  friend class Window;
  friend class ListView;
  friend class PopupMenu;
  friend class MenuItem;
  friend class LayoutBuilder;
  friend Ref<Element> CreatePlainElement(Kind kind);

  Kind kind_;
  std::wstring name_;
  Element* parent_ = nullptr;  // not owned
  std::vector<Ref<Element>> children_;
  bool destroyed_ = false;
  bool visible_ = true;
  bool enabled_ = true;
  std::wstring text_;
  std::wstring image_name_;
  Ref<Bitmap> image_;
  std::wstring style_;
  std::map<std::wstring, std::wstring> look_;
  std::map<std::wstring, std::wstring> skin_;
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  Margins margins_;
  std::wstring align_;
  std::wstring layout_mode_ = L"absolute";
  std::map<std::wstring, Value> props_;
  Ref<tessel::CWNData> data_;
  HWND hwnd_ = nullptr;
  bool mouse_down_ = false;

  struct Listener {
    uint32_t token;
    uint32_t event_id;
    EventListener callback;
  };
  std::vector<Listener> listeners_;
  std::vector<std::pair<uint32_t, DestroyListener>> destroy_listeners_;
  struct MessageSink {
    uint32_t token;
    MessageListener preview;
    MessageListener handler;
  };
  std::vector<MessageSink> message_sinks_;
};

// Creates a plain element of a kind that needs no class of its own (panel, flow, static, link,
// picture). Null for other kinds.
Ref<Element> CreatePlainElement(Kind kind);

// Test builds stop at a call from a thread other than the GUI thread (the first thread that made
// an element, or the one BindGuiThread named).
void BindGuiThread();
void CheckGuiThread();

}  // namespace xu
