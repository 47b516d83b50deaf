/*
 * Tests the tray menu in two layers. SpaceBarValue and PlaceMenuAtCursor are checked as plain
 * functions against tables of cases. TrayMenuTest then drives a real SyncDiskGUITrayMenu on the
 * booted platform with a FakeTrayHost, and reads back the menu's rows, its head and the calls that
 * reached the host. The last tests send keys and clicks through the program's loop, once with
 * another thread's window holding the foreground as the shell's tray does after a right click.
 */
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Util/NetworkState.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/ProgramLoopKeys.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/TrayTestSupport.h"
#include "VOReduRozoGUI/xu/Progress.h"

namespace {

// The threshold is 62914560 bytes. One byte above it with 2 GiB total gives 6291456100 /
// 2147483648 = 2, so the real percentage is smaller than the sliver of 3. Against 1000 GiB it
// gives 0. ~0ull takes the used >= total branch, so 100 comes back without an overflowing
// multiply.
TEST(TraySpaceBarTest, TheBarShowsASliverForLittleUseAndNeverMoreThanFull) {
  const uint64_t kGiB = 1ull << 30;
  const struct {
    const char* what;
    uint64_t used, total;
    int value;
  } cases[] = {
      {"no total: no bar", 5, 0, -1},
      {"nothing used", 0, 2 * kGiB, 3},
      {"exactly 60 MiB", 62914560, 2 * kGiB, 3},
      {"one byte more: the real percentage", 62914561, 2 * kGiB, 2},
      {"one byte more of a very large total", 62914561, 1000 * kGiB, 0},
      {"half", kGiB, 2 * kGiB, 50},
      {"full", 2 * kGiB, 2 * kGiB, 100},
      {"more used than the total", 5 * kGiB, 2 * kGiB, 100},
      {"the largest counts", ~0ull, 2 * kGiB, 100},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, SpaceBarValue(c.used, c.total)) << c.what;
}

// A menu moves only when cursor plus its size exceeds the screen. At 1115 + 165 = 1280 = screen
// width it stays. At 1116 it would reach 1281, so it moves to 1116 - 165 = 951. Likewise 725 + 300
// = 1025 > 1024 gives 725 - 300 = 425.
TEST(TrayMenuPlacementTest, TheMenuOpensAtTheCursorAndFlipsAwayFromTheScreensEdges) {
  const SIZE menu = {165, 300};
  const SIZE screen = {1280, 1024};
  const struct {
    const char* what;
    POINT cursor;
    POINT at;
  } cases[] = {
      {"middle", {600, 400}, {600, 400}},
      {"right edge", {1270, 400}, {1105, 400}},
      {"bottom edge", {600, 1010}, {600, 710}},
      {"bottom-right corner (the taskbar's tray)", {1270, 1010}, {1105, 710}},
      {"just fits", {1115, 724}, {1115, 724}},
      {"one pixel too far", {1116, 725}, {951, 425}},
  };
  for (const auto& c : cases) {
    const POINT at = PlaceMenuAtCursor(c.cursor, menu, screen);
    EXPECT_EQ(c.at.x, at.x) << c.what;
    EXPECT_EQ(c.at.y, at.y) << c.what;
  }
}

// Answers for the network probe. The head test switches to Offline to make the bound head show the
// offline face even when a face picture exists.
RouteTableAnswer Online() { return RouteTableAnswer::kDefaultRoute; }
RouteTableAnswer Offline() { return RouteTableAnswer::kNoDefaultRoute; }

class TrayMenuTest : public BootedPlatformTest {
 protected:
  // The click handler is turned on here because otherwise a clicked item never reaches
  // OnMenuEvent, as WithoutTheClickHandlerAChosenItemDoesNothing checks.
  void SetUp() override {
    BootedPlatformTest::SetUp();
    SetNetworkProbeForTesting(&Online, nullptr);
    menu_.SetClickHandler(true);
  }
  // An open menu is closed first, while the platform is still up, so its end event runs before the
  // probe is reset and the platform torn down.
  void TearDown() override {
    if (menu_.popup()) menu_.popup()->Close();
    SetNetworkProbeForTesting(nullptr, nullptr);
    BootedPlatformTest::TearDown();
  }

