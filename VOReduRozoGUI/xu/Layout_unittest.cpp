/*
 * Tests layout building against test resource packages. The gallery tests take a window from the
 * fixture's CreateGallery and check that each tag maps to its kind, that attributes reach the
 * element getters, and how a flow positions its children. The error test loads each malformed
 * layout into its own test platform and checks for E_FAIL plus the expected reason in
 * LastLayoutError. The last test covers malformed names, missing files, attaching to a parent and
 * bundle keys that are missing.
 */
#include "VOReduRozoGUI/xu/Layout.h"

#include <gtest/gtest.h>

#include "VOReduRozoGUI/xu/Button.h"
#include "VOReduRozoGUI/xu/CheckButton.h"
#include "VOReduRozoGUI/xu/Combo.h"
#include "VOReduRozoGUI/xu/Edit.h"
#include "VOReduRozoGUI/xu/ListView.h"
#include "VOReduRozoGUI/xu/Progress.h"
#include "VOReduRozoGUI/xu/Tab.h"
#include "VOReduRozoGUI/xu/XuTestFixture.h"

namespace xu {
namespace test {
namespace {

using LayoutTest = XuTest;

// Each named element must exist under the window, have the expected kind and own a Win32 window.
TEST_F(LayoutTest, TheGalleryBuildsEveryKindWithItsAttributes) {
  Ref<Window> gallery = CreateGallery();
  ASSERT_TRUE(gallery);
  EXPECT_TRUE(gallery->OwnHandle()) << "a window gets its Win32 window at once";
  // Built windows start hidden.
  EXPECT_FALSE(IsWindowVisible(gallery->OwnHandle()));
  EXPECT_EQ(L"控件一览", gallery->GetCaption()) << "@KEY texts come from the context's bundle";
  EXPECT_EQ(560, gallery->GetSize().cx);

  const struct {
    const wchar_t* name;
    Kind kind;
  } kinds[] = {{L"Title", Kind::kStatic},   {L"Texts", Kind::kPanel},      {L"Image", Kind::kImage},
               {L"Link", Kind::kLink},      {L"Progress", Kind::kProgress}, {L"Edit", Kind::kEdit},
               {L"Combo", Kind::kCombo},    {L"Check", Kind::kCheck},      {L"Group", Kind::kRadioGroup},
               {L"RadioA", Kind::kRadio},   {L"Tabs", Kind::kTabCtrl},     {L"TabOne", Kind::kTabButton},
               {L"List", Kind::kListView},  {L"Buttons", Kind::kFlow},     {L"OK", Kind::kButton}};
  for (const auto& expected : kinds) {
    Element* element = gallery->Find(expected.name);
    ASSERT_TRUE(element) << std::string(expected.name, expected.name + wcslen(expected.name));
    EXPECT_EQ(expected.kind, element->kind());
    EXPECT_TRUE(element->OwnHandle()) << "every element of a window has its own Win32 window";
  }

  EXPECT_TRUE(Get<Edit>(gallery.get(), L"Password")->IsPassword());
  EXPECT_TRUE(Get<Combo>(gallery.get(), L"Combo")->IsEditable());
  EXPECT_TRUE(Get<Button>(gallery.get(), L"OK")->IsDefault());
  // default="1" both marks the button and makes it the window's default button.
  EXPECT_EQ(Get<Button>(gallery.get(), L"OK"), gallery->DefaultButton());
  EXPECT_TRUE(Get<Button>(gallery.get(), L"Flat")->IsFlat());
  EXPECT_EQ(40, Get<Progress>(gallery.get(), L"Progress")->GetValue());
  EXPECT_EQ(L"gallery:Gallery.xml|Row", Get<ListView>(gallery.get(), L"List")->ItemLayout());
  // The tabctrl's container resolves to the Pages element once the whole tree exists.
  EXPECT_EQ(gallery->Find(L"Pages"), Get<TabCtrl>(gallery.get(), L"Tabs")->Container());
  EXPECT_EQ(L"PageTwo", Get<TabButton>(gallery.get(), L"TabTwo")->PageName());
  EXPECT_FALSE(gallery->Find(L"Hidden")->IsVisible());
  EXPECT_TRUE(gallery->Find(L"Image")->GetImage() == L"gallery:face.png");
  EXPECT_EQ(L"#FFE04B4B", gallery->Find(L"Badge")->LookValue(L"bg"));
  EXPECT_EQ(L"#FF2D7BD6", gallery->Find(L"Title")->LookValue(L"color")) << "from the style class";
  gallery->Close();
}

TEST_F(LayoutTest, AFlowStacksItsVisibleChildrenWithTheirMarginsAtItsAlignment) {
  Ref<Window> gallery = CreateGallery();
  Element* flow = gallery->Find(L"Buttons");
  // 260 wide, right-aligned run of 8+70 + 8+80 + 8+80 = 254: it starts 6 in.
  EXPECT_EQ(6 + 8, gallery->Find(L"Flat")->GetPos().x);
  EXPECT_EQ(6 + 8 + 70 + 8, gallery->Find(L"Cancel")->GetPos().x);
  EXPECT_EQ(6 + 8 + 70 + 8 + 80 + 8, gallery->Find(L"OK")->GetPos().x);
  gallery->Find(L"Cancel")->Show(false);
  // With Cancel hidden the run is 8+70 + 8+80 = 166, so it starts 260-166 = 94 = 6+88 in, and OK
  // now follows Flat.
  EXPECT_EQ(6 + 88 + 8 + 70 + 8, gallery->Find(L"OK")->GetPos().x) << "a hidden child takes no room";
  Ref<Button> added = Button::Create();
  added->SetSize(73, 35);
  added->SetMargins({14, 0, 0, 0});
  ASSERT_TRUE(flow->AppendChild(added.get()));
  EXPECT_TRUE(added->OwnHandle()) << "a child added to a shown tree gets its window";
  // The appended button ends the right-aligned run, so its right edge is at 260 and its x is
  // 260-73 = 187.
  EXPECT_EQ(260 - 73, added->GetPos().x);
  gallery->Close();
}

// Every case expects E_FAIL, a null root and a message that contains the reason text.
TEST(LayoutErrorTest, MalformedLayoutsFailWithAReason) {
  const struct {
    const char* what;
    const char* file;
    const wchar_t* root;
    const wchar_t* reason;
  } cases[] = {
      {"unknown tag", "<layout><panel name='R'><blink/></panel></layout>", L"R", L"unknown element <blink>"},
      {"unknown attribute", "<layout><panel name='R' colour='#FFFFFFFF'/></layout>", L"R", L"colour"},
      {"bad number", "<layout><panel name='R' w='12px'/></layout>", L"R", L"w=\"12px\""},
      {"bad flag", "<layout><panel name='R' visible='yes'/></layout>", L"R", L"visible"},
      {"kind attribute on another kind", "<layout><panel name='R' password='1'/></layout>", L"R", L"password"},
      {"nested window", "<layout><panel name='R'><window name='W'/></panel></layout>", L"R", L"window"},
      {"missing container", "<layout><tabctrl name='R' container='Nowhere'/></layout>", L"R", L"Nowhere"},
      {"missing root", "<layout><panel name='R'/></layout>", L"Other", L"no root named Other"},
      {"root twice", "<layout><panel name='R'/><panel name='R'/></layout>", L"R", L"declared twice"},
      {"root without name", "<layout><panel/></layout>", L"R", L"has no name"},
      {"style with unknown key", "<layout><style name='S' sparkle='1'/><panel name='R'/></layout>", L"R", L"sparkle"},
      {"not a layout", "<strings/>", L"R", L"not <layout>"},
      {"not XML", "<layout><panel name='R'>", L"R", L"not closed"},
  };
  for (const auto& c : cases) {
    // The platform's core names "lt" as its layout context, which the call picks up because it
    // passes an empty context.
    ScopedTestPlatform platform({{"platform.xml", "<platform name='lt' path='/'><core layout-context='lt'/></platform>"},
                                 {"bad.xml", c.file}});
    ASSERT_TRUE(platform.ok()) << c.what;
    Ref<Element> root;
    EXPECT_EQ(E_FAIL, RawCreateXUElementByXtml(std::wstring(L"lt:bad.xml|") + c.root, &root, nullptr, L"")) << c.what;
    EXPECT_FALSE(root) << c.what;
    EXPECT_NE(std::wstring::npos, LastLayoutError().find(c.reason))
        << c.what << ": " << Narrow(LastLayoutError());
  }
}

TEST_F(LayoutTest, LayoutNamesAndTextsResolve) {
  Ref<Element> root;
  // No '|' separator, so the name is rejected before any file is read.
  EXPECT_EQ(E_INVALIDARG, RawCreateXUElementByXtml(L"gallery:Gallery.xml", &root, nullptr, L""));
  EXPECT_EQ(E_INVALIDARG, RawCreateXUElementByXtml(L"gallery:Gallery.xml|Row", nullptr, nullptr, L""));
  // A missing file and an unknown file system both fail at the read step.
  EXPECT_EQ(E_FAIL, RawCreateXUElementByXtml(L"gallery:Missing.xml|Row", &root, nullptr, L""));
  EXPECT_EQ(E_FAIL, RawCreateXUElementByXtml(L"nowhere:Gallery.xml|Row", &root, nullptr, L""));

  // A root that is not a window joins the parent it is given.
  Ref<Element> parent = CreateElement(Kind::kPanel);
  ASSERT_EQ(S_OK, RawCreateXUElementByXtml(L"gallery:Gallery.xml|Row", &root, parent.get(), L""));
  EXPECT_EQ(parent.get(), root->Parent());

  // "@KEY" looks in the context given, and a key the bundle lacks stays visible as written.
  ASSERT_EQ(S_OK, RawCreateXUElementByXtml(L"gallery:Gallery.xml|Gallery", &root, nullptr, L"other"));
  EXPECT_EQ(L"@GALLERY_TITLE", root->Find(L"Title")->GetText());
  root->As<Window>()->Close();
}

}  // namespace
}  // namespace test
}  // namespace xu
