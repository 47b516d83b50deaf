/*
 * Combo box whose items live in items_ and are mirrored into the COMBOBOX control, so the
 * control's indices match those of items_. Changes from code set changing_from_code_ around the
 * messages they send, so OnCommand ignores the notifications those messages cause. Selections by
 * user and by code both pass through SetSelection, which fires the events. The control is
 * owner-drawn: OnMeasureItem and OnDrawItem paint pictures and a delete cross. The drop-down list
 * is subclassed when it opens, so ListProc can turn a click on the cross into UserDeleteItem.
 */
#include "VOReduRozoGUI/xu/Combo.h"

#include <windowsx.h>

#include <algorithm>

namespace xu {

namespace {
// Rows the drop-down list shows before it scrolls.
const int kVisibleRows = 6;
const wchar_t kDeleteMark[] = L"\u00D7";
}  // namespace

// --- ComboItem ---

Ref<ComboItem> ComboItem::Create() { return Ref<ComboItem>(new ComboItem()); }

// Drops any attached image object, so the name and the loaded picture come from the resource
// alone.
void ComboItem::SetImage(const std::wstring& name) {
  image_ = nullptr;
  image_name_ = name;
  picture_ = LoadImageResource(name);
}

void ComboItem::AttachImage(Element* image) {
  image_ = image;
  image_name_ = image ? image->GetImage() : std::wstring();
  picture_ = image ? image->ImageBitmap() : nullptr;
}

// --- Combo ---

Ref<Combo> Combo::Create() { return Ref<Combo>(new Combo()); }

int Combo::AddItem(ComboItem* item) {
  if (!item || destroyed_) return -1;
  items_.push_back(item);
  if (hwnd_) {
    // The flag brackets the message so the notifications it causes are not taken for user input.
    changing_from_code_ = true;
    SendMessageW(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item->GetText().c_str()));
    changing_from_code_ = false;
  }
  // The new item's index is its place at the end, e.g. 0 for the first item.
  return static_cast<int>(items_.size()) - 1;
}

