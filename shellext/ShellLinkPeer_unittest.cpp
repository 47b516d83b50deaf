#include "shellext/ShellLinkPeer.h"

#include <gtest/gtest.h>

#include "shellext/SharedWindowBlock.h"
#include "shellext/testing/FakeLumoProcess.h"
#include "shellext/testing/ShellExtTestSupport.h"

namespace shellext {
namespace {

// A message-only window of this test program, which is not Lumo.exe.
class OwnWindow {
 public:
  OwnWindow() {
    window_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  ~OwnWindow() { DestroyWindow(window_); }
  HWND get() const { return window_; }
  uint32_t word() const { return uint32_t(reinterpret_cast<uintptr_t>(window_)); }

 private:
  HWND window_;
};

TEST(ShellLinkPeerTest, OnlyThePublishedWindowOfLumoExe) {
  FakeLumoProcess fake(UniqueLinkNames());
  ASSERT_TRUE(fake.Start());
  const HWND program = WindowFromBlockWord(fake.window_word());
  OwnWindow own;
  ASSERT_NE(nullptr, own.get());

  CShellLinkPeer peer;
  EXPECT_TRUE(peer.IsProgramWindow(program, fake.window_word()));
  EXPECT_TRUE(peer.IsProgramWindow(program, fake.window_word()));  // remembered
  EXPECT_FALSE(peer.IsProgramWindow(program, 0));                   // nothing published
  EXPECT_FALSE(peer.IsProgramWindow(program, own.word()));          // not the published window
  EXPECT_FALSE(peer.IsProgramWindow(nullptr, fake.window_word()));
  // Published, but this program's window: its executable is not Lumo.exe.
  EXPECT_FALSE(peer.IsProgramWindow(own.get(), own.word()));

  DWORD process = 0;
  EXPECT_TRUE(IsWindowOfProcessImage(program, L"LUMO.EXE", &process));
  EXPECT_EQ(fake.process_id(), process);
  EXPECT_FALSE(IsWindowOfProcessImage(own.get(), L"Lumo.exe", &process));

  fake.Quit();  // the window goes with its program
  EXPECT_FALSE(peer.IsProgramWindow(program, fake.window_word()));
}

}  // namespace
}  // namespace shellext
