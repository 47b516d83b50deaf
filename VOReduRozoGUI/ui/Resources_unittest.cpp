// The shipped resource package, loaded the way the program's boot loads it: every layout builds,
// every element a window looks up is there exactly once under the element it is looked up from,
// every text, picture and style the windows name exists, and the windows look right (their
// pictures are written beside the test program for review).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "VOReduRozoGUI/platform/FileSystemMount.h"
#include "VOReduRozoGUI/platform/PlatformBoot.h"
#include "VOReduRozoGUI/platform/ResourcePackageLoader.h"
#include "VOReduRozoGUI/tessel/FileSystems.h"
#include "VOReduRozoGUI/tessel/StringBundle.h"
#include "VOReduRozoGUI/xu/Animation.h"
#include "VOReduRozoGUI/xu/Bitmap.h"
#include "VOReduRozoGUI/xu/Button.h"
#include "VOReduRozoGUI/xu/CheckButton.h"
#include "VOReduRozoGUI/xu/Combo.h"
#include "VOReduRozoGUI/xu/Edit.h"
#include "VOReduRozoGUI/xu/Layout.h"
#include "VOReduRozoGUI/xu/ListView.h"
#include "VOReduRozoGUI/xu/PopupMenu.h"
#include "VOReduRozoGUI/xu/Progress.h"
#include "VOReduRozoGUI/xu/Tab.h"
#include "VOReduRozoGUI/xu/Toolkit.h"
#include "VOReduRozoGUI/xu/Window.h"
#include "VOReduRozoGUI/xu/testing/XuTesting.h"

namespace {

using tessel::Ref;
using xu::Element;
using xu::Kind;

// Keeps ASCII and turns every other unit into '?', so gtest messages stay printable; Chinese texts
// show only as question marks.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 128 ? static_cast<char>(c) : '?');
  return out;
}

// Layout files in the package; Build appends "|<root>" to one of these to name a layout inside it.
const wchar_t kTrayMenu[] = L"platformxtml:VOReduRozoTrayMenu.xml";
const wchar_t kSetting[] = L"platformxtml:VOReduRozoGUISetting.xml";
const wchar_t kMain[] = L"platformxtml:VOReduRozoGUIMain.xml";

// What a window's code does with an element, as a check of its kind.
enum class Use {
  kAny,       // shown, hidden, sized: any element
  kClickable, // takes framework event 1: a painted text, link, picture or panel
  kButton,
  kEdit,
  kCombo,
  kCheck,
  kRadio,
  kRadioGroup,
  kTabCtrl,
  kTabButton,
  kListView,
  kProgress,
};

// Checks and radios are matched by kind(), the others by whether As<> yields that class; the final
// false only covers values outside the enum.
bool Fits(Element* element, Use use) {
  switch (use) {
    case Use::kAny: return true;
    case Use::kClickable:
      return element->kind() == Kind::kStatic || element->kind() == Kind::kLink || element->kind() == Kind::kImage ||
             element->kind() == Kind::kPanel;
    case Use::kButton: return element->As<xu::Button>() != nullptr;
    case Use::kEdit: return element->As<xu::Edit>() != nullptr;
    case Use::kCombo: return element->As<xu::Combo>() != nullptr;
    case Use::kCheck: return element->kind() == Kind::kCheck;
    case Use::kRadio: return element->kind() == Kind::kRadio;
    case Use::kRadioGroup: return element->As<xu::RadioGroup>() != nullptr;
    case Use::kTabCtrl: return element->As<xu::TabCtrl>() != nullptr;
    case Use::kTabButton: return element->As<xu::TabButton>() != nullptr;
    case Use::kListView: return element->As<xu::ListView>() != nullptr;
    case Use::kProgress: return element->As<xu::Progress>() != nullptr;
  }
  return false;
}

// Counts matching descendants of `scope` at any depth, not `scope` itself; the same name once
// under each of two children gives 2.
size_t CountNamed(const Element* scope, const std::wstring& name) {
  size_t count = 0;
  for (const Ref<Element>& child : scope->Children()) {
    // The comparison's bool adds 0 or 1.
    count += child->Name() == name;
    count += CountNamed(child.get(), name);
  }
  return count;
}

// Visits the element first, then each subtree in child order.
void Walk(Element* element, const std::function<void(Element*)>& visit) {
  visit(element);
  for (const Ref<Element>& child : element->Children()) Walk(child.get(), visit);
}

