/*
 * Tests CTray against FakeNotifyShell, which records every notify-icon call (message and record)
 * in g_calls and answers each with g_answer. CTray keeps one stored record per identifier, and the
 * tests compare what was sent with what is stored. SetUp installs the fake before the tray exists,
 * and TearDown destroys the tray before restoring, so the tray's deleting calls also reach the
 * fake. One test runs with no entry point at all, and one runs on the real shell and saves a
 * screen picture.
 */
#include "VOReduRozoGUI/SyncDiskGUI/tray/Tray.h"

#include <gtest/gtest.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "Util/testing/TestProgram.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/FakeNotifyShell.h"
#include "Util/testing/WindowCapture.h"
#include "framework/testing/PumpMessages.h"

namespace {

// These are references to the fake's static members, so clearing or setting them here changes what
// the fake records and answers.
std::vector<FakeNotifyShell::Call>& g_calls = FakeNotifyShell::calls;
BOOL& g_answer = FakeNotifyShell::answer;

// Gives a distinct non-null handle for each n, so the tests can tell which icon was sent or
// stored.
HICON Icon(int n) { return reinterpret_cast<HICON>(static_cast<uintptr_t>(0x1000 + n)); }

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeNotifyShell::Install();
    tray_ = std::make_unique<CTray>(GetModuleHandleW(nullptr));
    // Load returns the running count of holds on the shell library, which is 1 for this only tray.
    ASSERT_EQ(1, tray_->Load());
  }
  void TearDown() override {
    tray_.reset();
    FakeNotifyShell::Restore();
  }

  // Adds icon 0 with icon 1 and the tip "tip", and forgets the calls.
  void AddIconZero() {
    ASSERT_EQ(1, tray_->AddIcon(window_, Icon(1), L"tip", 0));
    g_calls.clear();
  }

  // The fake only records this handle and compares it; no call ever uses it as a window.
  HWND window_ = reinterpret_cast<HWND>(0x1234);
  std::unique_ptr<CTray> tray_;
};

// The first add for an identifier sends NIM_ADD. A second add for the same identifier sends
// NIM_MODIFY and replaces the stored icon and tip, so the count stays 1.
TEST_F(TrayTest, AddIconSendsAnAddOnceAndAModifyForAStoredIdentifier) {
  ASSERT_EQ(1, tray_->AddIcon(window_, Icon(1), L"Lumo 同步盘", 0));
  ASSERT_EQ(1u, g_calls.size());
  const _NOTIFYICONDATAEXW& added = g_calls[0].record;
  EXPECT_EQ(static_cast<DWORD>(NIM_ADD), g_calls[0].message);
  EXPECT_EQ(sizeof(_NOTIFYICONDATAEXW), added.cbSize);
  EXPECT_EQ(window_, added.hWnd);
  EXPECT_EQ(0u, added.uID);
  EXPECT_EQ(7u, added.uFlags);
  EXPECT_EQ(0x401u, added.uCallbackMessage);
  EXPECT_EQ(Icon(1), added.hIcon);
  EXPECT_STREQ(L"Lumo 同步盘", added.szTip);

  ASSERT_EQ(1, tray_->AddIcon(window_, Icon(2), L"again", 0));
  EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), g_calls[1].message);
  EXPECT_EQ(1u, tray_->IconCount());
  EXPECT_EQ(Icon(2), tray_->Find(0)->hIcon);
  EXPECT_STREQ(L"again", tray_->GetTip(0));
}

// A refused add returns 0 and stores nothing, and GetTip returns null for an absent identifier.
TEST_F(TrayTest, AnIconTheShellRefusesIsNotStored) {
  g_answer = FALSE;
  EXPECT_EQ(0, tray_->AddIcon(window_, Icon(1), L"tip", 0));
  EXPECT_EQ(0u, tray_->IconCount());
  EXPECT_EQ(nullptr, tray_->GetTip(0));
}

