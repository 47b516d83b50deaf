// The element kinds with behaviour of their own: popup menus, list views, bubble tips,
// animations, progress bars.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include "VOReduRozoGUI/xu/Animation.h"
#include "VOReduRozoGUI/xu/BubbleTip.h"
#include "VOReduRozoGUI/xu/ListView.h"
#include "VOReduRozoGUI/xu/PopupMenu.h"
#include "VOReduRozoGUI/xu/Progress.h"
#include "VOReduRozoGUI/xu/Toolkit.h"
#include "VOReduRozoGUI/xu/CheckButton.h"
#include "VOReduRozoGUI/xu/Combo.h"
#include "VOReduRozoGUI/xu/XuTestFixture.h"

namespace xu {
namespace test {
namespace {

using KindsTest = XuTest;

// The classes the program creates by identifier, each asked for its own identifier.
TEST_F(KindsTest, ObjectsByClassIdentifier) {
  // A class identifier that nothing registers, used for the failure case.
  const GUID kUnknownClass = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  struct Case {
    const GUID* class_id;
    const GUID* interface_id;
    HRESULT result;
    // Checks that a created object is of the expected kind; it is null for the cases that must
    // fail.
    bool (*is_right_kind)(tessel::RefObject*);
  } cases[] = {
      {&CLSID_XUImage, &CLSID_XUImage, S_OK,
       [](tessel::RefObject* o) { return dynamic_cast<Element*>(o) && static_cast<Element*>(o)->kind() == Kind::kImage; }},
      {&CLSID_XURadio, &CLSID_XURadio, S_OK, [](tessel::RefObject* o) { return dynamic_cast<Radio*>(o) != nullptr; }},
      {&CLSID_XUAnimation, &IID_IUnknown, S_OK, [](tessel::RefObject* o) { return dynamic_cast<Animation*>(o) != nullptr; }},
      {&CLSID_XUComboItem, &CLSID_XUComboItem, S_OK,
       [](tessel::RefObject* o) { return dynamic_cast<ComboItem*>(o) != nullptr; }},
      {&CLSID_XUItemImage, &CLSID_XUItemImage, S_OK,
       [](tessel::RefObject* o) { return dynamic_cast<Element*>(o) && static_cast<Element*>(o)->kind() == Kind::kImage; }},
      {&CLSID_XURadio, &CLSID_XUImage, E_NOINTERFACE, nullptr},
      {&CLSID_XUItemImage, &CLSID_XUImage, E_NOINTERFACE, nullptr},
      {&kUnknownClass, &kUnknownClass, REGDB_E_CLASSNOTREG, nullptr},
  };
  for (const Case& c : cases) {
    Ref<tessel::RefObject> object;
    EXPECT_EQ(c.result, CreateObject(*c.class_id, *c.interface_id, &object));
    // An object is returned exactly in the success cases.
    EXPECT_EQ(c.is_right_kind != nullptr, object.get() != nullptr);
    if (c.is_right_kind && object) {
      EXPECT_TRUE(c.is_right_kind(object.get()));
    }
  }
}

TEST_F(KindsTest, APopupMenuReportsTheClickedItemThenEnds) {
  Ref<PopupMenu> menu = PopupMenu::Create();
  menu->SetStyle(L"GalleryBox");
  menu->SetWidth(165);
  Ref<MenuItem> title = MenuItem::Create();
  title->SetName(L"Title");
  menu->AppendChild(title.get());
  Ref<Element> head;
  // The head row is built from the Row layout of the gallery file.
  ASSERT_EQ(S_OK, RawCreateXUElementByXtml(L"gallery:Gallery.xml|Row", &head, nullptr, L""));
  ASSERT_TRUE(title->SetContent(head.get()));
  menu->AddItem(L"Open", L"打开同步文件夹", L"", 24);
  menu->AddSeparator(L"GalleryBox");
  Ref<MenuItem> exit = menu->AddItem(L"Exit", L"退出", L"gallery:face.png", 24);
  // The width set with SetWidth is kept as the menu's width.
  EXPECT_EQ(165, menu->GetSize().cx);
  // The terms follow the rows from top to bottom, and each 24 is the height given to AddItem. The
  // sum is 89.
  EXPECT_EQ(1 + 30 + 24 + 9 + 24 + 1, menu->GetSize().cy);
  EXPECT_TRUE(head->OwnHandle()) << "the head is shown inside the menu's window";

  std::vector<std::wstring> clicked;
  int ends = 0;
  menu->Subscribe(kEventButtonClick, [&](Event& event) { clicked.push_back(event.source->Name()); });
  menu->Subscribe(kEventEnd, [&](Event&) { ++ends; });
  // Items take clicks only while their menu is open.
  EXPECT_FALSE(Click(exit.get())) << "a menu that is not open takes no clicks";
  ASSERT_TRUE(menu->Open(100, 100));
  EXPECT_TRUE(IsWindowVisible(menu->OwnHandle()));
  EXPECT_FALSE(Click(title.get())) << "the head row is not an item to choose";
  EXPECT_TRUE(Click(exit.get()));
  // The click event's source is the item, so its name identifies the choice.
  EXPECT_EQ((std::vector<std::wstring>{L"Exit"}), clicked);
  EXPECT_EQ(1, ends);
  // Choosing an item ends the menu with one kEventEnd and destroys it, the head row included.
  EXPECT_TRUE(menu->IsDestroyed());
  EXPECT_TRUE(head->IsDestroyed());
}

TEST_F(KindsTest, APopupMenuClosesOnEscapeAndWhenItLosesTheActivation) {
  for (const bool by_escape : {true, false}) {
    Ref<PopupMenu> menu = PopupMenu::Create();
    menu->AddItem(L"Open", L"打开", L"", 24);
    int ends = 0;
    menu->Subscribe(kEventEnd, [&](Event&) { ++ends; });
    ASSERT_TRUE(menu->Open(10, 10));
    if (by_escape) {
      MSG key = {menu->OwnHandle(), WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
      // PreTranslateMessage reports the Escape key as consumed.
      EXPECT_TRUE(PreTranslateMessage(&key));
    } else {
      SendMessageW(menu->OwnHandle(), WM_ACTIVATE, WA_INACTIVE, 0);
      // The loss of activation ends the menu only later, so messages are pumped until kEventEnd
      // arrives or the limit passes.
      EXPECT_TRUE(PumpUntil([&] { return ends > 0; }, 5000));
    }
    EXPECT_EQ(1, ends);
    EXPECT_TRUE(menu->IsDestroyed());
  }
}

TEST_F(KindsTest, TheArrowKeysAndEnterChooseAMenuItem) {
  Ref<PopupMenu> menu = PopupMenu::Create();
  menu->AddItem(L"Open", L"打开", L"", 24);
  menu->AddSeparator(L"");
  menu->AddItem(L"Exit", L"退出", L"", 24);
  std::wstring chosen;
  menu->Subscribe(kEventButtonClick, [&](Event& event) { chosen = event.source->Name(); });
  ASSERT_TRUE(menu->Open(10, 10));
  MSG down = {menu->OwnHandle(), WM_KEYDOWN, VK_DOWN, 0, 0, {0, 0}};
  PreTranslateMessage(&down);
  // With no item hot, the first Down arrow makes the first item hot.
  EXPECT_EQ(L"Open", menu->HotItem()->Name());
  PreTranslateMessage(&down);
  EXPECT_EQ(L"Exit", menu->HotItem()->Name()) << "separators are skipped";
  MSG enter = {menu->OwnHandle(), WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
  // Enter chooses the hot item and raises kEventButtonClick with it as the source.
  PreTranslateMessage(&enter);
  EXPECT_EQ(L"Exit", chosen);
}

TEST_F(KindsTest, AListViewMakesRowsFromItsLayoutAndReportsClickedRows) {
  Ref<Window> gallery = CreateGallery();
  gallery->ShowWindowCommand(SW_SHOW);
  auto* list = Get<ListView>(gallery.get(), L"List");
  std::vector<std::pair<int, uint32_t>> draws;
  list->SetDrawListener([&](Element* row, int index, int sub_item, uint32_t flags) -> HRESULT {
    EXPECT_EQ(0, sub_item);
    draws.emplace_back(index, flags);
    row->Find(L"Name")->SetText(index == 0 ? L"张三(10001)" : L"李四(10002)");
    row->Find(L"Face")->SetImage(L"gallery:face.png");
    return S_OK;
  });
  ASSERT_TRUE(list->SetItemCount(4));
  // SetItemCount draws each new row once, in index order, with only kDrawItem.
  EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{0, ListView::kDrawItem}, {1, ListView::kDrawItem},
                                                    {2, ListView::kDrawItem}, {3, ListView::kDrawItem}}),
            draws);
  // Rows are stacked, and the second row starts at y 30, the height of one row.
  EXPECT_EQ(30, list->Row(1)->GetPos().y);
  EXPECT_TRUE(list->Row(3)->OwnHandle());