// The shipped package, booted with the program's own steps.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program's own boot steps with two replaced: the package is loaded from the build's path,
    // and a failure's text is kept for the assertion message instead of being shown.
    BootSteps steps = DefaultBootSteps();
    steps.load_resource_package = [] { return LoadResourcePackageFrom(LUMO_RESOURCE_PACKAGE_PATH); };
    steps.show_failure = [this](const std::wstring& text, const std::wstring&) { failure_ = text; };
    // An ASSERT in SetUp keeps the test body from running when boot fails.
    ASSERT_TRUE(BootPlatformWith(&host_, steps)) << Narrow(failure_);
    xu::Animation::SetDefaultDuration(0);
  }
  void TearDown() override {
    xu::test::ClearModalActions();
    ShutdownPlatformHost(&host_);
  }

  // EXPECT rather than ASSERT: on failure the test goes on with an empty Ref, so callers that
  // continue must check it.
  Ref<Element> Build(const std::wstring& file, const std::wstring& root) {
    Ref<Element> element;
    // The failure message names the root and the layout engine's last error.
    EXPECT_EQ(S_OK, xu::RawCreateXUElementByXtml(file + L"|" + root, &element, nullptr, L""))
        << Narrow(root) << ": " << Narrow(xu::LastLayoutError());
    return element;
  }

  void Close(Ref<Element> root) {
    // Only roots that are windows are closed; other roots are just released when their Ref goes.
    if (root && root->As<xu::Window>()) root->As<xu::Window>()->Close();
  }

  // Shows a window, lets it paint and writes its picture beside the test program.
  void CaptureForReview(xu::Window* window, const wchar_t* name) {
    window->Place();
    window->ShowWindowCommand(SW_SHOW);
    // The picture is taken of the window's own handle; its name also labels the failure.
    EXPECT_TRUE(xu::test::Capture(window->OwnHandle(), ReviewPicturePath(name))) << Narrow(name);
  }

  // Where the picture `name` of a window goes: beside the test program.
  static std::wstring ReviewPicturePath(const std::wstring& name) {
    std::wstring path = LUMO_RESOURCE_PACKAGE_PATH;
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"ui\\" + name + L".png";
  }

  // Booted in SetUp and shut down in TearDown, so it spans one test.
  PlatformHost host_;
  std::wstring failure_;
};

// The styles file is read too; every root each file lists must build, and the window ones are
// closed again.
TEST_F(ResourcesTest, EveryLayoutFileParsesAndEveryRootBuilds) {
  for (const wchar_t* file : {kTrayMenu, kSetting, kMain, L"platformxtml:VOReduRozoStyles.xml"}) {
    std::vector<std::wstring> roots;
    std::wstring error;
    ASSERT_TRUE(xu::ReadLayoutFile(file, &roots, &error)) << Narrow(file) << ": " << Narrow(error);
    for (const std::wstring& root : roots) Close(Build(file, root));
  }
}