  // The rows of the open menu after its head: item names, "-" for a separator.
  std::vector<std::wstring> Rows() const {
    std::vector<std::wstring> rows;
    xu::PopupMenu* popup = menu_.popup();
    if (!popup) return rows;
    // Child 0 is the "Title" item that carries the head, so rows start at 1.
    for (size_t i = 1; i < popup->Children().size(); ++i) {
      auto* item = popup->Children()[i]->As<xu::MenuItem>();
      rows.push_back(item->IsSeparator() ? L"-" : item->Name());
    }
    return rows;
  }
  xu::Element* Head() const {
    xu::PopupMenu* popup = menu_.popup();
    // The head is the content that Show set on the Title item from BuildHead's result.
    return popup ? popup->Children()[0]->As<xu::MenuItem>()->Content() : nullptr;
  }
  xu::MenuItem* Item(const wchar_t* name) const {
    xu::PopupMenu* popup = menu_.popup();
    // Hidden rows are never appended by Show, so a hidden item's name gives null here.
    for (const auto& child : popup->Children()) {
      if (child->Name() == name) return child->As<xu::MenuItem>();
    }
    return nullptr;
  }
  // Shows the menu and clicks the item as the user would.
  void Choose(const wchar_t* name) {
    // Every call builds a fresh menu from the current host state. The click goes through the
    // toolkit, so the listener and OnMenuClickSink path is exercised, not OnMenuEvent alone.
    menu_.Show();
    ASSERT_TRUE(menu_.popup());
    xu::MenuItem* item = Item(name);
    ASSERT_TRUE(item) << "no item";
    ASSERT_TRUE(xu::test::Click(item));
  }