// ModifyIcon flags only the fields that differ from the stored record, but it sends even when
// nothing differs (flags 0). A null tip differs from "tip" and is stored as an empty string.
TEST_F(TrayTest, ModifyIconFlagsOnlyWhatDiffersFromTheStoredRecord) {
  const struct {
    const char* what;
    int icon;
    const wchar_t* tip;
    UINT flags;
  } cases[] = {
      {"nothing differs (still sent)", 1, L"tip", 0},
      {"a new icon", 2, L"tip", NIF_ICON},
      {"a new tip", 1, L"other", NIF_TIP},
      {"both", 2, L"other", NIF_ICON | NIF_TIP},
      {"an absent tip against a stored one", 1, nullptr, NIF_TIP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts again from icon 1 with the tip "tip" under identifier 0, and with no
    // recorded calls.
    tray_->RemoveAllIcons();
    AddIconZero();
    ASSERT_EQ(1, tray_->ModifyIcon(Icon(c.icon), c.tip, 0));
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), g_calls[0].message);
    EXPECT_EQ(c.flags, g_calls[0].record.uFlags);
    EXPECT_EQ(Icon(c.icon), tray_->Find(0)->hIcon);
    EXPECT_STREQ(c.tip ? c.tip : L"", tray_->GetTip(0));
  }
}

// When the shell refuses, no change reaches the stored record. So icon 2 with "tip" then differs
// only in the icon, because "new" was never stored.
TEST_F(TrayTest, ARefusedChangeLeavesTheStoredRecordSoTheNextOneIsComparedWithIt) {
  AddIconZero();
  g_answer = FALSE;
  EXPECT_EQ(0, tray_->ModifyIcon(Icon(2), L"new", 0));
  EXPECT_EQ(0, tray_->SetIcon(0, Icon(3)));
  EXPECT_EQ(0, tray_->SetTip(L"newer", 0));
  EXPECT_EQ(Icon(1), tray_->Find(0)->hIcon);
  EXPECT_STREQ(L"tip", tray_->GetTip(0));
  g_answer = TRUE;
  g_calls.clear();
  ASSERT_EQ(1, tray_->ModifyIcon(Icon(2), L"tip", 0));
  EXPECT_EQ(static_cast<UINT>(NIF_ICON), g_calls[0].record.uFlags);
}

TEST_F(TrayTest, SetIconAndSetTipSendOneFlagEach) {
  AddIconZero();
  ASSERT_EQ(1, tray_->SetIcon(0, Icon(5)));
  ASSERT_EQ(1, tray_->SetTip(L"正在登录…", 0));
  ASSERT_EQ(2u, g_calls.size());
  EXPECT_EQ(static_cast<UINT>(NIF_ICON), g_calls[0].record.uFlags);
  EXPECT_EQ(Icon(5), g_calls[0].record.hIcon);
  EXPECT_EQ(static_cast<UINT>(NIF_TIP), g_calls[1].record.uFlags);
  EXPECT_STREQ(L"正在登录…", g_calls[1].record.szTip);
  EXPECT_EQ(Icon(5), tray_->Find(0)->hIcon);
  EXPECT_STREQ(L"正在登录…", tray_->GetTip(0));
}

// Identifier 7 was never added, so each call fails before any call reaches the shell.
TEST_F(TrayTest, OperationsOnAnIdentifierThatIsNotStoredFailWithoutTheShell) {
  AddIconZero();
  EXPECT_EQ(0, tray_->ModifyIcon(Icon(1), L"x", 7));
  EXPECT_EQ(0, tray_->SetIcon(7, Icon(1)));
  EXPECT_EQ(0, tray_->SetTip(L"x", 7));
  EXPECT_EQ(nullptr, tray_->GetTip(7));
  EXPECT_TRUE(g_calls.empty());
}

// A 400-character text is cut to 127 characters for the tip, 255 for the balloon text and 63 for
// its title, which leaves room for the terminator in 128, 256 and 64 character fields.
TEST_F(TrayTest, LongTextsAreCutToTheirFields) {
  const std::wstring long_text(400, L'字');
  ASSERT_EQ(1, tray_->AddIcon(window_, Icon(1), long_text.c_str(), 0));
  EXPECT_EQ(std::wstring(127, L'字'), tray_->GetTip(0));
  ASSERT_EQ(1, tray_->ShowBalloon(long_text.c_str(), long_text.c_str(), 10000, nullptr));
  EXPECT_EQ(std::wstring(255, L'字'), g_calls.back().record.szInfo);
  EXPECT_EQ(std::wstring(63, L'字'), g_calls.back().record.szInfoTitle);
  // The comparison of tips covers the whole field: a change in the 127th character counts.
  std::wstring changed(127, L'字');
  // Only the last kept character changes, and that is still enough to set NIF_TIP.
  changed[126] = L'x';
  ASSERT_EQ(1, tray_->ModifyIcon(Icon(1), changed.c_str(), 0));
  EXPECT_EQ(static_cast<UINT>(NIF_TIP), g_calls.back().record.uFlags);
}

