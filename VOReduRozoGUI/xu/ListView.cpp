/*
 * Implements a list view whose rows are element trees built from one row layout. SetItemCount
 * rebuilds every row, PlaceRows stacks the rows by the first row's height minus the scroll offset
 * and updates the vertical scroll bar, and Refresh has the draw callback fill each row. The
 * selection is a set of indices painted as bands. Scroll-bar messages and the mouse wheel go
 * through ScrollTo, which clamps the offset.
 */
#include "VOReduRozoGUI/xu/ListView.h"

#include <algorithm>

#include "VOReduRozoGUI/xu/Layout.h"

namespace xu {

namespace {
const Argb kSelectedRow = 0xFFE5F0FB;
// Pixels scrolled per wheel notch.
const int kWheelStep = 40;
}  // namespace

Ref<ListView> ListView::Create() { return Ref<ListView>(new ListView()); }

// Only the layout name is stored and the other two arguments are ignored; rows are built from it
// at the next SetItemCount.
void ListView::SetItemLayout(const std::wstring& layout_name, int, const std::wstring&) { item_layout_ = layout_name; }

Element* ListView::Row(int index) const {
  return index >= 0 && index < ItemCount() ? rows_[static_cast<size_t>(index)].get() : nullptr;
}

// Every row is treated as being as tall as the first; the minimum of 1 keeps the step positive
// when the row layout has zero height.
int ListView::RowHeight() const { return rows_.empty() ? 0 : std::max(1, static_cast<int>(rows_[0]->GetSize().cy)); }

// Rebuilds from scratch and drops the selection and scroll offset. At the first row that fails to
// build it stops, keeps the rows built so far and returns false.
bool ListView::SetItemCount(int count) {
  if (destroyed_ || count < 0) return false;
  for (const Ref<Element>& row : rows_) row->DestroyTree();
  rows_.clear();
  selected_.clear();
  scroll_ = 0;
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    Ref<Element> row;
    if (FAILED(RawCreateXUElementByXtml(item_layout_, &row, nullptr, L"")) || !row) {
      ok = false;
      break;
    }
    row->MarkChildOf(this);
    rows_.push_back(row);
  }
  PlaceRows();
  if (hwnd_) {
    // Without a handle yet, OnHandleCreated realizes the rows later.
    for (const Ref<Element>& row : rows_) row->Realize(hwnd_);
  }
  Refresh();
  return ok;
}

void ListView::PlaceRows() {
  const int height = RowHeight();
  for (size_t i = 0; i < rows_.size(); ++i) rows_[i]->SetPos(0, static_cast<int>(i) * height - scroll_);
  if (hwnd_) {
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // For example, 10 rows of 30 give a range of 0..299, with the view's height as the page.
    info.nMax = std::max(0, height * ItemCount() - 1);
    info.nPage = static_cast<UINT>(std::max(0, height_));
    info.nPos = scroll_;
    SetScrollInfo(hwnd_, SB_VERT, &info, TRUE);
  }
}

void ListView::ScrollTo(int offset) {
  // For example, 300 px of rows in a 120 px view allow offsets 0..180; a list shorter than the
  // view stays at 0.
  const int limit = std::max(0, RowHeight() * ItemCount() - height_);
  scroll_ = std::min(std::max(0, offset), limit);
  PlaceRows();
  Invalidate();
}

void ListView::Refresh() {
  if (!draw_) return;
  // The reference and the copy of rows_ keep this list and the rows being iterated alive if the
  // callback rebuilds the rows or releases the list.
  Ref<Element> keep(this);
  const std::vector<Ref<Element>> rows = rows_;
  for (size_t i = 0; i < rows.size(); ++i) {
    const int index = static_cast<int>(i);
    draw_(rows[i].get(), index, 0, kDrawItem | (IsSelected(index) ? kDrawSelected : 0));
  }
  Invalidate();
}

bool ListView::SelectItem(int index) {
  if (!Row(index)) return false;
  // Adds to the selection; earlier selections stay until ClearSelection, and a repeated index is
  // kept once.
  selected_.insert(index);
  Invalidate();
  for (const Ref<Element>& row : rows_) row->Invalidate();
  return true;
}

void ListView::ClearSelection() {
  selected_.clear();
  Invalidate();
  for (const Ref<Element>& row : rows_) row->Invalidate();
}

bool ListView::ClickItem(int index) {
  if (destroyed_ || !IsShown() || !IsEffectivelyEnabled() || !Row(index)) return false;
  Event event;
  event.id = kEventListItemClick;
  event.SetProperty(L"nItem", Value(index));
  Fire(event);
  return true;
}

// Maps the row pointer to its index; a row that is not in this list is ignored.
void ListView::OnRowClicked(Element* row) {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].get() == row) {
      ClickItem(static_cast<int>(i));
      return;
    }
  }
}

void ListView::PaintContent(HDC dc) {
  Element::PaintContent(dc);
  const int height = RowHeight();
  for (int index : selected_) {
    const RECT row = {0, index * height - scroll_, width_, (index + 1) * height - scroll_};
    FillRect(dc, &row, GetSolidBrush(kSelectedRow));
  }
}

void ListView::OnHandleCreated() {
  for (const Ref<Element>& row : rows_) row->Realize(hwnd_);
  PlaceRows();
}

void ListView::OnDestroy() {
  for (const Ref<Element>& row : rows_) row->DestroyTree();
  rows_.clear();
  selected_.clear();
}

LRESULT ListView::HandlePaneMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_VSCROLL: {
      int offset = scroll_;
      switch (LOWORD(wparam)) {
        case SB_LINEUP: offset -= RowHeight(); break;
        case SB_LINEDOWN: offset += RowHeight(); break;
        case SB_PAGEUP: offset -= height_; break;
        case SB_PAGEDOWN: offset += height_; break;
        case SB_THUMBTRACK:
        // The thumb position comes from the 16-bit HIWORD, and ScrollTo then clamps it.
        case SB_THUMBPOSITION: offset = HIWORD(wparam); break;
        default: break;
      }
      ScrollTo(offset);
      return 0;
    }
    case WM_MOUSEWHEEL:
      // One notch forward (delta 120) scrolls 40 px up; integer division turns a delta smaller
      // than one notch into no scroll.
      ScrollTo(scroll_ - GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA * kWheelStep);
      return 0;
    default:
      return Element::HandlePaneMessage(message, wparam, lparam);
  }
}

}  // namespace xu
