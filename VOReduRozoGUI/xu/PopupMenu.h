#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "VOReduRozoGUI/xu/TopLevel.h"

namespace xu {

class PopupMenu;

// One row of a popup menu: a text with an optional icon, a separator line, or an element tree
// shown in the row's place (a menu's head). Items have no Win32 window of their own.
class MenuItem : public Element {
 public:
  static Ref<MenuItem> Create();

  void SetIcon(const std::wstring& name) { SetImage(name); }
  void SetHeight(int height) { SetSize(width_, height); }
  // Automatic width: the item takes the menu's width (the only width the menu gives items).
  void SetAutoWidth(bool automatic) { auto_width_ = automatic; }
  bool IsAutoWidth() const { return auto_width_; }
  // A display value of the item, kept as given (the program passes 3).
  void SetDisplayValue(int value) { display_value_ = value; }
  int DisplayValue() const { return display_value_; }
  void SetSeparator(bool separator) { separator_ = separator; }
  bool IsSeparator() const { return separator_; }
  // Shows `content` in the item's place; the item takes the content's height. False when the
  // item has content already or the content cannot join.
  bool SetContent(Element* content);
  Element* Content() const { return children_.empty() ? nullptr : children_[0].get(); }
  PopupMenu* Menu() const;
  // The user's click: the menu reports it and closes. Separators and content rows take no click.
  bool Click() override;

 protected:
  MenuItem() : Element(Kind::kMenuItem) {}
  bool IsWindowless() const override { return true; }

 private:
  bool auto_width_ = true;
  int display_value_ = 0;
  bool separator_ = false;
};

// A popup menu: a top-level window of rows that opens at a screen point. A click on an item
// raises kEventButtonClick on the menu with the item as the event's source, then the menu
// closes; the menu also closes when it loses the activation or on Escape. Closing raises
// kEventEnd and destroys the menu. An open menu keeps itself alive until it closes. GUI thread.
class PopupMenu : public TopLevel {
 public:
  static Ref<PopupMenu> Create();

  // Display options of the menu, kept as given (the program turns two on).
  void SetOption(int option, int value) { options_[option] = value; }
  int GetOption(int option) const;
  void SetWidth(int width);
  // Appends an item named `name` with that text, icon (may be empty) and height.
  Ref<MenuItem> AddItem(const std::wstring& name, const std::wstring& text, const std::wstring& icon, int height);
  // Appends a separator row of that style class.
  Ref<MenuItem> AddSeparator(const std::wstring& style);
  bool AppendChild(Element* child) override;

  bool Open(int x, int y);
  bool IsOpen() const { return open_; }
  void Close();
  // Keys for an open menu (Escape, arrows, Enter); true when taken.
  bool PreTranslate(MSG* message);
  // The item under the mouse or chosen with the arrow keys, or null.
  MenuItem* HotItem() const;

 protected:
  PopupMenu() : TopLevel(Kind::kPopupMenu) { visible_ = false; }
  ~PopupMenu() override;
  HWND CreateHandle(HWND parent) override;
  void ApplyGeometry() override {}
  void PaintContent(HDC dc) override;
  LRESULT HandlePaneMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  void OnEnding() override { open_ = false; }
  void OnDestroy() override;

 private:
  friend class MenuItem;
  void LayoutItems();
  bool ClickItem(MenuItem* item);
  int ItemIndexAt(int y) const;
  void SetHot(int index);
  bool IsSelectable(int index) const;

  std::map<int, int> options_;
  bool open_ = false;
  int hot_ = -1;
};

}  // namespace xu