TEST_F(ResourcesTest, EveryElementAWindowLooksUpIsThereOnceUnderItsScope) {
  // One lookup the window code makes: the layout and root to build, the chain of elements to
  // descend through, the name searched there and how the element is used.
  struct Lookup {
    const wchar_t* file;
    const wchar_t* root;
    std::vector<const wchar_t*> scope;  // path from the root to the element the code searches
    const wchar_t* name;
    Use use;
  };
  const std::vector<Lookup> lookups = {
      // Login window.
      {kTrayMenu, L"LoginWnd", {}, L"BtnLogin", Use::kButton},
      {kTrayMenu, L"LoginWnd", {}, L"Cancel", Use::kButton},
      {kTrayMenu, L"LoginWnd", {}, L"ID", Use::kCombo},
      {kTrayMenu, L"LoginWnd", {}, L"PSW", Use::kEdit},
      {kTrayMenu, L"LoginWnd", {}, L"SignUp", Use::kClickable},
      {kTrayMenu, L"LoginWnd", {}, L"ForgetPassword", Use::kClickable},
      {kTrayMenu, L"LoginWnd", {}, L"Face", Use::kAny},
      {kTrayMenu, L"LoginWnd", {}, L"Frame", Use::kAny},
      {kTrayMenu, L"LoginWnd", {}, L"StcWrong", Use::kAny},
      {kTrayMenu, L"LoginWnd", {}, L"ApplyTip", Use::kAny},
      {kTrayMenu, L"LoginWnd", {}, L"Apply", Use::kClickable},
      {kTrayMenu, L"LoginWnd", {}, L"InputPanel", Use::kAny},
      // Message box.
      {kTrayMenu, L"MyMsgBox", {}, L"Image", Use::kAny},
      {kTrayMenu, L"MyMsgBox", {}, L"Title", Use::kAny},
      {kTrayMenu, L"MyMsgBox", {}, L"Text", Use::kAny},
      {kTrayMenu, L"MyMsgBox", {}, L"BtnList", Use::kAny},
      {kTrayMenu, L"MyMsgBox", {}, L"Panel", Use::kAny},
      // Folder-missing dialog.
      {kTrayMenu, L"DirMissWnd", {}, L"BtnOK", Use::kButton},
      {kTrayMenu, L"DirMissWnd", {}, L"BtnCancel", Use::kButton},
      {kTrayMenu, L"DirMissWnd", {}, L"ReBind", Use::kRadio},
      {kTrayMenu, L"DirMissWnd", {}, L"ReStart", Use::kRadio},
      {kTrayMenu, L"DirMissWnd", {}, L"RadioBtnGroup", Use::kRadioGroup},
      {kTrayMenu, L"DirMissWnd", {}, L"Dir", Use::kAny},
      {kTrayMenu, L"DirMissWnd", {}, L"Name", Use::kAny},
      {kTrayMenu, L"DirMissWnd", {}, L"StcReBind", Use::kClickable},
      {kTrayMenu, L"DirMissWnd", {}, L"StcReStart", Use::kClickable},
      // Folder-over-size dialog.
      {kTrayMenu, L"DirSizeOver", {}, L"BtnKnown", Use::kButton},
      {kTrayMenu, L"DirSizeOver", {}, L"Title", Use::kAny},
      {kTrayMenu, L"DirSizeOver", {}, L"DirSize", Use::kAny},
      {kTrayMenu, L"DirSizeOver", {}, L"DespLnk", Use::kClickable},
      // Tray menu heads.
      {kTrayMenu, L"BindHead", {}, L"Face", Use::kAny},
      {kTrayMenu, L"BindHead", {}, L"Name", Use::kAny},
      {kTrayMenu, L"BindHead", {}, L"Size", Use::kAny},
      {kTrayMenu, L"BindHead", {}, L"SizePG", Use::kProgress},
      {kTrayMenu, L"NoBindHead", {}, L"StcBind", Use::kClickable},
      {kTrayMenu, L"NoBindHead", {}, L"Face", Use::kAny},
      // Settings window.
      {kSetting, L"SyncDiskGUISetting", {}, L"PageOK", Use::kButton},
      {kSetting, L"SyncDiskGUISetting", {}, L"PageCancel", Use::kButton},
      {kSetting, L"SyncDiskGUISetting", {}, L"TabCtrl_Main", Use::kTabCtrl},
      {kSetting, L"SyncDiskGUISetting", {}, L"TabContainer", Use::kAny},
      {kSetting, L"SyncDiskGUISetting", {}, L"Tab_General", Use::kTabButton},
      {kSetting, L"SyncDiskGUISetting", {}, L"Tab_Account", Use::kTabButton},
      {kSetting, L"SyncDiskGUISetting", {}, L"Tab_Network", Use::kTabButton},
      {kSetting, L"SyncDiskGUISetting", {}, L"Tab_Advanced", Use::kTabButton},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer"}, L"GeneralPage", Use::kAny},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer"}, L"AccountPage", Use::kAny},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer"}, L"NetworkPage", Use::kAny},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer"}, L"AdvancedPage", Use::kAny},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"GeneralPage"}, L"CheckBtnStartUp", Use::kCheck},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"GeneralPage"}, L"CheckBtnShowTip", Use::kCheck},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"AccountPage"}, L"BindedAccountPage", Use::kAny},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"AccountPage"}, L"NoBindedAccountPage", Use::kAny},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"AccountPage"}, L"BtnLogout", Use::kButton},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"AccountPage"}, L"StcAccount", Use::kAny},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"AccountPage"}, L"LoginBinded", Use::kButton},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"NetworkPage"}, L"DownSetting", Use::kRadioGroup},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"NetworkPage"}, L"UpSetting", Use::kRadioGroup},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"NetworkPage"}, L"RadioDownLoadFirst", Use::kRadio},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"NetworkPage"}, L"RadioDownNetFirst", Use::kRadio},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"NetworkPage"}, L"RadioDownUser", Use::kRadio},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"NetworkPage"}, L"EditDownSpeed", Use::kEdit},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"NetworkPage"}, L"ProxyPage", Use::kAny},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"NetworkPage", L"ProxyPage"}, L"ComboProxy", Use::kCombo},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"NetworkPage", L"ProxyPage"}, L"EditAddr", Use::kEdit},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"NetworkPage", L"ProxyPage"}, L"EditPort", Use::kEdit},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"NetworkPage", L"ProxyPage"}, L"EditName", Use::kEdit},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"NetworkPage", L"ProxyPage"}, L"EditPassword", Use::kEdit},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"NetworkPage", L"ProxyPage"}, L"StcName", Use::kAny},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"NetworkPage", L"ProxyPage"}, L"StcPsw", Use::kAny},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"NetworkPage", L"ProxyPage"}, L"StcAddr", Use::kAny},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"NetworkPage", L"ProxyPage"}, L"StcPort", Use::kAny},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"AdvancedPage"}, L"EditDir", Use::kEdit},
      {kSetting, L"SyncDiskGUISetting", {L"TabContainer", L"AdvancedPage"}, L"BtnChangeDir", Use::kButton},
      // First-run wizard: the window's own elements.
      {kMain, L"SyncDiskGUIMain", {}, L"StartPage", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {}, L"MainBeginSetting", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {}, L"SettingTitle", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {}, L"BtnStartUsing", Use::kButton},
      {kMain, L"SyncDiskGUIMain", {}, L"StepBack", Use::kButton},
      {kMain, L"SyncDiskGUIMain", {}, L"StepNext", Use::kButton},
      {kMain, L"SyncDiskGUIMain", {}, L"BtnBind", Use::kButton},
      {kMain, L"SyncDiskGUIMain", {}, L"BtnCancel", Use::kButton},
      {kMain, L"SyncDiskGUIMain", {}, L"BtnComplete", Use::kButton},
      {kMain, L"SyncDiskGUIMain", {}, L"ImageBind", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {}, L"StcBind", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {}, L"ImageDir", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {}, L"StcDir", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {}, L"StcLoginFail", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {}, L"PanelLogin", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {}, L"StcLoggingIn", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {}, L"AdvertisePage", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {L"ImageBind"}, L"Num", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {L"ImageDir"}, L"Num", Use::kAny},
      // The select-folder page searches the whole window.
      {kMain, L"SyncDiskGUIMain", {}, L"SelectDir", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {}, L"StcMainDir", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {}, L"StcChangeDir", Use::kClickable},
      {kMain, L"SyncDiskGUIMain", {}, L"Face", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {}, L"Name", Use::kAny},
      // The start page.
      {kMain, L"SyncDiskGUIMain", {L"AdvertisePage"}, L"FrameContain", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {L"AdvertisePage"}, L"LeftBtn", Use::kButton},
      {kMain, L"SyncDiskGUIMain", {L"AdvertisePage"}, L"RightBtn", Use::kButton},
      {kMain, L"SyncDiskGUIMain", {L"AdvertisePage"}, L"RadioBtnGroup", Use::kRadioGroup},
      {kMain, L"SyncDiskGUIMain", {L"AdvertisePage"}, L"Go", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {L"AdvertisePage"}, L"MainApply", Use::kButton},
      // The bind-account page.
      {kMain, L"SyncDiskGUIMain", {L"MainBeginSetting"}, L"SelectAccount", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {L"MainBeginSetting"}, L"InputAccount", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {L"MainBeginSetting"}, L"BindedAccount", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {L"MainBeginSetting"}, L"SignUp", Use::kClickable},
      {kMain, L"SyncDiskGUIMain", {L"MainBeginSetting"}, L"ForgetPassword", Use::kClickable},
      {kMain, L"SyncDiskGUIMain", {L"MainBeginSetting"}, L"UseOtherAccount", Use::kClickable},
      {kMain, L"SyncDiskGUIMain", {L"MainBeginSetting"}, L"UseLoggedAccount", Use::kClickable},
      {kMain, L"SyncDiskGUIMain", {L"MainBeginSetting"}, L"EditName", Use::kEdit},
      {kMain, L"SyncDiskGUIMain", {L"MainBeginSetting"}, L"EditPassword", Use::kEdit},
      {kMain, L"SyncDiskGUIMain", {L"MainBeginSetting"}, L"ListViewContain", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {L"MainBeginSetting"}, L"AccountListView", Use::kListView},
      {kMain, L"SyncDiskGUIMain", {L"MainBeginSetting"}, L"ReBind", Use::kClickable},
      {kMain, L"SyncDiskGUIMain", {L"MainBeginSetting"}, L"StcWrong", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {L"MainBeginSetting"}, L"StcDesp", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {L"MainBeginSetting"}, L"ApplyTip", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {L"MainBeginSetting"}, L"Apply", Use::kClickable},
      {kMain, L"SyncDiskGUIMain", {L"MainBeginSetting"}, L"BindedImage", Use::kAny},
      {kMain, L"SyncDiskGUIMain", {L"MainBeginSetting"}, L"BindedName", Use::kAny},
      // The account list's row.
      {kMain, L"AccountItem", {}, L"Face", Use::kAny},
      {kMain, L"AccountItem", {}, L"Name", Use::kAny},
  };
  // Each file|root is built once, reused by all of its lookups, and stays open until every lookup
  // has run.
  std::map<std::wstring, Ref<Element>> built;
  for (const Lookup& lookup : lookups) {
    const std::wstring key = std::wstring(lookup.file) + L"|" + lookup.root;
    if (!built.count(key)) built[key] = Build(lookup.file, lookup.root);
    Element* scope = built[key].get();
    ASSERT_TRUE(scope) << Narrow(key);
    // Each step is looked up from the scope reached so far, e.g. TabContainer, then NetworkPage,
    // then ProxyPage.
    for (const wchar_t* step : lookup.scope) {
      scope = scope->Find(step);
      ASSERT_TRUE(scope) << Narrow(key) << " has no " << Narrow(step);
    }
    const std::string where = Narrow(key) + " / " + Narrow(lookup.name);
    // Exactly one element of that name under the scope: Num, for instance, exists under both
    // ImageBind and ImageDir, so it is looked up from each of them rather than from the window.
    EXPECT_EQ(1u, CountNamed(scope, lookup.name)) << where;
    Element* found = scope->Find(lookup.name);
    ASSERT_TRUE(found) << where;
    EXPECT_TRUE(Fits(found, lookup.use)) << where << " is of the wrong kind";
  }
  // Windows built for the lookups are closed only after all lookups have run.
  for (auto& root : built) Close(root.second);
}