  FakeTrayHost host_;
  SyncDiskGUITrayMenu menu_{&host_};
};

// Each row but Exit has a separator after it. States 1 and 3 expect the bound head with its bar; 0
// and 2 expect the sign-in link. Unbound states hide Open, STOP and Continue whatever the paused
// flag is, because BuildHead returns before reading it. Cases run in order on one menu object, so
// a bound case after an unbound one also checks that Open comes back.
TEST_F(TrayMenuTest, TheItemsFollowTheLoginStateAndThePausedFlag) {
  const std::vector<std::wstring> syncing = {L"Open", L"-", L"STOP", L"-", L"Setting", L"-",
                                             L"Help", L"-", L"Feedback", L"-", L"Exit"};
  const std::vector<std::wstring> paused = {L"Open", L"-", L"Continue", L"-", L"Setting", L"-",
                                            L"Help", L"-", L"Feedback", L"-", L"Exit"};
  const std::vector<std::wstring> signed_out = {L"Setting", L"-", L"Help", L"-", L"Feedback", L"-", L"Exit"};
  const struct {
    const char* what;
    uint32_t state, paused;
    const std::vector<std::wstring>* rows;
    bool bound_head;
  } cases[] = {
      {"syncing", 1, 0, &syncing, true},
      {"syncing, paused", 1, 1, &paused, true},
      {"signing in", 3, 0, &syncing, true},
      {"signed out", 0, 0, &signed_out, false},
      {"signed in, folder step not done", 2, 0, &signed_out, false},
      {"signed out after a pause", 0, 1, &signed_out, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_.login_state = c.state;
    host_.paused = c.paused;
    menu_.Show();
    ASSERT_TRUE(menu_.popup());
    EXPECT_TRUE(menu_.popup()->IsOpen());
    EXPECT_EQ(*c.rows, Rows());
    ASSERT_TRUE(Head());
    EXPECT_EQ(c.bound_head, Head()->Find(L"SizePG") != nullptr);
    EXPECT_EQ(!c.bound_head, Head()->Find(L"StcBind") != nullptr);
    EXPECT_EQ(SyncDiskGUITrayMenu::kMenuWidth, menu_.popup()->GetSize().cx);
  }
}

// Continue is absent with the host unpaused. Open and Exit have no icon in the table, so their
// image reads empty.
TEST_F(TrayMenuTest, ItemsCarryTheirTextsIconsAndHeight) {
  menu_.Show();
  const struct {
    const wchar_t* name;
    const wchar_t* text;
    const wchar_t* icon;
  } cases[] = {
      {L"Open", L"打开同步文件夹", L""},
      {L"STOP", L"暂停同步", L"platformres:TrayMenu\\manu-icon-pause.png"},
      {L"Setting", L"设置", L"platformres:TrayMenu\\manu-icon-setting.png"},
      {L"Exit", L"退出", L""},
  };
  for (const auto& c : cases) {
    xu::MenuItem* item = Item(c.name);
    ASSERT_TRUE(item);
    EXPECT_EQ(c.text, item->GetText());
    EXPECT_EQ(c.icon, item->GetImage());
    EXPECT_EQ(SyncDiskGUITrayMenu::kItemHeight, item->GetSize().cy);
    EXPECT_TRUE(item->IsAutoWidth());
  }
}

// In the case with no total, SpaceBarValue gives -1 and the bar's value is never set, so it stays
// at 0. 12 MiB is under 60 MiB and shows the sliver 3. 3 GiB of 2 GiB is held at 100, while the
// figures still show both numbers as they are.
TEST_F(TrayMenuTest, TheBoundHeadShowsTheAccountItsSpaceAndItsFace) {
  const uint64_t kGiB = 1ull << 30;
  const struct {
    const char* what;
    uint32_t state;
    bool online;
    const wchar_t* face_file;
    uint64_t used, total;
    const wchar_t* face;
    const wchar_t* size;
    int bar;  // -1: the bar is left as the layout made it
  } cases[] = {
      {"syncing, online, no face picture", 1, true, L"", 12 * (1ull << 20), 2 * kGiB, L"platformres:avatar-default.png",
       L"12.00MB/2.00GB", 3},
      {"syncing with a face picture", 1, true, L"C:\\faces\\10001.png", kGiB, 2 * kGiB, L"C:\\faces\\10001.png",
       L"1.00GB/2.00GB", 50},
      {"offline", 1, false, L"C:\\faces\\10001.png", 0, 2 * kGiB, L"platformres:avatar-default-offline.png",
       L"0.00KB/2.00GB", 3},
      {"signing in", 3, true, L"C:\\faces\\10001.png", 0, 2 * kGiB, L"platformres:avatar-default-offline.png",
       L"0.00KB/2.00GB", 3},
      {"no total yet: no figures", 1, true, L"", 512, 0, L"platformres:avatar-default.png", L"", -1},
      {"more used than the total", 1, true, L"", 3 * kGiB, 2 * kGiB, L"platformres:avatar-default.png",
       L"3.00GB/2.00GB", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetNetworkProbeForTesting(c.online ? &Online : &Offline, nullptr);
    host_.login_state = c.state;
    host_.face_picture = c.face_file;
    host_.used = c.used;
    host_.total = c.total;
    menu_.Show();
    ASSERT_TRUE(Head());
    EXPECT_EQ(c.face, Head()->Find(L"Face")->GetImage());
    EXPECT_EQ(L"张三(10001)", Head()->Find(L"Name")->GetText());
    EXPECT_EQ(c.size, Head()->Find(L"Size")->GetText());
    auto* bar = Head()->Find(L"SizePG")->As<xu::Progress>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(c.bar < 0 ? 0 : c.bar, bar->GetValue());
  }
}

// The figures are shown whole: beside the face where they fit, else on a row of their own under
// it, with the bar below them, inside the head.
TEST_F(TrayMenuTest, TheSpaceFiguresFitInTheHead) {
  const uint64_t kGiB = 1ull << 30;
  const struct {
    const char* what;
    uint64_t used, total;
    const wchar_t* picture;
  } cases[] = {
      {"short figures", 12 * (1ull << 20), 2 * kGiB, nullptr},
      {"a 10 GB account", 500050, 10 * kGiB, L"TrayMenuWideFigures"},
      {"a large account", 1234 * kGiB, 2048 * kGiB, nullptr},
  };
  // Whichever place BuildHead chose for the figures, beside the face or on the row under it, the
  // same four checks must hold.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_.login_state = 1;
    host_.used = c.used;
    host_.total = c.total;
    // The cursor is set before each capture so the captured menu always opens at the same spot.
    if (c.picture) {
      const auto open = [&] {
        SetCursorPos(300, 200);
        menu_.Show();
        return Ref<xu::PopupMenu>(menu_.popup());
      };
      EXPECT_TRUE(xu::test::CaptureMenu(open, ReviewPicture(c.picture)));
    }
    menu_.Show();
    ASSERT_TRUE(Head());
    xu::Element* size = Head()->Find(L"Size");
    xu::Element* bar = Head()->Find(L"SizePG");
    EXPECT_LE(size->TextWidth(size->GetText()), size->GetSize().cx) << "the figures are not cut";
    EXPECT_LE(size->GetRect().right, Head()->GetSize().cx);
    EXPECT_LE(size->GetRect().bottom, bar->GetRect().top) << "the bar is below the figures";
    EXPECT_LE(bar->GetRect().bottom, Head()->GetSize().cy);
    menu_.popup()->Close();
  }
}

// The StcBind handler is bound through handlers_ only in the unbound head, and it asks the host
// for ShowLoginWnd(0).
TEST_F(TrayMenuTest, TheSignedOutHeadShowsTheOfflineFaceAndItsLinkSignsIn) {
  host_.login_state = 0;
  menu_.Show();
  ASSERT_TRUE(Head());
  EXPECT_EQ(L"platformres:avatar-default-offline.png", Head()->Find(L"Face")->GetImage());
  ASSERT_TRUE(xu::test::Click(Head()->Find(L"StcBind")));
  EXPECT_EQ(std::vector<std::string>{"ShowLoginWnd(0)"}, host_.calls);
}

TEST_F(TrayMenuTest, ItemsAskTheHost) {
  const struct {
    const wchar_t* item;
    const char* call;
  } cases[] = {
      {L"Open", "OpenSyncFolder"},
      {L"Setting", "ShowSettingWindow"},
      {L"Help", "OpenWebPage /Lumo_faq"},
      {L"Feedback", "OpenWebPage /Lumo_support"},
      {L"Exit", "ExitApp"},
  };
  // Calls are cleared per case, and each Choose opens a new menu, since the previous choice closed
  // the last one.
  for (const auto& c : cases) {
    host_.calls.clear();
    Choose(c.item);
    EXPECT_EQ(std::vector<std::string>{c.call}, host_.calls);
    EXPECT_FALSE(menu_.popup()) << "a chosen item closes the menu, which lets it go";
  }
}

// The first Choose finds the host unpaused: it sets the flag to 1 and calls PauseEngine. The
// Continue row then shows, and choosing it calls ContinueEngine.
TEST_F(TrayMenuTest, StopPausesOnceAndContinueTakesItsPlace) {
  Choose(L"STOP");
  Choose(L"Continue");  // the next menu offers Continue
  EXPECT_EQ(0u, host_.paused);
  // Two STOPs from menus opened before the flag changed pause the engine once.
  menu_.Show();
  // The fresh menu must offer STOP and not Continue, since the flag is back at 0.
  xu::MenuItem* first = Item(L"Continue") ? nullptr : Item(L"STOP");
  ASSERT_TRUE(first);
  EXPECT_EQ(0, menu_.OnMenuEvent(xu::kEventButtonClick, first));
  // The second click on the same item finds Paused() already 1 and skips PauseEngine, which leaves
  // three calls in all.
  EXPECT_EQ(0, menu_.OnMenuEvent(xu::kEventButtonClick, first));
  EXPECT_EQ(1u, host_.paused);
  EXPECT_EQ((std::vector<std::string>{"PauseEngine", "ContinueEngine", "PauseEngine"}), host_.calls);
  menu_.popup()->Close();
  menu_.Show();
  EXPECT_TRUE(Item(L"Continue"));
  EXPECT_FALSE(Item(L"STOP"));
}

// Head() is an element but not a MenuItem, so the dynamic_cast in OnMenuEvent fails. An end event
// fails even with a real item as its sender.
TEST_F(TrayMenuTest, OnlyAClickWithASenderIsCarriedOut) {
  menu_.Show();
  EXPECT_EQ(E_FAIL, menu_.OnMenuEvent(xu::kEventButtonClick, nullptr));
  EXPECT_EQ(E_FAIL, menu_.OnMenuEvent(xu::kEventEnd, Item(L"Exit")));
  EXPECT_EQ(E_FAIL, menu_.OnMenuEvent(xu::kEventButtonClick, Head()));
  EXPECT_EQ(0, menu_.OnMenuEvent(xu::kEventButtonClick, Item(L"Help")));
  EXPECT_EQ(std::vector<std::string>{"OpenWebPage /Lumo_faq"}, host_.calls);
}

TEST_F(TrayMenuTest, WithoutTheClickHandlerAChosenItemDoesNothing) {
  menu_.SetClickHandler(false);
  Choose(L"Exit");
  EXPECT_TRUE(host_.calls.empty());
}

// Show's handlers_.RemoveAll() unbinds the first menu's end handler. Closing the first menu
// therefore never reaches OnMenuClosed and leaves popup_ on the second.
TEST_F(TrayMenuTest, ANewMenuReplacesTheOpenOneAndClosingLetsItGo) {
  menu_.Show();
  Ref<xu::PopupMenu> first(menu_.popup());
  menu_.Show();
  EXPECT_NE(first.get(), menu_.popup());
  first->Close();
  ASSERT_TRUE(menu_.popup()) << "the old menu's end leaves the new one";
  menu_.popup()->Close();
  EXPECT_FALSE(menu_.popup());
}

TEST_F(TrayMenuTest, TheMenuOpensAtTheCursorInsideTheScreen) {
  // The cursor is put two pixels from the bottom-right corner, so the menu must move left and up.
  // It is read back so the expectation uses the position the system holds.
  SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 2, GetSystemMetrics(SM_CYSCREEN) - 2);
  POINT cursor;
  GetCursorPos(&cursor);
  menu_.Show();
  const SIZE size = menu_.popup()->GetSize();
  const POINT expected = PlaceMenuAtCursor(cursor, size, {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
  EXPECT_EQ(expected.x, menu_.point().x);
  EXPECT_EQ(expected.y, menu_.point().y);
  RECT shown;
  ASSERT_TRUE(GetWindowRect(menu_.popup()->OwnHandle(), &shown));
  EXPECT_EQ(expected.x, shown.left);
  EXPECT_EQ(expected.y, shown.top);
}

// 12 MiB used gives the bar its sliver in the signed-in picture.
TEST_F(TrayMenuTest, TheMenusAsTheyLook) {
  host_.used = 12 * (1ull << 20);
  for (uint32_t state : {1u, 0u}) {
    host_.login_state = state;
    const auto open = [&] {
      SetCursorPos(300, 200);
      menu_.Show();
      return Ref<xu::PopupMenu>(menu_.popup());
    };
    EXPECT_TRUE(xu::test::CaptureMenu(open, ReviewPicture(state ? L"TrayMenuSyncing" : L"TrayMenuSignedOut"))) << state;
  }
}

// Through Lumo.exe's own loop the open menu takes the arrow keys, Enter and Escape. A menu that
// another program's window deactivated before the keys came (it closes, as it should) is opened
// again.
TEST_F(TrayMenuTest, TheArrowsEnterAndEscapeWorkThroughTheProgramsLoop) {
  const struct {
    const char* what;
    uint32_t state;
    std::vector<UINT> keys;
    std::vector<std::string> calls;
  } cases[] = {
      {"signed in: Open, STOP, Setting", 1, {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, {"ShowSettingWindow"}},
      {"signed in: up from the bottom", 1, {VK_UP, VK_RETURN}, {"ExitApp"}},
      {"signed out: Setting first", 0, {VK_DOWN, VK_RETURN}, {"ShowSettingWindow"}},
      {"signed out: Escape", 0, {VK_DOWN, VK_ESCAPE}, {}},
  };
  // Signed in, the rows run Open, STOP, Setting, so three Downs reach Setting. Signed out, Setting
  // is the first row. A single Up selects the last row, Exit. Escape closes without a call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_.login_state = c.state;
    ProgramLoopKeys keys;
    for (UINT key : c.keys) keys.Key(key);
    auto open_menu = [&] {
      if (menu_.popup()) menu_.popup()->Close();
      host_.calls.clear();
      menu_.Show();
    };
    auto menu_window = [&] { return menu_.popup() ? menu_.popup()->OwnHandle() : nullptr; };
    ASSERT_TRUE(keys.RunUntilKept(open_menu, menu_window));
    EXPECT_EQ(c.calls, host_.calls);
    // After Enter or Escape the menu's end event has run OnMenuClosed, which cleared popup_.
    EXPECT_FALSE(menu_.popup()) << "the menu closed";
  }
}

// The shell's tray window as the right click leaves it: a window of another thread that has the
// foreground and the keyboard. The thread runs a loop of its own until the object goes.
class ShellTrayStandIn {
 public:
  // A private message in the WM_APP range. SetForegroundWindow and SetFocus run on the window's
  // own thread, since SetFocus acts only on windows of the calling thread's queue.
  static constexpr UINT kTakeForeground = WM_APP + 0x51;
  ShellTrayStandIn() {
    // The constructor waits on this event until the thread has set window_ and thread_id_, which
    // TakeForeground and the destructor use.
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, made] {
      WNDCLASSW window_class = {};
      window_class.lpfnWndProc = &Procedure;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = L"LumoShellTrayStandIn";
      RegisterClassW(&window_class);
      window_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"LumoShellTrayStandIn", L"", WS_POPUP | WS_VISIBLE, 900, 980,
                                300, 40, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
      thread_id_ = GetCurrentThreadId();
      SetEvent(made);
      MSG message;
      while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
      DestroyWindow(window_);
    });
    WaitForSingleObject(made, INFINITE);
    CloseHandle(made);
  }
  ~ShellTrayStandIn() {
    // WM_QUIT ends the thread's GetMessage loop. The window is then destroyed on the thread that
    // made it, and join waits for that.
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  // The user's right click on the icon: the shell's window becomes the foreground one.
  void TakeForeground() { SendMessageW(window_, kTakeForeground, 0, 0); }
  HWND window() const { return window_; }
  // The centre of the window made at (900, 980) with size 300 by 40.
  POINT Middle() const { return {1050, 1000}; }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kTakeForeground) {
      SetForegroundWindow(window);
      SetFocus(window);
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }
  std::thread thread_;
  HWND window_ = nullptr;
  DWORD thread_id_ = 0;
};

// The menu as a right click on the icon opens it, with the shell's tray window in the foreground,
// and the keyboard's and the mouse's input as the system delivers it: the arrows, Enter and
// Escape reach the menu, and a click on another window closes it.
TEST_F(TrayMenuTest, OpenedFromTheShellsTrayTheMenuTakesTheKeyboardAndAClickElsewhereClosesIt) {
  // A hidden popup window plays the icon's window. Show brings it to the foreground and makes it
  // the menu's owner.
  ShellTrayStandIn shell;
  HWND icon_window = CreateWindowExW(0, L"STATIC", L"TRAYWINDOW", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
  menu_.SetOwnerWindow(icon_window);
  const struct {
    const char* what;
    std::vector<UINT> keys;
    bool click_elsewhere;
    std::vector<std::string> calls;
  } cases[] = {
      {"Open, STOP, Setting", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, false, {"ShowSettingWindow"}},
      {"up from the bottom", {VK_UP, VK_RETURN}, false, {"ExitApp"}},
      {"Escape", {VK_DOWN, VK_ESCAPE}, false, {}},
      {"a click on the shell's window", {VK_DOWN}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host_.login_state = 1;
    ProgramLoopKeys keys;
    for (UINT key : c.keys) keys.Press({key});
    // The click lands in the middle of the other thread's window, and the run waits until the
    // menu's end has cleared popup_.
    if (c.click_elsewhere) keys.ClickAt(shell.Middle()).WaitUntil([&] { return !menu_.popup(); });
    auto open_menu = [&] {
      if (menu_.popup()) menu_.popup()->Close();
      host_.calls.clear();
      // The other thread's window takes the foreground first, leaving the state a right click on
      // the tray icon leaves, before Show opens the menu.
      shell.TakeForeground();
      SetCursorPos(600, 400);
      menu_.Show();
    };
    auto menu_window = [&] { return menu_.popup() ? menu_.popup()->OwnHandle() : nullptr; };
    ASSERT_TRUE(keys.RunUntilKept(open_menu, menu_window));
    EXPECT_EQ(c.calls, host_.calls);
    EXPECT_FALSE(menu_.popup()) << "the menu closed";
  }
  // The owner is cleared before the window is destroyed, so the menu no longer holds its handle.
  menu_.SetOwnerWindow(nullptr);
  DestroyWindow(icon_window);
}

}  // namespace
