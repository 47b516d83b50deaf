/*
 * Tab buttons and their tab control. The control finds its buttons by walking its subtree,
 * skipping nested tab controls. Selecting marks only the chosen button, gives only it a tab stop,
 * and shows only its page. A click, the arrow keys on a focused button, and selection by name all
 * end in TabCtrl::Select, which fires kEventTabChanged carrying the chosen button.
 */
#include "VOReduRozoGUI/xu/Tab.h"

#include <algorithm>

namespace xu {

namespace {

void CollectTabs(const Element* element, std::vector<TabButton*>* out) {
  for (const Ref<Element>& child : element->Children()) {
    // A nested tab control owns its own buttons, so neither it nor its subtree is searched.
    if (child->kind() == Kind::kTabCtrl) continue;
    if (child->kind() == Kind::kTabButton) out->push_back(static_cast<TabButton*>(child.get()));
    CollectTabs(child.get(), out);
  }
}

const Argb kSelectedBar = 0xFF2D7BD6;

}  // namespace

// --- TabButton ---

Ref<TabButton> TabButton::Create() { return Ref<TabButton>(new TabButton()); }

TabCtrl* TabButton::Control() const {
  // The nearest tab control among the ancestors, or null.
  for (Element* element = parent_; element; element = element->Parent()) {
    if (element->kind() == Kind::kTabCtrl) return static_cast<TabCtrl*>(element);
  }
  return nullptr;
}

bool TabButton::Click() {
  if (destroyed_ || !IsShown() || !IsEffectivelyEnabled()) return false;
  TabCtrl* control = Control();
  // Clicking the selected tab changes nothing but still counts as taken.
  if (control && !selected_) control->Select(this);
  return true;
}

void TabButton::PaintContent(HDC dc) {
  const RECT area = {0, 0, width_, height_};
  Argb background = 0;
  // The background is filled only when it parses and its alpha is not zero.
  if (ParseColor(LookValue(L"bg"), &background) && (background >> 24) != 0) FillRect(dc, &area, GetSolidBrush(background));
  if (image_) image_->Draw(dc, area);
  const std::wstring saved_weight = LookValue(L"font-weight");
  if (selected_) {
    // Drawn bold without changing the element's own look keys.
    look_[L"font-weight"] = L"700";
    PaintTextIn(dc, area, text_, 0xFF333333, L"center");
    if (saved_weight.empty()) {
      look_.erase(L"font-weight");
    } else {
      look_[L"font-weight"] = saved_weight;
    }
    // A 3-pixel bar along the bottom, inset 8 pixels from each side, marks the selected tab.
    const RECT bar = {area.left + 8, area.bottom - 3, area.right - 8, area.bottom};
    FillRect(dc, &bar, GetSolidBrush(kSelectedBar));
  } else {
    PaintTextIn(dc, area, text_, 0xFF666666, L"center");
  }
}

LRESULT TabButton::HandlePaneMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  // Asking for arrow keys keeps them from dialog navigation, so they reach the handler below.
  if (message == WM_GETDLGCODE) return DLGC_WANTARROWS;
  if (message == WM_KEYDOWN && (wparam == VK_LEFT || wparam == VK_RIGHT)) {
    TabCtrl* control = Control();
    if (control && control->SelectNext(wparam == VK_RIGHT ? 1 : -1)) {
      // Focus follows the new selection.
      if (TabButton* selected = control->SelectedTab(); selected && selected->hwnd_) SetFocus(selected->hwnd_);
    }
    return 0;
  }
  return Element::HandlePaneMessage(message, wparam, lparam);
}

// --- TabCtrl ---

Ref<TabCtrl> TabCtrl::Create() { return Ref<TabCtrl>(new TabCtrl()); }

std::vector<TabButton*> TabCtrl::TabButtons() const {
  std::vector<TabButton*> tabs;
  CollectTabs(this, &tabs);
  return tabs;
}

TabButton* TabCtrl::SelectedTab() const {
  for (TabButton* tab : TabButtons()) {
    if (tab->selected_) return tab;
  }
  return nullptr;
}

bool TabCtrl::Select(Element* tab_button) {
  if (destroyed_ || !tab_button) return false;
  const std::vector<TabButton*> tabs = TabButtons();
  // Only this control's own buttons can be selected.
  if (std::find(tabs.begin(), tabs.end(), tab_button) == tabs.end()) return false;
  // Listeners of the event may drop the control or the button, so both are held until Select
  // returns.
  Ref<Element> keep(this);
  Ref<Element> chosen(tab_button);
  for (TabButton* tab : tabs) {
    tab->selected_ = tab == tab_button;
    if (tab->hwnd_) {
      const LONG_PTR style = GetWindowLongPtrW(tab->hwnd_, GWL_STYLE);
      // Only the selected tab keeps WS_TABSTOP, so the Tab key reaches only that button in the
      // group.
      SetWindowLongPtrW(tab->hwnd_, GWL_STYLE, tab->selected_ ? style | WS_TABSTOP : style & ~static_cast<LONG_PTR>(WS_TABSTOP));
    }
    tab->Invalidate();
    // The page is looked up by name in container_; a missing page or container is skipped.
    Element* page = container_ && !tab->page_.empty() ? container_->Find(tab->page_) : nullptr;
    if (page) page->Show(tab->selected_);
  }
  Event event;
  event.id = kEventTabChanged;
  event.SetProperty(L"pTabButton", Value(tab_button));
  Fire(event);
  return true;
}

bool TabCtrl::SelectNext(int step) {
  std::vector<TabButton*> tabs;
  for (TabButton* tab : TabButtons()) {
    // The candidates are the shown and enabled tabs, plus the selected one even when it is hidden
    // or disabled.
    if (tab->selected_ || (tab->IsShown() && tab->IsEffectivelyEnabled())) tabs.push_back(tab);
  }
  if (tabs.size() < 2 || step == 0) return false;
  const int count = static_cast<int>(tabs.size());
  const auto selected = std::find_if(tabs.begin(), tabs.end(), [](TabButton* tab) { return tab->selected_; });
  // Worked example with 3 tabs: from index 0, step -1 gives ((0-1)%3+3)%3 = 2. With no selection,
  // +1 lands on the first tab and -1 on the last.
  const int from = selected == tabs.end() ? (step > 0 ? -1 : 0) : static_cast<int>(selected - tabs.begin());
  const int to = ((from + step) % count + count) % count;
  return Select(tabs[static_cast<size_t>(to)]);
}

bool TabCtrl::Select(const std::wstring& tab_button_name) {
  for (TabButton* tab : TabButtons()) {
    // The first button with that name is selected.
    if (tab->Name() == tab_button_name) return Select(tab);
  }
  return false;
}

}  // namespace xu