ComboItem* Combo::GetItem(int index) const {
  return index >= 0 && index < ItemCount() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

bool Combo::RemoveItem(int index) {
  if (!GetItem(index)) return false;
  items_.erase(items_.begin() + index);
  if (hwnd_) {
    changing_from_code_ = true;
    SendMessageW(hwnd_, CB_DELETESTRING, static_cast<WPARAM>(index), 0);
    changing_from_code_ = false;
  }
  // Keeps selected_ on the same item: with items 0 to 3 and selection 2, removing item 0 moves it
  // to 1, removing item 2 clears it, and removing item 3 leaves it.
  if (selected_ == index) {
    selected_ = -1;
  } else if (selected_ > index) {
    --selected_;
  }
  return true;
}

void Combo::RemoveAll() {
  items_.clear();
  selected_ = -1;
  if (hwnd_) {
    changing_from_code_ = true;
    SendMessageW(hwnd_, CB_RESETCONTENT, 0, 0);
    changing_from_code_ = false;
  }
}

std::wstring Combo::SelectedText() const {
  ComboItem* item = GetItem(selected_);
  return item ? item->GetText() : std::wstring();
}

bool Combo::Select(int index) {
  // -1 is accepted and clears the selection.
  if (destroyed_ || index < -1 || index >= ItemCount()) return false;
  SetSelection(index);
  return true;
}

void Combo::SetSelection(int index) {
  // Selecting the current index again fires nothing.
  if (index == selected_) return;
  // The listeners fired below may drop the last reference to the box.
  Ref<Element> keep(this);
  selected_ = index;
  if (hwnd_) {
    changing_from_code_ = true;
    SendMessageW(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    changing_from_code_ = false;
  }
  // An editable box shows the chosen item's text in its edit part, so text_ follows the selection.
  if (editable_) text_ = SelectedText();
  Fire(kEventComboSelChanged);
  Fire(kEventComboChanged);
}

std::wstring Combo::GetText() const {
  if (!editable_) return SelectedText();
  if (!hwnd_) return text_;
  const int length = GetWindowTextLengthW(hwnd_);
  // Length plus one for the terminator; the text is cut to what was copied, so a failed copy gives
  // an empty text.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd_, &text[0], length + 1);
  text.resize(static_cast<size_t>(std::max(0, copied)));
  return text;
}

void Combo::SetText(const std::wstring& text) {
  if (destroyed_ || !editable_) return;
  text_ = text;
  if (hwnd_) {
    changing_from_code_ = true;
    SetWindowTextW(hwnd_, text.c_str());
    changing_from_code_ = false;
  }
}

void Combo::SetListTopIndex(int index) {
  if (hwnd_ && index >= 0 && index < ItemCount()) SendMessageW(hwnd_, CB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
}

bool Combo::UserSelect(int index) {
  if (destroyed_ || !IsShown() || !IsEffectivelyEnabled() || !GetItem(index)) return false;
  SetSelection(index);
  return true;
}

bool Combo::UserDeleteItem(int index) {
  ComboItem* item = GetItem(index);
  if (destroyed_ || !IsShown() || !IsEffectivelyEnabled() || !item || !item->IsDeletable()) return false;
  Ref<Element> keep(this);
  Ref<ComboItem> deleted(item);
  RemoveItem(index);
  Event event;
  event.id = kEventComboItemDeleted;
  event.SetProperty(L"pItem", Value(deleted.get()));
  Fire(event);
  return true;
}

bool Combo::UserOpen() {
  if (destroyed_ || !IsShown() || !IsEffectivelyEnabled()) return false;
  Fire(kEventComboDropDown);
  return true;
}

bool Combo::TypeText(const std::wstring& text) {
  if (destroyed_ || !editable_ || !IsShown() || !IsEffectivelyEnabled()) return false;
  COMBOBOXINFO info = {};
  info.cbSize = sizeof info;
  // With no handle or no edit child, the text is appended to text_ with one kEventComboChanged per
  // character, matching the per-key notifications of a live control.
  if (!hwnd_ || !GetComboBoxInfo(hwnd_, &info) || !info.hwndItem) {
    for (wchar_t c : text) {
      text_.push_back(c);
      Fire(kEventComboChanged);
    }
    return true;
  }
  const int end = GetWindowTextLengthW(info.hwndItem);
  // The caret goes to the end so the characters are appended.
  SendMessageW(info.hwndItem, EM_SETSEL, static_cast<WPARAM>(end), end);
  for (wchar_t c : text) SendMessageW(info.hwndItem, WM_CHAR, c, 1);
  return true;
}

HWND Combo::CreateHandle(HWND parent) {
  const DWORD style = WS_TABSTOP | WS_VSCROLL | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS |
                      (editable_ ? CBS_DROPDOWN | CBS_AUTOHSCROLL : CBS_DROPDOWNLIST);
  return CreateControl(parent, L"COMBOBOX", style);
}

void Combo::OnHandleCreated() {
  ApplyGeometry();
  changing_from_code_ = true;
  for (const Ref<ComboItem>& item : items_) {
    SendMessageW(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item->GetText().c_str()));
  }
  // Restores the selection kept while there was no handle; -1 leaves none.
  SendMessageW(hwnd_, CB_SETCURSEL, static_cast<WPARAM>(selected_), 0);
  // With no selection, the text kept in text_ goes back into the edit part.
  if (editable_ && selected_ < 0) SetWindowTextW(hwnd_, text_.c_str());
  changing_from_code_ = false;
}

void Combo::ApplyGeometry() {
  // A combo box's window height includes its dropped list.
  if (hwnd_) {
    // With the default item height 28 and kVisibleRows 6, the window is height_ + 168 pixels tall.
    SetWindowPos(hwnd_, nullptr, x_, y_, width_, height_ + kVisibleRows * item_height_, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

bool Combo::OnCommand(WORD code) {
  switch (code) {
    case CBN_SELCHANGE:
      // Reads the control's new index and passes it through SetSelection, which fires only when
      // the index really changed.
      if (!changing_from_code_) SetSelection(static_cast<int>(SendMessageW(hwnd_, CB_GETCURSEL, 0, 0)));
      return true;
    case CBN_EDITCHANGE:
      if (!changing_from_code_) {
        text_ = GetText();
        Fire(kEventComboChanged);
      }
      return true;
    case CBN_DROPDOWN:
      // SubclassList returns at once while list_ is set, so repeated drop-downs subclass only
      // once.
      SubclassList();
      Fire(kEventComboDropDown);
      return true;
    case CBN_SETFOCUS:
      ReportFocus(true);
      return true;
    case CBN_KILLFOCUS:
      ReportFocus(false);
      return true;
    default:
      return false;
  }
}

bool Combo::OnMeasureItem(MEASUREITEMSTRUCT* item) {
  // An itemID of -1 asks for the selection field's height: height_ minus 6, at least 10. For
  // example, height_ 30 gives 24. List rows use item_height_.
  item->itemHeight = item->itemID == static_cast<UINT>(-1) ? static_cast<UINT>(std::max(10, height_ - 6))
                                                           : static_cast<UINT>(item_height_);
  return true;
}

RECT Combo::DeleteMarkRect(const RECT& row) const {
  // The cross occupies a square at the row's right end, as wide as the row is tall.
  const int side = row.bottom - row.top;
  return {row.right - side, row.top, row.right, row.bottom};
}

bool Combo::OnDrawItem(DRAWITEMSTRUCT* draw) {
  HDC dc = draw->hDC;
  const bool in_field = (draw->itemState & ODS_COMBOBOXEDIT) != 0;
  // The field part is never drawn highlighted, only list rows are.
  const bool highlighted = (draw->itemState & ODS_SELECTED) && !in_field;
  FillRect(dc, &draw->rcItem, GetSolidBrush(highlighted ? 0xFFE5F0FB : 0xFFFFFFFF));
  ComboItem* item = GetItem(static_cast<int>(draw->itemID));
  if (!item) return true;
  RECT area = draw->rcItem;
  area.left += 4;
  if (Bitmap* picture = item->Picture()) {
    // The picture is a square inset 2 pixels top and bottom, and the text starts 6 pixels after
    // it.
    const int side = area.bottom - area.top - 4;
    const RECT box = {area.left, area.top + 2, area.left + side, area.top + 2 + side};
    picture->Draw(dc, box);
    area.left += side + 6;
  }
  // The cross appears only in list rows, and the text is cut off before it.
  if (item->IsDeletable() && !in_field) {
    const RECT mark = DeleteMarkRect(draw->rcItem);
    PaintTextIn(dc, mark, kDeleteMark, 0xFF999999, L"center");
    area.right = mark.left;
  }
  PaintTextIn(dc, area, item->GetText(), 0xFF333333);
  return true;
}

void Combo::SubclassList() {
  COMBOBOXINFO info = {};
  info.cbSize = sizeof info;
  // Nothing to do when already subclassed, when there is no handle, or when there is no list
  // window.
  if (list_ || !hwnd_ || !GetComboBoxInfo(hwnd_, &info) || !info.hwndList) return;
  list_ = info.hwndList;
  ::SetPropW(list_, L"LumoXuCombo", this);
  list_proc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListProc)));
}

LRESULT CALLBACK Combo::ListProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* combo = static_cast<Combo*>(::GetPropW(window, L"LumoXuCombo"));
  if (!combo) return DefWindowProcW(window, message, wparam, lparam);
  WNDPROC original = combo->list_proc_;
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) {
    const POINT point = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    // LB_ITEMFROMPOINT puts the index in the low word and a nonzero high word when the point lies
    // outside every item.
    const LRESULT hit = SendMessageW(window, LB_ITEMFROMPOINT, 0, MAKELPARAM(point.x, point.y));
    const int index = LOWORD(hit);
    RECT row;
    if (HIWORD(hit) == 0 && SendMessageW(window, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&row)) != LB_ERR) {
      ComboItem* item = combo->GetItem(index);
      const RECT mark = combo->DeleteMarkRect(row);
      // Both button-down and button-up on the cross are swallowed, so the list does not treat them
      // as a selection; the deletion happens on button-up.
      if (item && item->IsDeletable() && PtInRect(&mark, point)) {
        if (message == WM_LBUTTONUP) {
          Ref<Element> keep(combo);
          // The list is closed first, then the item is removed and kEventComboItemDeleted fires.
          SendMessageW(combo->hwnd_, CB_SHOWDROPDOWN, FALSE, 0);
          combo->UserDeleteItem(index);
        }
        return 0;
      }
    }
  }
  // On the list's final message the subclass undoes itself and clears list_, so a later drop-down
  // subclasses the new list window.
  if (message == WM_NCDESTROY) {
    ::RemovePropW(window, L"LumoXuCombo");
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    combo->list_ = nullptr;
  }
  return CallWindowProcW(original, window, message, wparam, lparam);
}

}  // namespace xu
