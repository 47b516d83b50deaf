#pragma once

#include <string>
#include <vector>

#include "VOReduRozoGUI/xu/SystemControl.h"

namespace xu {

// One entry of a combo box: a text, an optional picture and whether the user may delete it from
// the drop-down list (a cross at the row's right end).
class ComboItem : public tessel::RefObject {
 public:
  static Ref<ComboItem> Create();

  void SetText(const std::wstring& text) { text_ = text; }
  const std::wstring& GetText() const { return text_; }
  void SetImage(const std::wstring& name);
  // The row shows the picture of an image object made for it; the item keeps the object, and
  // what it shows, as it was when attached (null: no picture).
  void AttachImage(Element* image);
  Element* AttachedImage() const { return image_.get(); }
  const std::wstring& GetImage() const { return image_name_; }
  Bitmap* Picture() const { return picture_.get(); }
  void SetDeletable(bool deletable) { deletable_ = deletable; }
  bool IsDeletable() const { return deletable_; }

 private:
  ComboItem() = default;
  std::wstring text_;
  std::wstring image_name_;
  Ref<Bitmap> picture_;
  Ref<Element> image_;
  bool deletable_ = false;
};

// A combo box (COMBOBOX), editable or a plain drop-down list; items with pictures are drawn by
// the toolkit. Items stay until RemoveItem or RemoveAll: adding items never drops earlier ones.
// A changed selection raises kEventComboSelChanged then kEventComboChanged, whether the user or
// code changed it, only when it really changed; the user's typing in the edit part raises
// kEventComboChanged; opening the list raises kEventComboDropDown; the user's deleting an item
// raises kEventComboItemDeleted with the item as "pItem" (the item is already out of the list).
class Combo : public SystemControl {
 public:
  static Ref<Combo> Create();

  // Set these before the box joins a window.
  void SetEditable(bool editable) { editable_ = editable; }
  bool IsEditable() const { return editable_; }
  void SetItemHeight(int height) { item_height_ = height; }

  // Appends an item; returns its index, -1 for a null item.
  int AddItem(ComboItem* item);
  int ItemCount() const { return static_cast<int>(items_.size()); }
  ComboItem* GetItem(int index) const;
  // Removes items from code; no event (a removed selected item leaves no selection).
  bool RemoveItem(int index);
  void RemoveAll();

  int GetSelectedIndex() const { return selected_; }
  std::wstring SelectedText() const;
  // Selects item `index` (-1: none).
  bool Select(int index);
  // The edit part's text for an editable box, else the selected item's text.
  std::wstring GetText() const override;
  // Sets the edit part's text from code (no event).
  void SetText(const std::wstring& text) override;
  // Scrolls the drop-down list so that item `index` is the first one shown.
  void SetListTopIndex(int index);

  // What the user's input does.
  bool UserSelect(int index);
  bool UserDeleteItem(int index);
  bool UserOpen();
  bool TypeText(const std::wstring& text);

 protected:
  Combo() : SystemControl(Kind::kCombo) {}
  HWND CreateHandle(HWND parent) override;
  void OnHandleCreated() override;
  bool OnCommand(WORD code) override;
  bool OnDrawItem(DRAWITEMSTRUCT* item) override;
  bool OnMeasureItem(MEASUREITEMSTRUCT* item) override;
  void ApplyGeometry() override;

 private:
  static LRESULT CALLBACK ListProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void SetSelection(int index);
  void SubclassList();
  RECT DeleteMarkRect(const RECT& row) const;

  friend class LayoutBuilder;
  std::vector<Ref<ComboItem>> items_;
  int selected_ = -1;
  bool editable_ = false;
  int item_height_ = 28;
  HWND list_ = nullptr;
  WNDPROC list_proc_ = nullptr;
};

}  // namespace xu
