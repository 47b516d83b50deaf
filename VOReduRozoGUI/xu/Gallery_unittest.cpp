// The gallery window, one element of every kind, driven the way a user drives it; and its
// picture, to look at what the toolkit draws (Chinese text included), and a menu's.
#include <gtest/gtest.h>

#include "VOReduRozoGUI/xu/CheckButton.h"
#include "VOReduRozoGUI/xu/Combo.h"
#include "VOReduRozoGUI/xu/ListView.h"
#include "VOReduRozoGUI/xu/PopupMenu.h"
#include "VOReduRozoGUI/xu/Tab.h"
#include "VOReduRozoGUI/xu/XuTestFixture.h"

namespace xu {
namespace test {
namespace {

using GalleryTest = XuTest;

TEST_F(GalleryTest, EachKindAnswersTheUsersInputWithItsEvents) {
  Ref<Window> gallery = CreateGallery();
  auto* combo = Get<Combo>(gallery.get(), L"Combo");
  for (const wchar_t* text : {L"10001", L"10002"}) {
    Ref<ComboItem> item = ComboItem::Create();
    item->SetText(text);
    // Both items are deletable so the Combo delete case below can remove item 0.
    item->SetImage(L"gallery:face.png");
    item->SetDeletable(true);
    combo->AddItem(item.get());
  }
  ASSERT_TRUE(Get<ListView>(gallery.get(), L"List")->SetItemCount(2));

  const struct {
    const wchar_t* element;
    std::function<bool(Element*)> act;
    std::vector<uint32_t> events;  // listened on the element itself
  } cases[] = {
      {L"Static", [](Element* e) { return Click(e); }, {kEventClick}},
      {L"Link", [](Element* e) { return Click(e); }, {kEventClick}},
      {L"Image", [](Element* e) { return Click(e); }, {kEventClick}},
      {L"Texts", [](Element* e) { return Click(e); }, {kEventClick}},
      {L"OK", [](Element* e) { return Click(e); }, {kEventButtonClick}},
      {L"Flat", [](Element* e) { return Click(e); }, {kEventButtonClick}},
      {L"Edit", [](Element* e) { return TypeText(e, L"同步"); }, {kEventEditChanged, kEventEditChanged}},
      {L"Password", [](Element* e) { return TypeText(e, L"pw"); }, {kEventEditChanged, kEventEditChanged}},
      {L"Check", [](Element* e) { return Click(e); }, {kEventCheckChanged}},
      {L"RadioB", [](Element* e) { return Click(e); }, {kEventCheckChanged}},
      {L"Group", [](Element* e) { return Select(e, 0); }, {kEventRadioGroupChanged}},
      {L"Combo", [](Element* e) { return Select(e, 1); }, {kEventComboSelChanged, kEventComboChanged}},
      {L"Combo", [](Element* e) { return OpenCombo(e); }, {kEventComboDropDown}},
      {L"Combo", [](Element* e) { return DeleteComboItem(e, 0); }, {kEventComboItemDeleted}},
      {L"Tabs", [](Element* e) { return Select(e, 1); }, {kEventTabChanged}},
      {L"List", [](Element* e) { return Select(e, 1); }, {kEventListItemClick}},
      {L"Progress", [](Element* e) { return !Click(e); }, {}},
      {L"Hidden", [](Element* e) { return !Click(e); }, {}},
  };
  // The cases run inside the modal loop that RunModal starts, so the window is live while they are
  // driven.
  OnModal([&](Window& running) {
    for (const auto& c : cases) {
      Element* element = running.Find(c.element);
      ASSERT_TRUE(element);
      std::vector<uint32_t> seen;
      std::vector<uint32_t> tokens;
      for (uint32_t id : {kEventClick, kEventButtonClick, kEventEditChanged, kEventCheckChanged, kEventRadioGroupChanged,
                          kEventComboSelChanged, kEventComboChanged, kEventComboDropDown, kEventComboItemDeleted,
                          kEventTabChanged, kEventListItemClick}) {
        // Every event id in the table is listened for, so an unexpected event also shows up in
        // seen.
        tokens.push_back(element->Subscribe(id, [&seen](Event& event) { seen.push_back(event.id); }));
      }
      EXPECT_TRUE(c.act(element)) << std::string(c.element, c.element + wcslen(c.element));
      EXPECT_EQ(c.events, seen) << std::string(c.element, c.element + wcslen(c.element));
      // Unsubscribing after each case keeps listeners from piling up when the same element, such
      // as Combo, appears again.
      for (uint32_t token : tokens) element->Unsubscribe(token);
    }
    // Closing the window ends the modal loop, so RunModal below returns.
    running.Close();
  });
  EXPECT_TRUE(gallery->RunModal(nullptr));
}

TEST_F(GalleryTest, ThePictureOfTheGalleryShowsItsChineseTexts) {
  Ref<Window> gallery = CreateGallery();
  auto* combo = Get<Combo>(gallery.get(), L"Combo");
  Ref<ComboItem> item = ComboItem::Create();
  item->SetText(L"张三(10001)");
  item->SetImage(L"gallery:face.png");
  combo->AddItem(item.get());
  combo->Select(0);
  auto* list = Get<ListView>(gallery.get(), L"List");
  // The draw listener fills each row's text and picture when the list draws it, so it is set
  // before SetItemCount makes the rows.
  list->SetDrawListener([](Element* row, int index, int, uint32_t) -> HRESULT {
    row->Find(L"Name")->SetText(index == 0 ? L"张三(10001)" : L"李四(10002)");
    row->Find(L"Face")->SetImage(L"gallery:face.png");
    return S_OK;
  });
  list->SetItemCount(2);
  list->SelectItem(0);
  gallery->Find(L"Edit")->SetText(L"中文输入");
  gallery->Find(L"Check")->As<CheckButton>()->SetChecked(true);
  gallery->Find(L"Group")->As<RadioGroup>()->Select(L"RadioA");
  gallery->Find(L"Tabs")->As<TabCtrl>()->Select(L"TabOne");
  // Place lays the window out before it is shown and captured.
  gallery->Place();
  gallery->ShowWindowCommand(SW_SHOW);

  const std::wstring path = std::wstring(LUMO_CAPTURE_DIR) + L"\\gallery.png";
  // The old picture is deleted first so a file from an earlier run cannot pass the checks.
  DeleteFileW(path.c_str());
  ASSERT_TRUE(Capture(gallery->OwnHandle(), path));
  const std::string png = ReadTestFile(path);
  EXPECT_GT(png.size(), 2000u);
  // Bytes 1 to 3 of a PNG file spell "PNG", which confirms a PNG was written.
  EXPECT_EQ(0, png.compare(1, 3, "PNG"));
  gallery->Close();
}

TEST_F(GalleryTest, AMenuThatClosesBeforeItsPictureIsTakenIsOpenedAgain) {
  const std::wstring path = std::wstring(LUMO_CAPTURE_DIR) + L"\\menu.png";
  int built = 0;
  // Each menu built while closing is above zero gets a posted WM_ACTIVATE with WA_INACTIVE. That
  // message is handled once the menu runs, and it closes the menu before the picture is taken.
  int closing = 0;  // how many of the next menus another program deactivates before the picture
  const auto open = [&]() -> Ref<PopupMenu> {
    ++built;
    Ref<PopupMenu> menu = PopupMenu::Create();
    menu->AddItem(L"Open", L"打开同步文件夹", L"", 24);
    if (closing > 0) {
      --closing;
      PostMessageW(menu->OwnHandle(), WM_ACTIVATE, WA_INACTIVE, 0);
    }
    menu->Open(10, 10);
    return menu;
  };
  for (const int closed_first : {0, 2}) {
    DeleteFileW(path.c_str());
    built = 0;
    closing = closed_first;
    EXPECT_TRUE(CaptureMenu(open, path)) << closed_first;
    // With two menus deactivated, CaptureMenu builds two menus that close and a third that stays,
    // so built is 3.
    EXPECT_EQ(closed_first + 1, built);
    // The file must start with the PNG signature.
    EXPECT_EQ(0u, ReadTestFile(path).find("\x89PNG")) << closed_first;
  }
  closing = 1000;
  // Every menu closes early, so the capture stops at the limit of 200 and fails.
  EXPECT_FALSE(CaptureMenu(open, path, 200)) << "a menu that never stays open is given up in time";
  // An empty Ref means there is no menu to capture.
  EXPECT_FALSE(CaptureMenu([] { return Ref<PopupMenu>(); }, path)) << "no menu";
  EXPECT_FALSE(CaptureMenu([] { return PopupMenu::Create(); }, path)) << "a menu that is not open";
}

}  // namespace
}  // namespace test
}  // namespace xu