// A balloon always modifies identifier 0. A given icon is sent with NIF_ICON but the stored icon
// stays Icon(1). With no icon, the stored one is sent and only NIF_INFO is set. The text, title
// and timeout are stored.
TEST_F(TrayTest, ABalloonModifiesIconZeroAndStoresItsTextButNotItsIcon) {
  const struct {
    const char* what;
    HICON icon;
    UINT flags;
    HICON sent_icon;
  } cases[] = {
      {"with an icon", Icon(9), NIF_INFO | NIF_ICON, Icon(9)},
      {"without an icon", nullptr, NIF_INFO, Icon(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tray_->RemoveAllIcons();
    AddIconZero();
    ASSERT_EQ(1, tray_->ShowBalloon(L"同步完成", L"Lumo", 10000, c.icon));
    ASSERT_EQ(1u, g_calls.size());
    const _NOTIFYICONDATAEXW& sent = g_calls[0].record;
    EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), g_calls[0].message);
    EXPECT_EQ(c.flags, sent.uFlags);
    EXPECT_EQ(c.sent_icon, sent.hIcon);
    EXPECT_EQ(0u, sent.uID);
    EXPECT_EQ(10000u, sent.uTimeout);
    EXPECT_EQ(static_cast<DWORD>(NIIF_USER), sent.dwInfoFlags);
    EXPECT_STREQ(L"同步完成", sent.szInfo);
    EXPECT_STREQ(L"Lumo", sent.szInfoTitle);
    const _NOTIFYICONDATAEXW* stored = tray_->Find(0);
    EXPECT_EQ(Icon(1), stored->hIcon);
    EXPECT_STREQ(L"同步完成", stored->szInfo);
    EXPECT_STREQ(L"Lumo", stored->szInfoTitle);
    EXPECT_EQ(10000u, stored->uTimeout);
  }
}

TEST_F(TrayTest, ABalloonWithoutIconZeroFailsWithoutTheShell) {
  // Only identifier 3 exists, so the balloon has no icon 0 and fails with no shell call.
  ASSERT_EQ(1, tray_->AddIcon(window_, Icon(1), L"tip", 3));
  g_calls.clear();
  EXPECT_EQ(0, tray_->ShowBalloon(L"text", L"title", 10000, nullptr));
  EXPECT_TRUE(g_calls.empty());
}

// Deletes are sent in identifier order (0, then 1). A refused delete makes the result 0, but the
// icons are forgotten anyway.
TEST_F(TrayTest, RemoveAllIconsDeletesEveryIconAndForgetsThemEvenWhenADeleteFails) {
  ASSERT_EQ(1, tray_->AddIcon(window_, Icon(1), L"a", 0));
  ASSERT_EQ(1, tray_->AddIcon(window_, Icon(2), L"b", 1));
  g_calls.clear();
  EXPECT_EQ(1, tray_->RemoveAllIcons());
  ASSERT_EQ(2u, g_calls.size());
  EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), g_calls[0].message);
  EXPECT_EQ(0u, g_calls[0].record.uID);
  EXPECT_EQ(1u, g_calls[1].record.uID);
  EXPECT_EQ(0u, tray_->IconCount());

  ASSERT_EQ(1, tray_->AddIcon(window_, Icon(1), L"a", 0));
  g_answer = FALSE;
  EXPECT_EQ(0, tray_->RemoveAllIcons());
  EXPECT_EQ(0u, tray_->IconCount());
}

// Two loads take the second tray to 3 holds. Destroying it sends one delete and drops all of its
// holds, which leaves 1 for the first tray; the count reaches 0 only when the first tray goes.
TEST_F(TrayTest, TheDestructorDeletesTheIconsAndTheLibraryGoesWithTheLastHolder) {
  auto second = std::make_unique<CTray>(GetModuleHandleW(nullptr));
  EXPECT_EQ(2, second->Load());
  EXPECT_EQ(3, second->Load());
  ASSERT_EQ(1, second->AddIcon(window_, Icon(1), L"a", 0));
  g_calls.clear();
  second.reset();
  ASSERT_EQ(1u, g_calls.size());
  EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), g_calls[0].message);
  EXPECT_EQ(1, CTray::IsLoaded()) << "the first tray still holds the library";
  tray_.reset();
  EXPECT_EQ(0, CTray::IsLoaded());
}

