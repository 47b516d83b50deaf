#pragma once

#include <string>
#include <vector>

#include "VOReduRozoGUI/xu/Element.h"

namespace xu {

class TabCtrl;

// A tab of a tab control: a painted toggle that names the page it shows ("page", an element of
// the control's container). The selected tab is drawn bold with a bar under its text; it is the
// strip's one stop of the Tab key, and there the arrow keys move to the tab beside it.
class TabButton : public Element {
 public:
  static Ref<TabButton> Create();

  void SetPageName(const std::wstring& page) { page_ = page; }
  const std::wstring& PageName() const { return page_; }
  bool IsSelected() const { return selected_; }
  // The nearest tab control above the tab, or null.
  TabCtrl* Control() const;
  // The user's click selects the tab unless it is selected already.
  bool Click() override;

 protected:
  TabButton() : Element(Kind::kTabButton) {}
  void PaintContent(HDC dc) override;
  DWORD ExtraStyle() const override { return selected_ ? WS_TABSTOP : 0; }
  LRESULT HandlePaneMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  friend class TabCtrl;
  friend class LayoutBuilder;
  std::wstring page_;
  bool selected_ = false;
};

// A row of tab buttons and the container whose pages they show. Select always raises
// kEventTabChanged with the tab as "pTabButton", also when that tab was selected already.
class TabCtrl : public Element {
 public:
  static Ref<TabCtrl> Create();

  void SetContainer(Element* container) { container_ = container; }
  Element* Container() const { return container_.get(); }
  // Selects a tab button of this control: marks it, shows its page in the container and hides
  // the other tabs' pages, then raises kEventTabChanged. False for anything else.
  bool Select(Element* tab_button);
  bool Select(const std::wstring& tab_button_name);
  TabButton* SelectedTab() const;
  std::vector<TabButton*> TabButtons() const;
  // Selects the shown, enabled tab `step` places after the selected one (before it for a
  // negative step), going round at the ends; false when there is no other to go to.
  bool SelectNext(int step);

 protected:
  TabCtrl() : Element(Kind::kTabCtrl) {}
  void OnDestroy() override { container_ = nullptr; }

 private:
  Ref<Element> container_;
};

}  // namespace xu