// Rows of the account list are built from the separate AccountItem root of the same file.
TEST_F(ResourcesTest, TheAccountListRowsComeFromTheItemLayout) {
  Ref<Element> wizard = Build(kMain, L"SyncDiskGUIMain");
  auto* list = wizard->Find(L"AccountListView")->As<xu::ListView>();
  ASSERT_TRUE(list);
  list->SetItemLayout(L"platformxtml:VOReduRozoGUIMain.xml|AccountItem", -1, L"");
  // Three rows, so Row(2) is the last one, and it must hold the row layout's Face.
  ASSERT_TRUE(list->SetItemCount(3));
  EXPECT_TRUE(list->Row(2)->Find(L"Face"));
  // The row layout is not part of the wizard's own tree.
  EXPECT_EQ(nullptr, wizard->Find(L"AccountItem"));
  Close(wizard);
}

// Every string key the windows use must exist, be non-empty and hold exactly as many placeholders
// as the code fills: the table gives the counts, so DIROVERSIZEWND_DESP needs two.
TEST_F(ResourcesTest, EveryTextAWindowNamesExistsWithItsPlaceholders) {
  const struct {
    const wchar_t* key;
    int placeholders;
  } texts[] = {
      {L"OK", 0}, {L"CANCEL", 0}, {L"MSGBOX_CAPTION", 0},
      {L"TRAYTIP_TIP_TITLE", 0}, {L"TRAYTIP_TIP_NOBINDED", 0}, {L"TRAYTIP_TIP_BINDED", 0},
      {L"TRAYTIP_TIP_LOGINING", 0}, {L"TRAYTIP_TIP_LOGGING_OUT", 0}, {L"TRAYTIP_LOGIN_TITLE", 0}, {L"TRAYTIP_LOGIN_DESP", 1},
      {L"TRAYMENU_OPEN", 0}, {L"TRAYMENU_CONTINUE", 0}, {L"TRAYMENU_STOP", 0}, {L"TRAYMENU_SETTING", 0},
      {L"TRAYMENU_HELP", 0}, {L"TRAYMENU_FEEDBACK", 0}, {L"TRAYMENU_EXIT", 0},
      {L"DIRERROR_TITLE", 0}, {L"DIRERROR_DESP", 0}, {L"DIRERROR_DESP_BUS", 1}, {L"DIRERROR_DESP_MOVE", 0},
      {L"DIRERROR_BUTTON", 0}, {L"SELECTDIR_TITLE", 0},
      {L"DIRMISSWND_REBIND", 1}, {L"DIRMISSWND_RESTART", 1},
      {L"DIROVERSIZEWND_TITLE", 1}, {L"DIROVERSIZEWND_DESP", 2},
      {L"INPUT_NUM_TIP", 0}, {L"INPUT_PSW_TIP", 0}, {L"INPUT_CAPS_LOCK_OPEN", 0}, {L"INPUT_ACCOUNTERROR", 0},
      {L"INPUT_LOGINERROR", 0}, {L"INPUT_STARTERROR", 0}, {L"NETERROR_TITLE", 0}, {L"NETERROR_DESP", 0},
      {L"NETERROR_BTN_RETRY", 0},
      {L"LOGIN_FAIL", 0}, {L"MSGBOX_LOGOUT_TITLE", 1}, {L"MSGBOX_LOGOUT_DESP", 0},
      {L"SETTING_PROXY_NONE", 0}, {L"SETTING_PROXY_IE", 0}, {L"SETTING_PROXY_HTTP", 0}, {L"SETTING_PROXY_SOCKS5", 0},
      {L"MAIN_BIND_TITLE", 0}, {L"MAIN_BINDED_TITLE", 0}, {L"MAIN_DIR_TITLE", 0}, {L"MSGBOX_EIXT_DESP", 0},
      {L"MAIN_BIND_VU_TITLE", 0}, {L"MAIN_BIND_KT_TITLE", 0}, {L"MAIN_LOGGING_IN_FOR", 1},
  };
  for (const auto& text : texts) {
    // The windows use the keys with the "platform:" prefix.
    const std::wstring key = std::wstring(L"platform:") + text.key;
    ASSERT_TRUE(tessel::WNStringBundle::Has(key)) << Narrow(key);
    EXPECT_FALSE(tessel::WNStringBundle::LoadStringW(key).empty()) << Narrow(key);
    EXPECT_EQ(text.placeholders, tessel::WNStringBundle::CountPlaceholders(tessel::WNStringBundle::LoadStringW(key)))
        << Narrow(key);
  }
  // No other text holds a placeholder: it would show as "%s".
  std::set<std::wstring> formatted;
  // Only keys with a nonzero count go in, so keys listed with 0 are checked again by the loop
  // below.
  for (const auto& text : texts) {
    if (text.placeholders) formatted.insert(std::wstring(L"platform:") + text.key);
  }
  // Every key in the bundle is checked, not only those in the table.
  for (const std::wstring& key : tessel::WNStringBundle::Keys()) {
    if (!formatted.count(key)) {
      EXPECT_EQ(0, tessel::WNStringBundle::CountPlaceholders(tessel::WNStringBundle::LoadStringW(key))) << Narrow(key);
    }
  }
}

