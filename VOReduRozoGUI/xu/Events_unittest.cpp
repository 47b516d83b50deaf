// The event rules the program's windows rely on, each against a real window of the gallery.
#include <gtest/gtest.h>

#include "VOReduRozoGUI/xu/CheckButton.h"
#include "VOReduRozoGUI/xu/Combo.h"
#include "VOReduRozoGUI/xu/Edit.h"
#include "VOReduRozoGUI/xu/ListView.h"
#include "VOReduRozoGUI/xu/Tab.h"
#include "VOReduRozoGUI/xu/XuTestFixture.h"

namespace xu {
namespace test {
namespace {

class EventRulesTest : public XuTest {
 protected:
  void SetUp() override {
    XuTest::SetUp();
    gallery_ = CreateGallery();
    // A failed assertion in SetUp ends the test; TearDown still checks gallery_ before closing it.
    ASSERT_TRUE(gallery_);
    gallery_->ShowWindowCommand(SW_SHOW);
  }
  void TearDown() override {
    if (gallery_) gallery_->Close();
    // Clearing the Ref releases the window before the fixture's own TearDown runs.
    gallery_ = nullptr;
    XuTest::TearDown();
  }
  Ref<Window> gallery_;
};

TEST_F(EventRulesTest, EditChangedIsRaisedForTheUsersEditsOnly) {
  Edit* edit = Get<Edit>(gallery_.get(), L"Edit");
  EventLog log;
  log.Listen(edit, kEventEditChanged);
  edit->SetText(L"set by code");
  // A text set from code raises no kEventEditChanged.
  EXPECT_EQ(0u, log.Count(kEventEditChanged));
  EXPECT_EQ(L"set by code", edit->GetText());
  // Typing goes through the system control (WM_CHAR -> EN_CHANGE): one event per character.
  ASSERT_TRUE(TypeText(edit, L"甲1"));
  // Two typed characters, one of them wide, give exactly two events.
  EXPECT_EQ(2u, log.Count(kEventEditChanged));
  EXPECT_EQ(L"set by code甲1", edit->GetText());
  edit->SetText(L"");
  // Clearing the text from code still raises nothing, so the count stays at 2.
  EXPECT_EQ(2u, log.Count(kEventEditChanged));
}

TEST_F(EventRulesTest, RadioGroupChangedOnlyWhenTheSelectionReallyChanges) {
  auto* group = Get<RadioGroup>(gallery_.get(), L"Group");
  auto* a = Get<Radio>(gallery_.get(), L"RadioA");
  auto* b = Get<Radio>(gallery_.get(), L"RadioB");
  EventLog group_log, a_log, b_log;
  group_log.Listen(group, kEventRadioGroupChanged);
  a_log.Listen(a, kEventCheckChanged);
  b_log.Listen(b, kEventCheckChanged);

  // No radio is selected at first, and Selected returns an empty name.
  EXPECT_EQ(L"", group->Selected());
  ASSERT_TRUE(group->Select(L"RadioA"));
  EXPECT_EQ(1u, group_log.ids.size());
  EXPECT_EQ(L"RadioA", group->Selected());
  // Selecting the already selected button, then clicking it, leaves the group count at 1.
  ASSERT_TRUE(group->Select(L"RadioA"));
  EXPECT_TRUE(Click(a)) << "clicking the checked button";
  EXPECT_EQ(1u, group_log.ids.size()) << "no change, no event";

  EXPECT_TRUE(Click(b));
  EXPECT_EQ(2u, group_log.ids.size());
  // A's check log has two entries: checked by Select, then unchecked when B was clicked.
  EXPECT_EQ(2u, a_log.ids.size()) << "A checked, then unchecked";
  EXPECT_EQ(1u, b_log.ids.size());
  EXPECT_EQ(BST_UNCHECKED, SendMessageW(a->OwnHandle(), BM_GETCHECK, 0, 0));
  EXPECT_EQ(BST_CHECKED, SendMessageW(b->OwnHandle(), BM_GETCHECK, 0, 0));
  // A name that is not in the group fails and raises no group event.
  EXPECT_FALSE(group->Select(L"NoSuchButton"));
  EXPECT_EQ(2u, group_log.ids.size());

  // A real click of the system control takes the same path.
  SendMessageW(a->OwnHandle(), BM_CLICK, 0, 0);
  EXPECT_EQ(L"RadioA", group->Selected());
  EXPECT_EQ(3u, group_log.ids.size());
}

TEST_F(EventRulesTest, TabSelectAlwaysRaisesTabChangedButARepeatedClickDoesNot) {
  auto* tabs = Get<TabCtrl>(gallery_.get(), L"Tabs");
  std::vector<std::wstring> selected;
  tabs->Subscribe(kEventTabChanged, [&](Event& event) {
    auto* tab = event.GetProperty(L"pTabButton").AsObjectOf<TabButton>();
    selected.push_back(tab ? tab->Name() : L"?");
  });
  ASSERT_TRUE(tabs->Select(L"TabOne"));
  ASSERT_TRUE(tabs->Select(L"TabOne"));
  // Select raises kTabChanged both times; the pTabButton property carries the tab button.
  EXPECT_EQ((std::vector<std::wstring>{L"TabOne", L"TabOne"}), selected) << "Select raises also for the selected tab";
  EXPECT_TRUE(gallery_->Find(L"PageOne")->IsVisible());
  EXPECT_FALSE(gallery_->Find(L"PageTwo")->IsVisible());

  EXPECT_TRUE(Click(gallery_->Find(L"TabOne")));
  // Clicking the tab that is already selected adds nothing, unlike Select.
  EXPECT_EQ(2u, selected.size()) << "the user's click on the selected tab changes nothing";
  EXPECT_TRUE(Click(gallery_->Find(L"TabTwo")));
  EXPECT_EQ(L"TabTwo", selected.back());
  EXPECT_TRUE(gallery_->Find(L"PageTwo")->IsVisible());
  EXPECT_FALSE(gallery_->Find(L"PageOne")->IsVisible());
  // A page element is not one of this control's tab buttons, so Select refuses it.
  EXPECT_FALSE(tabs->Select(gallery_->Find(L"PageOne"))) << "not a tab button of this control";
  // An unknown tab name also fails, and the count stays at 3.
  EXPECT_FALSE(tabs->Select(L"Tab_Proxy"));
  EXPECT_EQ(3u, selected.size());
}

TEST_F(EventRulesTest, CheckStateFromCodeRaisesOnlyOnAChange) {
  auto* check = Get<CheckButton>(gallery_.get(), L"Check");
  EventLog log;
  log.Listen(check, kEventCheckChanged);
  // The check starts unchecked, so setting false is no change and raises nothing.
  check->SetChecked(false);
  EXPECT_EQ(0u, log.ids.size());
  check->SetChecked(true);
  // The repeated true is no change; only the first SetChecked(true) counted.
  check->SetChecked(true);
  EXPECT_EQ(1u, log.ids.size());
  EXPECT_EQ(BST_CHECKED, SendMessageW(check->OwnHandle(), BM_GETCHECK, 0, 0));
  // A click toggles the check back to unchecked and raises the second event.
  EXPECT_TRUE(Click(check));
  EXPECT_FALSE(check->IsChecked());
  EXPECT_EQ(2u, log.ids.size());
}

TEST_F(EventRulesTest, FindNeverReturnsListViewRows) {
  auto* list = Get<ListView>(gallery_.get(), L"List");
  ASSERT_TRUE(list->SetItemCount(2));
  ASSERT_TRUE(list->Row(0));
  // A row's elements are found through the row itself.
  EXPECT_TRUE(list->Row(0)->Find(L"Face"));
  // The gallery and the list searches skip row contents, so the same names come back null.
  EXPECT_EQ(nullptr, gallery_->Find(L"Face"));
  EXPECT_EQ(nullptr, gallery_->Find(L"Name"));
  EXPECT_EQ(nullptr, list->Find(L"Face"));
}

TEST_F(EventRulesTest, ComboItemsStayUntilRemoveAll) {
  auto* combo = Get<Combo>(gallery_.get(), L"Combo");
  for (const wchar_t* text : {L"不使用代理", L"HTTP 代理"}) {
    Ref<ComboItem> item = ComboItem::Create();
    item->SetText(text);
    combo->AddItem(item.get());
  }
  // Filling again (as a page does on every attach) appends: nothing is dropped by itself.
  Ref<ComboItem> again = ComboItem::Create();
  again->SetText(L"不使用代理");
  // An item with text equal to an existing one is appended as a third entry, not merged.
  combo->AddItem(again.get());
  EXPECT_EQ(3, combo->ItemCount());
  // The system combo holds the same three entries as the element.
  EXPECT_EQ(3, SendMessageW(combo->OwnHandle(), CB_GETCOUNT, 0, 0));
  combo->RemoveAll();
  EXPECT_EQ(0, combo->ItemCount());
  EXPECT_EQ(0, SendMessageW(combo->OwnHandle(), CB_GETCOUNT, 0, 0));
  // After RemoveAll nothing is selected, shown as index -1.
  EXPECT_EQ(-1, combo->GetSelectedIndex());
}

TEST_F(EventRulesTest, ComboSelectionEventsFollowRealChangesFromCodeAndUser) {
  auto* combo = Get<Combo>(gallery_.get(), L"Combo");
  for (const wchar_t* text : {L"甲", L"乙", L"丙"}) {
    Ref<ComboItem> item = ComboItem::Create();
    item->SetText(text);
    item->SetDeletable(true);
    combo->AddItem(item.get());
  }
  EventLog log;
  for (uint32_t id : {kEventComboSelChanged, kEventComboChanged, kEventComboDropDown}) log.Listen(combo, id);
  std::wstring deleted;
  combo->Subscribe(kEventComboItemDeleted, [&](Event& event) {
    auto* item = event.GetProperty(L"pItem").AsObjectOf<ComboItem>();
    deleted = item ? item->GetText() : L"?";
  });

  ASSERT_TRUE(combo->Select(1));
  // A selection from code raises SelChanged first, then Changed.
  EXPECT_EQ((std::vector<uint32_t>{kEventComboSelChanged, kEventComboChanged}), log.ids);
  // Selecting the already selected index raises nothing, so the count stays at 2.
  combo->Select(1);
  EXPECT_EQ(2u, log.ids.size());
  EXPECT_EQ(L"乙", combo->GetText());

  // The system control's own notification after a selection in its list.
  SendMessageW(combo->OwnHandle(), CB_SETCURSEL, 2, 0);
  // This imitates the system's CBN_SELCHANGE notification to the parent, which the toolkit turns
  // into the same two events (4 in total).
  SendMessageW(GetParent(combo->OwnHandle()), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo->OwnHandle()), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo->OwnHandle()));
  EXPECT_EQ(2, combo->GetSelectedIndex());
  EXPECT_EQ(4u, log.ids.size());

  EXPECT_TRUE(TypeText(combo, L"丁"));
  // Typing one character in the edit part raises only kEventComboChanged.
  EXPECT_EQ(5u, log.ids.size());
  EXPECT_EQ(kEventComboChanged, log.ids.back()) << "typing in the edit part";
  EXPECT_TRUE(OpenCombo(combo));
  EXPECT_EQ(kEventComboDropDown, log.ids.back());

  EXPECT_TRUE(DeleteComboItem(combo, 0));
  EXPECT_EQ(L"甲", deleted);
  EXPECT_EQ(2, combo->ItemCount());
  // Deleting item 0 shifts the selected third item from index 2 to index 1.
  EXPECT_EQ(1, combo->GetSelectedIndex()) << "the selection follows its item";
  combo->GetItem(0)->SetDeletable(false);
  // Deletion fails for an item that is not deletable.
  EXPECT_FALSE(DeleteComboItem(combo, 0)) << "only deletable items";
}

}  // namespace
}  // namespace test
}  // namespace xu
