/*
 * Tests of the base element behaviour: name lookup in a tree, destruction and what a destroyed
 * element still accepts, listener bookkeeping during delivery, the window text of a painted
 * static, enabling and visibility, focus messages passed up to ancestors with a preview step, look
 * keys layered over style classes, attached data, and text placement in a multiline box. Most
 * tests build the gallery window through the fixture, show it, find elements by name and close it
 * at the end. The rest use a loose element from CreateElement. InkRows reads back a window's
 * pixels so the alignment test can measure where text was drawn.
 */
#include "VOReduRozoGUI/xu/Element.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "VOReduRozoGUI/tessel/Data.h"
#include "VOReduRozoGUI/xu/Button.h"
#include "VOReduRozoGUI/xu/Edit.h"
#include "VOReduRozoGUI/xu/XuTestFixture.h"

namespace xu {
namespace test {
namespace {

using ElementTest = XuTest;

TEST_F(ElementTest, FindSearchesDepthFirstInDocumentOrder) {
  Ref<Element> root = CreateElement(Kind::kPanel);
  Ref<Element> first = CreateElement(Kind::kPanel);
  Ref<Element> deep = CreateElement(Kind::kStatic);
  Ref<Element> second = CreateElement(Kind::kStatic);
  deep->SetName(L"Twin");
  second->SetName(L"Twin");
  // deep is attached under first before first joins root, and first is appended ahead of second. A
  // depth-first walk therefore reaches deep before second, although second is one level higher.
  first->AppendChild(deep.get());
  root->AppendChild(first.get());
  root->AppendChild(second.get());
  EXPECT_EQ(deep.get(), root->Find(L"Twin")) << "the first in document order, even if deeper";
  EXPECT_EQ(nullptr, root->Find(L"twin")) << "names are exact";
  // deep already has first as its parent, so appending it to root again is refused rather than
  // moved or duplicated.
  EXPECT_FALSE(root->AppendChild(deep.get())) << "a child has one parent";
  EXPECT_FALSE(root->AppendChild(root.get()));
  EXPECT_FALSE(root->AppendChild(Window::Create().get())) << "windows are roots";
}

TEST_F(ElementTest, DestroyingRunsItsListenersOnceAndLeavesAnInertObject) {
  Ref<Window> gallery = CreateGallery();
  // The Refs keep both objects alive after RemoveChild destroys them, so the test can still query
  // the destroyed elements.
  Ref<Element> texts(gallery->Find(L"Texts"));
  Ref<Element> link(gallery->Find(L"Link"));
  int destroyed = 0;
  std::vector<std::wstring> order;
  texts->AddDestroyListener([&](Element* element) { order.push_back(element->Name()); ++destroyed; });
  link->AddDestroyListener([&](Element* element) { order.push_back(element->Name()); });
  // The handle is saved now because after destruction the element no longer gives one to check
  // with IsWindow.
  HWND link_window = link->OwnHandle();
  // Link lies inside Texts, so removing Texts destroys the whole subtree. The listener order shows
  // that Texts is notified before its descendant Link.
  ASSERT_TRUE(gallery->RemoveChild(texts.get()));
  EXPECT_EQ(1, destroyed);
  EXPECT_EQ((std::vector<std::wstring>{L"Texts", L"Link"}), order) << "the parent hears of it first";
  EXPECT_TRUE(link->IsDestroyed());
  EXPECT_FALSE(IsWindow(link_window));
  EXPECT_EQ(nullptr, gallery->Find(L"Link"));
  // A destroyed element hands out token 0 for a subscription, takes no clicks and ignores SetText.
  EXPECT_EQ(0u, link->Subscribe(kEventClick, [](Event&) {}));
  EXPECT_FALSE(Click(link.get()));
  link->SetText(L"ignored");
  EXPECT_NE(L"ignored", link->GetText());
  // Texts is no longer a child of the gallery, so a second removal fails.
  EXPECT_FALSE(gallery->RemoveChild(texts.get()));
  gallery->Close();
  // Closing the gallery does not run Texts' destroy listener a second time.
  EXPECT_EQ(1, destroyed);
}

TEST_F(ElementTest, ListenersMayRemoveThemselvesWhileAnEventIsDelivered) {
  Ref<Element> element = CreateElement(Kind::kStatic);
  std::vector<int> calls;
  uint32_t second = 0;
  const uint32_t first = element->Subscribe(kEventClick, [&](Event&) {
    calls.push_back(1);
    element->Unsubscribe(second);  // the later listener is not called any more
  });
  second = element->Subscribe(kEventClick, [&](Event&) { calls.push_back(2); });
  element->Subscribe(kEventClick, [&](Event&) { calls.push_back(3); });
  element->Fire(kEventClick);
  // Listener 2 was removed during delivery and is skipped. Listener 3, added after it, still runs.
  EXPECT_EQ((std::vector<int>{1, 3}), calls);
  EXPECT_TRUE(element->Unsubscribe(first));
  // A token can be unsubscribed only once; the second attempt reports false.
  EXPECT_FALSE(element->Unsubscribe(first));
  element->Fire(kEventClick);
  // Only listener 3 remains, so the second Fire adds just 3.
  EXPECT_EQ((std::vector<int>{1, 3, 3}), calls);
}

// A painted text answers the window-text question with what it shows, as a system static does:
// another program reads a window's texts that way.
TEST_F(ElementTest, APaintedTextIsItsWindowsText) {
  Ref<Window> gallery = CreateGallery();
  Element* painted = gallery->Find(L"Static");
  ASSERT_TRUE(painted && painted->OwnHandle());
  // The text is ten UTF-16 units: eight ASCII characters, then two escaped characters.
  painted->SetText(L"C:\\100% \u540C\u6B65");
  wchar_t text[64] = {};
  EXPECT_EQ(10, GetWindowTextLengthW(painted->OwnHandle()));
  EXPECT_EQ(10, GetWindowTextW(painted->OwnHandle(), text, 64));
  EXPECT_STREQ(L"C:\\100% \u540C\u6B65", text);
  // With a buffer of 5, four characters fit plus the terminating zero, so the count is 4 and the
  // copy is "C:\1".
  EXPECT_EQ(4, GetWindowTextW(painted->OwnHandle(), text, 5)) << "cut to the buffer";
  EXPECT_STREQ(L"C:\\1", text);
  painted->SetText(L"");
  // Setting an empty text makes the window text empty too, with a length of 0.
  EXPECT_EQ(0, GetWindowTextW(painted->OwnHandle(), text, 64));
  gallery->Close();
}

TEST_F(ElementTest, HiddenOrDisabledElementsTakeNoClicks) {
  Ref<Window> gallery = CreateGallery();
  gallery->ShowWindowCommand(SW_SHOW);
  Element* inputs = gallery->Find(L"Inputs");
  Element* edit = gallery->Find(L"Edit");
  Element* ok = gallery->Find(L"OK");
  EventLog log;
  log.Listen(ok, kEventButtonClick);
  EXPECT_TRUE(Click(ok));
  ok->Show(false);
  EXPECT_FALSE(Click(ok));
  ok->Show(true);
  ok->Enable(false);
  EXPECT_FALSE(Click(ok));
  EXPECT_FALSE(IsWindowEnabled(ok->OwnHandle()));
  // Only the first click, made while OK was shown and enabled, reached the log.
  EXPECT_EQ(1u, log.ids.size());

  // Disabling a panel disables the windows of everything inside it.
  inputs->Enable(false);
  EXPECT_FALSE(IsWindowEnabled(edit->OwnHandle()));
  EXPECT_FALSE(edit->IsEffectivelyEnabled());
  // The element's own flag stays true; only the effective state, which takes the disabled panel
  // into account, is false.
  EXPECT_TRUE(edit->IsEnabled());
  // Typing into an edit whose system window is disabled fails.
  EXPECT_FALSE(TypeText(edit, L"x"));
  inputs->Enable(true);
  EXPECT_TRUE(IsWindowEnabled(edit->OwnHandle()));
  gallery->Close();
}

TEST_F(ElementTest, FocusMessagesReachTheListenersOfTheElementsAbove) {
  Ref<Window> gallery = CreateGallery();
  gallery->ShowWindowCommand(SW_SHOW);
  Element* inputs = gallery->Find(L"Inputs");
  // The shown window put the focus on its first control (the edit): it starts on the check box.
  SetFocus(gallery->Find(L"Check")->OwnHandle());
  std::vector<std::pair<uint32_t, uint32_t>> seen;  // (message, flag)
  Element* source = nullptr;
  // A null preview is passed, so only this handler is installed. Returning 0 leaves the message
  // unhandled.
  inputs->AddMessageListener(nullptr, [&](Element* from, Message& message) {
    seen.emplace_back(message.id, message.flag);
    source = from;
    return 0;
  });
  SetFocus(gallery->Find(L"Edit")->OwnHandle());
  // source holds the element of the last message, and the focus set on Edit is reported with Edit
  // as the source.
  EXPECT_EQ(gallery->Find(L"Edit"), source);
  SetFocus(gallery->Find(L"Check")->OwnHandle());
  // Focusing Edit gives FocusSet(1) and FocusChanged(1). Moving to Check adds FocusChanged(0).
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{
                {kMessageFocusSet, 1}, {kMessageFocusChanged, 1}, {kMessageFocusChanged, 0}}),
            seen);
  // A preview that takes the message keeps it from the handlers.
  seen.clear();
  // This preview returns 1 for every message, which marks it handled before the earlier handler
  // runs.
  inputs->AddMessageListener([](Element*, Message&) { return 1; }, nullptr);
  SetFocus(gallery->Find(L"Edit")->OwnHandle());
  EXPECT_TRUE(seen.empty());
  gallery->Close();
}

TEST_F(ElementTest, LookKeysOfTheElementWinOverItsStyleClass) {
  Ref<Element> element = CreateElement(Kind::kStatic);
  Styles::Define(L"Probe", {{L"color", L"#FF111111"}, {L"font-weight", L"700"}});
  element->SetStyle(L"Probe");
  // With only the class applied, both look keys come from the Probe definition.
  EXPECT_EQ(L"#FF111111", element->LookValue(L"color"));
  EXPECT_EQ(700, element->EffectiveFont().weight);
  element->SetTextColor(0xFF223344);
  element->SetFontWeight(100);
  // A colour set on the element wins over the class and is read back as an #AARRGGBB string of the
  // 32-bit value.
  EXPECT_EQ(L"#FF223344", element->LookValue(L"color"));
  EXPECT_EQ(100, element->EffectiveFont().weight);
  // A key set neither on the element nor on its class reads as an empty string.
  EXPECT_EQ(L"", element->LookValue(L"bg"));
  // The skin's keys: text colours and backgrounds.
  element->SetSkinKey(L"pushedHighlightTextColor", L"#FF445566");
  // The skin key pushedHighlightTextColor is read back through the look key color.
  EXPECT_EQ(L"#FF445566", element->LookValue(L"color"));
  element->SetSkinKey(L"background", L"#FF000080");
  EXPECT_EQ(L"#FF000080", element->LookValue(L"bg"));
  // The same skin key background lands in bg for a colour value and in bg-image for an image
  // reference.
  element->SetSkinKey(L"background", L"gallery:face.png");
  EXPECT_EQ(L"gallery:face.png", element->LookValue(L"bg-image"));
  element->SetSkinKey(L"titleTextActivateColor", L"#FFFFFFFF");
  // A skin key with no look key of its own is still stored and returned by GetSkinKey.
  EXPECT_EQ(L"#FFFFFFFF", element->GetSkinKey(L"titleTextActivateColor"));
  // Changing a class key after elements exist applies to an element that takes the class
  // afterwards.
  Styles::SetKey(L"Probe", L"color", L"#FF999999");
  Ref<Element> other = CreateElement(Kind::kStatic);
  other->SetStyle(L"Probe");
  EXPECT_EQ(L"#FF999999", other->LookValue(L"color"));
}

TEST_F(ElementTest, PropertiesAndDataRecordsTravelWithTheElement) {
  Ref<Button> button = Button::Create();
  Ref<tessel::CWNData> data = tessel::Data::CreateWNData();
  data->SetInt(L"ID", 7);
  button->SetData(data.get());
  button->SetProperty(L"bCancelClose", 1);
  int64_t id = 0;
  // GetInt reports success and writes through the pointer, so the assertion guards the read of id.
  ASSERT_TRUE(button->GetData()->GetInt(L"ID", &id));
  EXPECT_EQ(7, id);
  EXPECT_EQ(1, button->GetProperty(L"bCancelClose").AsNumber());
  // A property never set gives an empty Value rather than a number.
  EXPECT_TRUE(button->GetProperty(L"nothing").IsEmpty());
}

TEST_F(ElementTest, LayoutValueMovesTheElementUpOrDown) {
  Ref<Element> element = CreateElement(Kind::kStatic);
  element->SetPos(88, 54);
  // The layout value becomes the y coordinate (10.0 gives 10) and x keeps its 88.
  element->SetLayoutValue(10.0);
  EXPECT_EQ(88, element->GetPos().x);
  EXPECT_EQ(10, element->GetPos().y);
}

// The rows of a shown element's window that carry ink (pixels unlike its top-left corner):
// {first, last}, or {-1, -1} for none.
std::pair<int, int> InkRows(HWND window) {
  RECT client;
  GetClientRect(window, &client);
  // The client rectangle starts at 0,0, so right and bottom are the width and height.
  const int width = client.right, height = client.bottom;
  HDC screen = GetDC(window);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so row y of pixels is the y-th row from the top of
  // the window.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // The window's current on-screen pixels are copied into the DIB, so the window must already be
  // shown and painted.
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  const auto* pixels = static_cast<const uint32_t*>(bits);
  std::pair<int, int> rows = {-1, -1};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Only the low 24 colour bits are compared, which ignores the top byte. Any pixel differing
      // from the top-left one marks the row as inked; the break moves on to the next row after the
      // first hit.
      if ((pixels[y * width + x] & 0xFFFFFF) != (pixels[0] & 0xFFFFFF)) {
        if (rows.first < 0) rows.first = y;
        rows.second = y;
        break;
      }
    }
  }
  // The old bitmap is selected back before the DIB is deleted, then both DCs are released.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, screen);
  return rows;
}