// A second call returns the same handle. The window is an invisible popup named after its class,
// and it is destroyed together with the tray.
TEST_F(TrayTest, TheHiddenWindowIsAPopupOfItsOwnClassMadeOnce) {
  HWND hidden = tray_->CreateHiddenWindow();
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden, tray_->CreateHiddenWindow());
  wchar_t text[64] = {};
  GetClassNameW(hidden, text, 64);
  EXPECT_STREQ(L"TRAYWINDOW", text);
  GetWindowTextW(hidden, text, 64);
  EXPECT_STREQ(L"TRAYWINDOW", text);
  EXPECT_TRUE(GetWindowLongW(hidden, GWL_STYLE) & WS_POPUP);
  EXPECT_FALSE(IsWindowVisible(hidden));
  tray_.reset();
  EXPECT_FALSE(IsWindow(hidden));
}

// This is a plain TEST, so the fake is not installed. With a null entry point, Load fails and
// every operation returns 0, and nothing is recorded.
TEST(TrayLoadTest, WithoutTheEntryPointNothingLoadsAndNothingReachesTheShell) {
  g_calls.clear();
  ReplaceShellNotifyIconForTesting(nullptr);
  {
    CTray tray(GetModuleHandleW(nullptr));
    EXPECT_EQ(0, tray.Load());
    EXPECT_EQ(0, CTray::IsLoaded());
    EXPECT_EQ(0, tray.AddIcon(nullptr, nullptr, L"tip", 0));
    EXPECT_EQ(0, tray.ShowBalloon(L"text", L"title", 1000, nullptr));
    EXPECT_EQ(0, tray.RemoveAllIcons());
  }
  RestoreShellNotifyIconForTesting();
  EXPECT_TRUE(g_calls.empty());
}

// Stops the enumeration (returns FALSE) at the first visible tooltip window with the balloon
// style, and writes its handle through found.
BOOL CALLBACK FindShownBalloon(HWND window, LPARAM found) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  if (lstrcmpiW(name, L"tooltips_class32") == 0 && (style & TTS_BALLOON) && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// The balloon tip window on the screen (the shell's, in its own process), or null.
HWND ShownBalloon() {
  HWND balloon = nullptr;
  EnumWindows(&FindShownBalloon, reinterpret_cast<LPARAM>(&balloon));
  return balloon;
}

// The real shell of the test's Wine: an icon of the program's own resources and a Chinese
// balloon on it. The screen's picture is written beside the test program for review.
TEST(TrayShellTest, TheRealShellTakesTheIconAndAChineseBalloon) {
  CTray tray(GetModuleHandleW(nullptr));
  ASSERT_EQ(1, tray.Load());
  HWND window = tray.CreateHiddenWindow();
  ASSERT_TRUE(window);
  // LR_SHARED icons are owned by the system, so the test never destroys them.
  HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(224), IMAGE_ICON, 16, 16, LR_SHARED));
  HICON plain = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(229), IMAGE_ICON, 16, 16, LR_SHARED));
  ASSERT_TRUE(icon);
  ASSERT_TRUE(plain);
  ASSERT_EQ(1, tray.AddIcon(window, icon, L"Lumo 同步盘", 0));
  EXPECT_EQ(1, tray.ModifyIcon(icon, L"文件同步已开启", 0));
  EXPECT_EQ(1, tray.ShowBalloon(L"张三，欢迎使用 Lumo 同步盘，放进同步文件夹的文件会自动同步。", L"登录成功", 10000, plain));
  // Wine's tray (another process) shows the balloon a while after it was asked for.
  HWND balloon = nullptr;
  // Pumps this thread's messages until a balloon is found or the limit passes, so that the other
  // process can show the balloon.
  EXPECT_TRUE(PumpMessagesUntil([&] { return (balloon = ShownBalloon()) != nullptr; }, 20000))
      << "the shell showed no balloon";
  // Its painting is the shell's: have it done before the picture is taken.
  if (balloon) UpdateWindow(balloon);
  EXPECT_TRUE(CaptureWindowToPng(GetDesktopWindow(), TestProgramFolder() + L"\\TrayBalloon.png"));
  // An empty text asks the shell to take the balloon down before the icon is removed.
  EXPECT_EQ(1, tray.ShowBalloon(L"", L"", 1000, nullptr));
  EXPECT_EQ(1, tray.RemoveAllIcons());
}

}  // namespace
