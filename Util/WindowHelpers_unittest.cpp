#include "Util/WindowHelpers.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowHelpersTest, CentresOnTheWorkArea) {
  struct Case {
    RECT work;
    int width, height;
    LONG x, y;
  };
  const Case cases[] = {
      {{0, 0, 1280, 984}, 400, 300, 440, 342},
      {{60, 0, 1340, 1024}, 400, 300, 500, 362},   // taskbar on the left
      {{0, 40, 1280, 1024}, 400, 300, 440, 382},   // taskbar at the top
      {{0, 0, 800, 600}, 1000, 700, -100, -50},    // larger than the screen: centred still
  };
  for (const auto& c : cases) {
    const POINT at = CenteredOnWorkArea(c.work, c.width, c.height);
    EXPECT_EQ(c.x, at.x);
    EXPECT_EQ(c.y, at.y);
  }
}

TEST(WindowHelpersTest, CoversScreen) {
  struct Case {
    RECT window;
    bool covers;
  };
  const Case cases[] = {
      {{0, 0, 1280, 1024}, true},   {{-8, -8, 1288, 1032}, true}, {{1, 0, 1280, 1024}, false},
      {{0, 0, 1279, 1024}, false},  {{0, 0, 1280, 1000}, false},  {{0, 1, 1280, 1024}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.covers, CoversScreen(c.window, 1280, 1024));
}

TEST(WindowHelpersTest, AcceptableBrowseDrives) {
  EXPECT_TRUE(IsAcceptableBrowseDrive(DRIVE_FIXED));
  EXPECT_TRUE(IsAcceptableBrowseDrive(DRIVE_REMOVABLE));
  EXPECT_TRUE(IsAcceptableBrowseDrive(DRIVE_REMOTE));
  EXPECT_FALSE(IsAcceptableBrowseDrive(DRIVE_CDROM));
  EXPECT_FALSE(IsAcceptableBrowseDrive(DRIVE_RAMDISK));
  EXPECT_FALSE(IsAcceptableBrowseDrive(DRIVE_NO_ROOT_DIR));
  EXPECT_FALSE(IsAcceptableBrowseDrive(DRIVE_UNKNOWN));
}

TEST(WindowHelpersTest, NoFullScreenForNothingOrTheDesktop) {
  EXPECT_FALSE(IsFullScreenWindow(nullptr));
  EXPECT_FALSE(IsFullScreenWindow(GetDesktopWindow()));
}

TEST(WindowHelpersTest, EnumerationFindsAWindowByRectangleAndAPopupByOwner) {
  HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPED, 13, 17, 211, 97, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, owner);
  HWND popup = CreateWindowExW(0, L"STATIC", L"popup", WS_POPUP, 0, 0, 10, 10, owner, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, popup);
  RECT actual;
  ASSERT_TRUE(GetWindowRect(owner, &actual));

  FindWindowByRectParam by_rect;
  by_rect.rect = actual;
  EnumWindows(&FindWindowByRectProc, reinterpret_cast<LPARAM>(&by_rect));
  EXPECT_EQ(owner, by_rect.found);

  FindPopupOfOwnerParam by_owner;
  by_owner.owner = owner;
  EnumWindows(&FindPopupOfOwnerProc, reinterpret_cast<LPARAM>(&by_owner));
  EXPECT_EQ(popup, by_owner.found);

  DestroyWindow(popup);
  DestroyWindow(owner);
}

}  // namespace