// A box of several lines that holds one line of text draws it where its look says: at the top,
// or in the middle (the wizard's folder box).
TEST_F(ElementTest, AMultilineTextSitsWhereItsVerticalAlignmentSays) {
  const struct {
    const wchar_t* valign;
    bool middle;
  } cases[] = {{L"top", false}, {L"center", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.valign));
    Ref<Window> gallery = CreateGallery();
    gallery->ShowWindowCommand(SW_SHOW);
    Element* box = gallery->Find(L"Multiline");
    // The path is one line, which leaves most of the multiline box empty for the alignment to
    // show.
    box->SetText(L"C:\\Users\\Lumo");
    box->SetLookKey(L"valign", c.valign);
    // The box must be painted before InkRows copies its pixels.
    ASSERT_TRUE(WaitUntilShown(gallery->OwnHandle()));
    const std::pair<int, int> ink = InkRows(box->OwnHandle());
    ASSERT_GE(ink.first, 0) << "the text is drawn";
    // above counts the blank rows over the text and below counts those under it; the last row
    // index is height minus 1.
    const int above = ink.first, below = box->GetSize().cy - 1 - ink.second;
    if (c.middle) {
      // Centred text leaves nearly equal margins, within 3 rows of each other.
      EXPECT_LE(std::abs(above - below), 3) << above << " above, " << below << " below";
    } else {
      // Top-aligned text leaves more than 8 more blank rows below than above.
      EXPECT_GT(below - above, 8) << above << " above, " << below << " below";
    }
    gallery->Close();
  }
}

}  // namespace
}  // namespace test
}  // namespace xu
