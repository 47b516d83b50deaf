/*
 * Runs the window and page bases against the shipped resource package. Each test boots the
 * platform, builds real layouts and drives modal windows through scripts given to
 * xu::test::OnModal. The tests cover the order of creation, handlers and end, a refused close,
 * failing builds, and the release of a replaced window. They also cover page attach and detach,
 * and texts and objects made through the platform core.
 */
#include "VOReduRozoGUI/platform/XUWindow.h"

#include <gtest/gtest.h>

#include "VOReduRozoGUI/platform/PlatformBoot.h"
#include "VOReduRozoGUI/platform/ResourcePackageLoader.h"
#include "VOReduRozoGUI/tessel/StringBundle.h"
#include "VOReduRozoGUI/xu/Button.h"
#include "VOReduRozoGUI/xu/CheckButton.h"
#include "VOReduRozoGUI/xu/Toolkit.h"
#include "VOReduRozoGUI/xu/testing/XuTesting.h"

namespace {

const wchar_t kDirMiss[] = L"platformxtml:VOReduRozoTrayMenu.xml|DirMissWnd";

// The shipped package, booted for each test.
class WindowBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootSteps steps = DefaultBootSteps();
    // The package is loaded from LUMO_RESOURCE_PACKAGE_PATH, and any boot failure shown to the
    // user becomes a test failure instead.
    steps.load_resource_package = [] { return LoadResourcePackageFrom(LUMO_RESOURCE_PACKAGE_PATH); };
    steps.show_failure = [](const std::wstring&, const std::wstring&) { ADD_FAILURE() << "the boot failed"; };
    ASSERT_TRUE(BootPlatformWith(&host_, steps));
  }
  void TearDown() override {
    // Modal scripts are cleared before shutdown, so a script one test left unused cannot run in
    // another.
    xu::test::ClearModalActions();
    ShutdownPlatformHost(&host_);
  }
  PlatformHost host_;
};

// A dialog as the program's dialogs are made: OnCreated looks its elements up and binds them,
// the end handler unbinds and lets them go.
class ChoiceDialog : public CXUWindow {
 public:
  BOOL OnCreated() override {
    // The base is called first, so the close and end handlers are bound before the dialog's own.
    // If the layout lacks BtnOK, ok_ stays null and AddHandler refuses it.
    if (!CXUWindow::OnCreated()) return FALSE;
    FindChildAs(window_.get(), L"BtnOK", &ok_);
    FindChildAs(window_.get(), L"RadioBtnGroup", &group_);
    AddHandler(ok_.get(), xu::kEventButtonClick, &ChoiceDialog::OnOK);
    ++created;
    return TRUE;
  }
  void OnCloseRequest(xu::Event& event) override {
    ++close_requests;
    // Setting bCancelClose on the event keeps the window open.
    if (refuse_close) event.SetProperty(L"bCancelClose", 1);
  }
  void OnEnd(xu::Event&) override {
    ++ends;
    // Unbinding and releasing the elements here means the dialog holds no element once Open
    // returns.
    RemoveAllHandlers();
    ok_ = nullptr;
    group_ = nullptr;
  }
  void OnOK(xu::Event&) {
    // Selected gives the chosen radio button's name, which the first test expects to be "ReStart".
    choice = group_->Selected();
    window_->Close();
  }

  Ref<xu::Button> ok_;
  Ref<xu::RadioGroup> group_;
  std::wstring choice;
  int created = 0;
  int close_requests = 0;
  int ends = 0;
  bool refuse_close = false;
};

TEST_F(WindowBaseTest, OpenRunsTheDialogModallyAndItsHandlersSeeTheElements) {
  ChoiceDialog dialog;
  // The script runs inside the modal loop: it selects ReStart, then clicks OK, whose handler
  // records the choice and closes the window.
  xu::test::OnModal([](xu::Window& window) {
    xu::test::Click(window.Find(L"ReStart"));
    xu::test::Click(window.Find(L"BtnOK"));
  });
  EXPECT_TRUE(dialog.Open(kDirMiss, nullptr, L""));
  EXPECT_EQ(L"ReStart", dialog.choice);
  EXPECT_EQ(1, dialog.created);
  // OnEnd ran once, cleared ok_ and emptied the event table, including the base's two window
  // entries.
  EXPECT_EQ(1, dialog.ends);
  EXPECT_FALSE(dialog.ok_);
  EXPECT_EQ(0u, dialog.EventHandlers().HandlerCount());
}