// Builds every root of the three window files and checks every element of each tree, the root
// included.
TEST_F(ResourcesTest, EveryTextPictureAndStyleTheLayoutsUseResolves) {
  for (const wchar_t* file : {kTrayMenu, kSetting, kMain}) {
    std::vector<std::wstring> roots;
    ASSERT_TRUE(xu::ReadLayoutFile(file, &roots, nullptr));
    for (const std::wstring& name : roots) {
      Ref<Element> root = Build(file, name);
      ASSERT_TRUE(root);
      Walk(root.get(), [&](Element* element) {
        const std::string where = Narrow(name) + " / " + Narrow(element->Name());
        // A text that still begins with '@' after building is taken as a reference that found no
        // string.
        EXPECT_FALSE(!element->GetText().empty() && element->GetText()[0] == L'@')
            << where << ": no text for " << Narrow(element->GetText());
        // Elements with no style or picture name are skipped; named ones must resolve.
        if (!element->StyleName().empty()) {
          EXPECT_TRUE(xu::Styles::Has(element->StyleName())) << where;
        }
        if (!element->GetImage().empty()) {
          EXPECT_TRUE(xu::LoadImageResource(element->GetImage())) << where;
        }
      });
      Close(root);
    }
  }
}

// Pictures and styles that the windows' code names, as in the captures below, must load or exist.
TEST_F(ResourcesTest, EveryPictureAndStyleTheWindowsNameExists) {
  for (const wchar_t* picture :
       {L"platformres:avatar-default.png", L"platformres:avatar-default-offline.png", L"platformres:Main\\1.png",
        L"platformres:Main\\2.png", L"platformres:Main\\3.png", L"platformres:Main\\4.png", L"platformres:Main\\5.png",
        L"platformres:Main\\tick.png", L"platformres:Main\\main-nav-highlight.png", L"platformres:Main\\main-nav-normal.png",
        L"platformres:TrayMenu\\manu-icon-play.png", L"platformres:TrayMenu\\manu-icon-pause.png",
        L"platformres:TrayMenu\\manu-icon-setting.png", L"commonres:Icon\\icon_warn(big).png"}) {
    Ref<xu::Bitmap> bitmap = xu::LoadImageResource(picture);
    EXPECT_TRUE(bitmap) << Narrow(picture);
  }
  // The same picture as Main\\1.png, written with other case and '/'; its width of 600 matches the
  // slide element added to the wizard below.
  EXPECT_EQ(600, xu::LoadImageResource(L"PlatformRes:main/1.PNG")->width()) << "names ignore case and take '/'";
  for (const wchar_t* style : {L"Lumo_Window", L"Lumo_MsgBox", L"Lumo_MenuEx", L"Lumo_menuSeperator", L"Lumo_BubbleTip",
                               L"button", L"LumoStaticNormal", L"LumoStaticBold", L"Lumo_radioBtn"}) {
    EXPECT_TRUE(xu::Styles::Has(style)) << Narrow(style);
  }
}