  std::vector<int64_t> clicked;
  list->Subscribe(kEventListItemClick, [&](Event& event) { clicked.push_back(event.GetProperty(L"nItem").AsNumber(-1)); });
  // The click reaches the row and is reported with nItem 2.
  EXPECT_TRUE(Click(list->Row(2)->Find(L"Name"))) << "a click on a row's text is a click on the row";
  EXPECT_TRUE(Select(list, 1));
  EXPECT_EQ((std::vector<int64_t>{2, 1}), clicked);
  // Clicking reports rows but selects nothing.
  EXPECT_EQ(-1, list->SelectedIndex()) << "the list's owner selects";
  list->SelectItem(1);
  draws.clear();
  list->Refresh();
  // After SelectItem(1), a refresh draws row 1 with kDrawSelected added.
  EXPECT_EQ(ListView::kDrawItem | ListView::kDrawSelected, draws[1].second);
  list->ClearSelection();
  EXPECT_EQ(-1, list->SelectedIndex());

  Ref<Element> old_row(list->Row(0));
  ASSERT_TRUE(list->SetItemCount(1));
  // Changing the count destroys the old rows and makes new ones, so only index 0 exists
  // afterwards.
  EXPECT_TRUE(old_row->IsDestroyed()) << "rows are made anew";
  EXPECT_EQ(nullptr, list->Row(1));
  gallery->Close();
}

TEST_F(KindsTest, ABubbleTipShowsAtItsPointAndAWindowShowsOneAtATime) {
  Ref<Window> gallery = CreateGallery();
  gallery->ShowWindowCommand(SW_SHOW);
  Ref<BubbleTip> first = BubbleTip::Create();
  ASSERT_TRUE(first->Attach(gallery->Find(L"Edit"), L"GalleryBox", L"请输入账号"));
  first->SetPosition(200, 150);
  first->Show(SW_SHOW);
  EXPECT_TRUE(first->IsShowing());
  // ShownFor returns the tip currently shown for a window.
  EXPECT_EQ(first.get(), BubbleTip::ShownFor(gallery->OwnHandle()));

  Ref<BubbleTip> second = BubbleTip::Create();
  ASSERT_TRUE(second->Attach(gallery->Find(L"Password"), L"GalleryBox", L"大写锁定已打开"));
  second->Show(SW_SHOW);
  // Showing a second tip in the same window hides the first, so a window has at most one shown
  // tip.
  EXPECT_FALSE(first->IsShowing()) << "the new tip replaces the old";
  EXPECT_EQ(second.get(), BubbleTip::ShownFor(gallery->OwnHandle()));
  HWND tip = second->Handle();
  HWND window = gallery->OwnHandle();

  gallery->Close();
  // Closing the window hides the tip and destroys its window, and the window no longer maps to any
  // tip.
  EXPECT_FALSE(second->IsShowing()) << "a tip goes with its window";
  EXPECT_FALSE(IsWindow(tip));
  EXPECT_EQ(nullptr, BubbleTip::ShownFor(window));

  Ref<Element> loose = CreateElement(Kind::kStatic);
  // A loose element has no window, so Attach fails.
  EXPECT_FALSE(Ref<BubbleTip>(BubbleTip::Create())->Attach(loose.get(), L"", L"x")) << "no window to show it in";
}

TEST_F(KindsTest, AMoveAnimationEndsAtItsTarget) {
  Ref<Window> gallery = CreateGallery();
  Element* panel = gallery->Find(L"Texts");
  Ref<Animation> animation = Animation::Create();
  // Configure takes the start point and the end point.
  animation->Configure({300, 48}, {16, 48});
  EXPECT_FALSE(animation->Apply(panel)) << "only kind 6 moves";
  animation->SetKind(Animation::kKindMove);
  // With the move kind set, Apply puts the panel at the target x of 16.
  ASSERT_TRUE(animation->Apply(panel));
  EXPECT_EQ(16, panel->GetPos().x) << "tests run with a duration of 0";

  // The third argument gives a duration of 60, so this move keeps running after Apply returns.
  animation->Configure({16, 48}, {-200, 48}, 60);
  ASSERT_TRUE(animation->Apply(panel));
  animation = nullptr;  // the running move does not need the animation object
  EXPECT_EQ(1u, Animation::RunningCount());
  // Pumping messages lets the move advance until no animation runs.
  EXPECT_TRUE(PumpUntil([] { return Animation::RunningCount() == 0; }, 5000));
  // The move still reaches its target after the Animation object was released.
  EXPECT_EQ(-200, panel->GetPos().x);
  gallery->Close();
}

TEST_F(KindsTest, AProgressBarKeepsItsValueInsideItsRange) {
  Ref<Window> gallery = CreateGallery();
  auto* progress = Get<Progress>(gallery.get(), L"Progress");
  progress->SetRange(0, 100);
  progress->SetValue(150);
  // A value above the range is clamped to the maximum 100.
  EXPECT_EQ(100, progress->GetValue());
  progress->SetValue(3);
  // The system progress control holds the same value.
  EXPECT_EQ(3, SendMessageW(progress->OwnHandle(), PBM_GETPOS, 0, 0));
  progress->SetRange(10, 20);
  // Narrowing the range to 10..20 clamps the current value 3 up to 10.
  EXPECT_EQ(10, progress->GetValue());
  gallery->Close();
}

}  // namespace
}  // namespace test
}  // namespace xu