TEST_F(WindowBaseTest, TheCloseRequestReachesTheDialogWhichMayRefuseIt) {
  ChoiceDialog dialog;
  dialog.refuse_close = true;
  xu::test::OnModal([&](xu::Window& window) {
    // The first WM_CLOSE raises a close request that the dialog refuses; the second is allowed and
    // ends the modal loop.
    SendMessageW(window.OwnHandle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(window.IsDestroyed());
    dialog.refuse_close = false;
    SendMessageW(window.OwnHandle(), WM_CLOSE, 0, 0);
  });
  EXPECT_TRUE(dialog.Open(kDirMiss, nullptr, L"\u540C\u6B65\u6587\u4EF6\u5939"));
  EXPECT_EQ(2, dialog.close_requests);
  EXPECT_EQ(1, dialog.ends);
  // No button was clicked, so choice stays empty.
  EXPECT_EQ(L"", dialog.choice);
}

TEST_F(WindowBaseTest, OpenWithoutALayoutNameCreatesNothing) {
  ChoiceDialog dialog;
  // Counting open windows before and after shows that neither failed Open leaves a window behind.
  const size_t windows = xu::OpenWindowCount();
  EXPECT_FALSE(dialog.Open(L"", nullptr, L""));
  EXPECT_EQ(0, dialog.created);
  EXPECT_FALSE(dialog.GetWindowElement());
  // BindHead builds, but its root is not a window, so CreateFromXtml refuses it.
  EXPECT_FALSE(dialog.Open(L"platformxtml:VOReduRozoTrayMenu.xml|BindHead", nullptr, L"")) << "not a window";
  EXPECT_FALSE(dialog.GetWindowElement());
  EXPECT_EQ(windows, xu::OpenWindowCount());
}

TEST_F(WindowBaseTest, CreatingAgainReleasesTheFirstWindow) {
  ChoiceDialog dialog;
  ASSERT_TRUE(dialog.CreateFromXtml(kDirMiss, nullptr, L"\u7B2C\u4E00"));
  Ref<xu::Window> first(dialog.GetWindowElement());
  EXPECT_EQ(L"\u7B2C\u4E00", first->GetCaption()) << "the argument is the caption";
  EXPECT_EQ(4, first->RefCount()) << "held by the dialog, its event and message tables, and this test";
  ASSERT_TRUE(dialog.CreateFromXtml(kDirMiss, nullptr, L""));
  EXPECT_NE(first.get(), dialog.GetWindowElement());
  // The second build cleared both tables and replaced window_, which dropped three references.
  EXPECT_EQ(1, first->RefCount()) << "only this test holds the first window now";
  EXPECT_EQ(2, dialog.created);
  // ElementCount counts distinct elements: the window, with its close-request and end entries, and
  // BtnOK.
  EXPECT_EQ(2u, dialog.EventHandlers().ElementCount()) << "the new window and its button only";
  dialog.GetWindowElement()->Close();
  first = nullptr;
}

class Page : public CXUUiBase {
 public:
  // The base call sets root_ and its message listener; the look-up and binding then run again on
  // every attach.
  BOOL Attach(xu::Element* element) override {
    CXUUiBase::Attach(element);
    FindChildAs(root_.get(), L"CheckBtnStartUp", &start_up_);
    AddHandler(start_up_.get(), xu::kEventCheckChanged, &Page::OnStartUp);
    return TRUE;
  }
  BOOL Detach() override {
    start_up_ = nullptr;
    return CXUUiBase::Detach();
  }
  void OnStartUp(xu::Event&) { ++changes; }
  Ref<xu::CheckButton> start_up_;
  int changes = 0;
};

TEST_F(WindowBaseTest, APageBindsOnAttachAndLetsGoOnDetach) {
  Ref<xu::Element> window;
  ASSERT_EQ(S_OK, CreateElementFromXtml(L"platformxtml:VOReduRozoGUISetting.xml|SyncDiskGUISetting", nullptr, &window));
  xu::Element* general = window->Find(L"GeneralPage");
  Page page;
  page.Attach(general);
  EXPECT_EQ(general, page.GetRootElement());
  page.start_up_->SetChecked(true);
  EXPECT_EQ(1, page.changes);
  page.Attach(general);  // every selection of the tab attaches again
  page.start_up_->SetChecked(false);
  EXPECT_EQ(2, page.changes) << "one entry per pair, however often attached";
  // Detach removes the handlers, so the next change of the check box is not counted.
  page.Detach();
  EXPECT_FALSE(page.GetRootElement());
  // The check box is reached through the tree because Detach released start_up_.
  general->Find(L"CheckBtnStartUp")->As<xu::CheckButton>()->SetChecked(true);
  EXPECT_EQ(2, page.changes);
  window->As<xu::Window>()->Close();
}

TEST_F(WindowBaseTest, LayoutsBuiltThroughTheGlueUseThePlatformsTexts) {
  Ref<xu::Element> window;
  ASSERT_EQ(S_OK, CreateElementFromXtml(L"platformxtml:VOReduRozoTrayMenu.xml|LoginWnd", nullptr, &window));
  // The Cancel text equals the platform string bundle's entry, so layouts built through the glue
  // resolve platform texts.
  EXPECT_EQ(tessel::WNStringBundle::LoadStringW(L"platform:CANCEL"), window->Find(L"Cancel")->GetText());
  window->As<xu::Window>()->Close();
  // A layout name the package lacks gives E_FAIL.
  EXPECT_EQ(E_FAIL, CreateElementFromXtml(L"platformxtml:VOReduRozoTrayMenu.xml|Nothing", nullptr, &window));
}

TEST_F(WindowBaseTest, TheProgramsObjectFactoryAsksThePlatformCore) {
  struct Widget : tessel::RefObject {};
  // LumoWidget is registered only with the platform core, and the toolkit's CreateObject still
  // finds it.
  tessel::CoreCenter::GetPlatformCore()->RegisterObjectClass(L"LumoWidget", [](Ref<tessel::RefObject>* out) {
    *out = new Widget();
    return S_OK;
  });
  Ref<tessel::RefObject> object;
  EXPECT_EQ(S_OK, xu::CreateObject(L"LumoWidget", &object)) << "unknown to the toolkit, made by the core";
  EXPECT_TRUE(dynamic_cast<Widget*>(object.get()));
  // A name known to neither gives REGDB_E_CLASSNOTREG, while ComboItem still succeeds.
  EXPECT_EQ(REGDB_E_CLASSNOTREG, xu::CreateObject(L"Nobody", &object));
  EXPECT_EQ(S_OK, xu::CreateObject(L"ComboItem", &object));
}

}  // namespace
