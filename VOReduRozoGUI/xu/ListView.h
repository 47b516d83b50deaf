#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "VOReduRozoGUI/xu/Element.h"

namespace xu {

// A list of rows, each a copy of one item layout ("platformxtml:VOReduRozoGUIMain.xml|AccountItem")
// stacked from the top; rows scroll when they do not fit. The rows are not children of the tree:
// Find never returns them. The draw listener fills a row's elements when rows are made and on
// Refresh. A click on a row raises kEventListItemClick with the row's index as "nItem"; the list
// does not select by itself (its owner decides).
class ListView : public Element {
 public:
  // Flags of a draw request: the row's item itself (sub-item 0), and whether it is selected.
  static const uint32_t kDrawItem = 0x100;
  static const uint32_t kDrawSelected = 0x1;
  using DrawListener = std::function<HRESULT(Element* row, int index, int sub_item, uint32_t flags)>;

  static Ref<ListView> Create();

  // The layout of a row. `index` and `text` are kept for the layout's owner (the program passes
  // -1 and an empty text).
  void SetItemLayout(const std::wstring& layout_name, int index = -1, const std::wstring& text = L"");
  const std::wstring& ItemLayout() const { return item_layout_; }
  // A display value of the list, kept as given (the program passes 0x5000).
  void SetStyleValue(uint32_t value) { style_value_ = value; }
  uint32_t StyleValue() const { return style_value_; }
  void SetDrawListener(DrawListener listener) { draw_ = std::move(listener); }

  // Makes `count` rows from the item layout (dropping the old ones and the selection); false
  // when a row cannot be made.
  bool SetItemCount(int count);
  int ItemCount() const { return static_cast<int>(rows_.size()); }
  Element* Row(int index) const;
  // Asks the draw listener to fill every row again.
  void Refresh();

  bool SelectItem(int index);
  void ClearSelection();
  bool IsSelected(int index) const { return selected_.count(index) > 0; }
  int SelectedIndex() const { return selected_.empty() ? -1 : *selected_.begin(); }

  // The user's click on row `index`.
  bool ClickItem(int index);

 protected:
  ListView() : Element(Kind::kListView) {}
  void PaintContent(HDC dc) override;
  void OnHandleCreated() override;
  void OnDestroy() override;
  LRESULT HandlePaneMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
  DWORD ExtraStyle() const override { return WS_VSCROLL; }

 private:
  friend class Element;
  void OnRowClicked(Element* row);
  void PlaceRows();
  void ScrollTo(int offset);
  int RowHeight() const;

  friend class LayoutBuilder;
  std::wstring item_layout_;
  uint32_t style_value_ = 0;
  DrawListener draw_;
  std::vector<Ref<Element>> rows_;
  std::set<int> selected_;
  int scroll_ = 0;
};

}  // namespace xu