TEST_F(ResourcesTest, TheWindowsAsTheyLookWithTheirChineseTexts) {
  Ref<Element> login = Build(kTrayMenu, L"LoginWnd");
  // The account combo gets one deletable entry with a picture, and selecting index 0 shows it
  // filled in.
  auto* id = login->Find(L"ID")->As<xu::Combo>();
  Ref<xu::ComboItem> account = xu::ComboItem::Create();
  account->SetText(L"10001");
  account->SetImage(L"platformres:avatar-default.png");
  account->SetDeletable(true);
  id->AddItem(account.get());
  id->Select(0);
  // The account error text is set and shown so that its placement appears in the picture.
  login->Find(L"StcWrong")->SetText(tessel::WNStringBundle::LoadStringW(L"platform:INPUT_ACCOUNTERROR"));
  login->Find(L"StcWrong")->Show(true);
  CaptureForReview(login->As<xu::Window>(), L"LoginWnd");
  Close(login);

  Ref<Element> box = Build(kTrayMenu, L"MyMsgBox");
  box->As<xu::Window>()->SetCaption(tessel::WNStringBundle::LoadStringW(L"platform:MSGBOX_CAPTION"));
  box->Find(L"Image")->SetImage(L"commonres:Icon\\icon_warn(big).png");
  box->Find(L"Title")->SetText(tessel::WNStringBundle::LoadStringW(L"platform:NETERROR_TITLE"));
  box->Find(L"Text")->SetText(tessel::WNStringBundle::LoadStringW(L"platform:NETERROR_DESP"));
  // Buttons are built in code and appended to BtnList, retry then cancel, each 73 by 35 with the
  // button style.
  for (const wchar_t* key : {L"platform:NETERROR_BTN_RETRY", L"platform:CANCEL"}) {
    Ref<xu::Button> button = xu::Button::Create();
    button->SetSize(73, 35);
    button->SetMargins({14, 0, 0, 0});
    button->SetStyle(L"button");
    button->SetText(tessel::WNStringBundle::LoadStringW(key));
    box->Find(L"BtnList")->AppendChild(button.get());
  }
  CaptureForReview(box->As<xu::Window>(), L"MyMsgBox");
  Close(box);

  Ref<Element> missing = Build(kTrayMenu, L"DirMissWnd");
  missing->Find(L"Name")->SetText(L"张三(10001)");
  missing->Find(L"Dir")->SetText(L"D:\\Lumo\\10001");
  // Format fills the single placeholder that the table above requires for this key with the folder
  // path.
  missing->Find(L"StcReBind")->SetText(
      tessel::WNStringBundle::Format(tessel::WNStringBundle::LoadStringW(L"platform:DIRMISSWND_REBIND"), {L"D:\\Lumo\\10001"}));
  missing->Find(L"StcReStart")->SetText(
      tessel::WNStringBundle::Format(tessel::WNStringBundle::LoadStringW(L"platform:DIRMISSWND_RESTART"), {L"D:\\Lumo\\10001"}));
  missing->Find(L"RadioBtnGroup")->As<xu::RadioGroup>()->Select(L"ReBind");
  CaptureForReview(missing->As<xu::Window>(), L"DirMissWnd");
  Close(missing);

  Ref<Element> oversize = Build(kTrayMenu, L"DirSizeOver");
  oversize->Find(L"Title")->SetText(
      tessel::WNStringBundle::Format(tessel::WNStringBundle::LoadStringW(L"platform:DIROVERSIZEWND_TITLE"), {L"张三(10001)"}));
  // Two arguments for the two placeholders this key must have.
  oversize->Find(L"DirSize")->SetText(tessel::WNStringBundle::Format(
      tessel::WNStringBundle::LoadStringW(L"platform:DIROVERSIZEWND_DESP"), {L"12.50MB", L"1.20GB"}));
  CaptureForReview(oversize->As<xu::Window>(), L"DirSizeOver");
  Close(oversize);

  Ref<Element> setting = Build(kSetting, L"SyncDiskGUISetting");
  auto* tabs = setting->Find(L"TabCtrl_Main")->As<xu::TabCtrl>();
  // The network tab is selected first and its controls filled afterwards, so the capture shows
  // that page.
  tabs->Select(L"Tab_Network");
  auto* proxy = setting->Find(L"ComboProxy")->As<xu::Combo>();
  for (const wchar_t* key : {L"platform:SETTING_PROXY_NONE", L"platform:SETTING_PROXY_IE", L"platform:SETTING_PROXY_HTTP",
                             L"platform:SETTING_PROXY_SOCKS5"}) {
    Ref<xu::ComboItem> item = xu::ComboItem::Create();
    item->SetText(tessel::WNStringBundle::LoadStringW(key));
    proxy->AddItem(item.get());
  }
  // Index 2 is the third item added, the HTTP proxy text.
  proxy->Select(2);
  setting->Find(L"EditAddr")->SetText(L"proxy.example.com");
  setting->Find(L"EditPort")->SetText(L"80");
  // Selects the user-limit radio by name in the download group; the speed edit then gets its
  // value.
  setting->Find(L"DownSetting")->As<xu::RadioGroup>()->Select(L"RadioDownUser");
  setting->Find(L"EditDownSpeed")->SetText(L"512");
  CaptureForReview(setting->As<xu::Window>(), L"SyncDiskGUISetting-Network");
  tabs->Select(L"Tab_General");
  setting->Find(L"CheckBtnStartUp")->As<xu::CheckButton>()->SetChecked(true);
  CaptureForReview(setting->As<xu::Window>(), L"SyncDiskGUISetting-General");
  tabs->Select(L"Tab_Account");
  setting->Find(L"StcAccount")->SetText(L"张三(10001)");
  CaptureForReview(setting->As<xu::Window>(), L"SyncDiskGUISetting-Account");
  // Hides the bound page and shows the unbound one to capture the signed-out account tab.
  setting->Find(L"BindedAccountPage")->Show(false);
  setting->Find(L"NoBindedAccountPage")->Show(true);
  CaptureForReview(setting->As<xu::Window>(), L"SyncDiskGUISetting-AccountUnbound");
  tabs->Select(L"Tab_Advanced");
  setting->Find(L"EditDir")->SetText(L"D:\\Lumo\\10001");
  CaptureForReview(setting->As<xu::Window>(), L"SyncDiskGUISetting-Advanced");
  Close(setting);

  // The tray menu as it is built while syncing, and its head while signed out.
  for (const wchar_t* head : {L"BindHead", L"NoBindHead"}) {
    // Builds and opens the menu for CaptureMenu; returns null when the head cannot be built or
    // attached to the title item.
    const auto open_menu = [&]() -> Ref<xu::PopupMenu> {
      Ref<xu::PopupMenu> menu = xu::PopupMenu::Create();
      menu->SetStyle(L"Lumo_MenuEx");
      menu->SetWidth(165);
      // The first item, Title, carries the head layout as its content.
      Ref<xu::MenuItem> title = menu->AddItem(L"Title", L"", L"", 0);
      Ref<Element> content = Build(kTrayMenu, head);
      if (!content) return nullptr;
      content->Find(L"Face")->SetImage(std::wstring(head) == L"BindHead" ? L"platformres:avatar-default.png"
                                                                         : L"platformres:avatar-default-offline.png");
      if (Element* name = content->Find(L"Name")) name->SetText(L"张三(10001)");
      if (Element* size = content->Find(L"Size")) size->SetText(L"12.50MB/2.00GB");
      if (Element* bar = content->Find(L"SizePG")) {
        bar->As<xu::Progress>()->SetRange(0, 100);
        bar->As<xu::Progress>()->SetValue(3);
      }
      if (!title->SetContent(content.get())) return nullptr;
      const struct {
        const wchar_t* name;
        const wchar_t* key;
        const wchar_t* icon;
        bool separator;
      } rows[] = {
          {L"Open", L"platform:TRAYMENU_OPEN", L"", true},
          {L"STOP", L"platform:TRAYMENU_STOP", L"platformres:TrayMenu\\manu-icon-pause.png", true},
          {L"Setting", L"platform:TRAYMENU_SETTING", L"platformres:TrayMenu\\manu-icon-setting.png", true},
          {L"Help", L"platform:TRAYMENU_HELP", L"", true},
          {L"Feedback", L"platform:TRAYMENU_FEEDBACK", L"", true},
          {L"Exit", L"platform:TRAYMENU_EXIT", L"", false},
      };
      for (const auto& row : rows) {
        // The signed-out head skips Open and STOP, so its menu starts at Setting.
        if (std::wstring(head) == L"NoBindHead" && (std::wstring(row.name) == L"Open" || std::wstring(row.name) == L"STOP")) {
          continue;
        }
        menu->AddItem(row.name, tessel::WNStringBundle::LoadStringW(row.key), row.icon, 24);
        // Every row except Exit, the last, is followed by a separator.
        if (row.separator) menu->AddSeparator(L"Lumo_menuSeperator");
      }
      menu->Open(200, 100);
      return menu;
    };
    // Each head gets its own picture, TrayMenu-BindHead and TrayMenu-NoBindHead.
    EXPECT_TRUE(xu::test::CaptureMenu(open_menu, ReviewPicturePath(std::wstring(L"TrayMenu-") + head))) << Narrow(head);
  }

  Ref<Element> wizard = Build(kMain, L"SyncDiskGUIMain");
  // One 600 by 340 picture element goes into FrameContain, as wide as Main\\1.png.
  Ref<Element> slide = xu::CreateElement(Kind::kImage);
  slide->SetSize(600, 340);
  slide->SetImage(L"platformres:Main\\1.png");
  wizard->Find(L"FrameContain")->AppendChild(slide.get());
  // Five radios named 0 to 4 go into the start page's group, and Select picks the first one by its
  // name "0".
  for (int i = 0; i < 5; ++i) {
    Ref<Element> radio = xu::CreateElement(Kind::kRadio);
    radio->SetName(std::to_wstring(i));
    radio->SetSize(16, 16);
    radio->SetMargins({5, 0, 0, 0});
    radio->SetStyle(L"Lumo_radioBtn");
    wizard->Find(L"RadioBtnGroup")->AppendChild(radio.get());
  }
  wizard->Find(L"RadioBtnGroup")->As<xu::RadioGroup>()->Select(L"0");
  CaptureForReview(wizard->As<xu::Window>(), L"SyncDiskGUIMain-Start");
  // The bind page: the start page is hidden and the setting page is shown with the account input.
  wizard->Find(L"StartPage")->Show(false);
  wizard->Find(L"MainBeginSetting")->Show(true);
  wizard->Find(L"InputAccount")->Show(true);
  wizard->Find(L"SettingTitle")->SetText(tessel::WNStringBundle::LoadStringW(L"platform:MAIN_BIND_TITLE"));
  CaptureForReview(wizard->As<xu::Window>(), L"SyncDiskGUIMain-Bind");
  // The folder page: the account input and BtnBind are hidden, the back and complete buttons and
  // SelectDir are shown, and the first step is marked with the tick picture.
  wizard->Find(L"InputAccount")->Show(false);
  wizard->Find(L"BtnBind")->Show(false);
  wizard->Find(L"StepBack")->Show(true);
  wizard->Find(L"BtnComplete")->Show(true);
  wizard->Find(L"SelectDir")->Show(true);
  wizard->Find(L"Face")->SetImage(L"platformres:avatar-default.png");
  wizard->Find(L"Name")->SetText(L"张三(10001)");
  wizard->Find(L"StcMainDir")->SetText(L"C:\\Users\\张三\\Lumo\\10001");
  wizard->Find(L"ImageBind")->SetImage(L"platformres:Main\\tick.png");
  // Num is found from ImageBind, since a window-wide search would meet two elements of that name.
  wizard->Find(L"ImageBind")->Find(L"Num")->Show(false);
  wizard->Find(L"ImageDir")->SetImage(L"platformres:Main\\main-nav-highlight.png");
  wizard->Find(L"SettingTitle")->SetText(tessel::WNStringBundle::LoadStringW(L"platform:MAIN_DIR_TITLE"));
  CaptureForReview(wizard->As<xu::Window>(), L"SyncDiskGUIMain-Folder");
  Close(wizard);
}

}  // namespace
