#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Util/testing/TestProgram.h"
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayHost.h"
#include "VOReduRozoGUI/platform/PlatformBoot.h"
#include "VOReduRozoGUI/platform/ResourcePackageLoader.h"
#include "VOReduRozoGUI/xu/testing/XuTesting.h"

// Test support of the tray's windows: a host that records what the windows ask of the program,
// and the shipped resource package booted as the program boots it. Test thread only.

// The host as the tray's windows see it: state the test sets, actions recorded by name.
class FakeTrayHost : public ITrayHost {
 public:
  uint32_t LoginState() override { return login_state; }
  bool ShowTrayTips() override { return show_tray_tips; }
  uint32_t Paused() override { return paused; }
  void SetPaused(uint32_t value) override { paused = value; }
  uint64_t SpaceUsed() override { return used; }
  uint64_t SpaceTotal() override { return total; }
  void SetSpace(uint64_t new_used, uint64_t new_total) override {
    used = new_used;
    total = new_total;
    calls.push_back("SetSpace");
  }
  std::wstring DisplayName() override { return display_name; }
  bool FacePicture(std::wstring* path) override {
    *path = face_picture;
    return !face_picture.empty();
  }
  std::wstring SyncFolder() override { return sync_folder; }
  void ShowLoginWnd(int exit_if_unsigned) override {
    calls.push_back("ShowLoginWnd(" + std::to_string(exit_if_unsigned) + ")");
  }
  BOOL OpenSyncFolder() override {
    calls.push_back("OpenSyncFolder");
    return TRUE;
  }
  BOOL SetLoggingInTip() override {
    calls.push_back("SetLoggingInTip");
    return logging_in_tip_result;
  }
  bool PauseEngine() override {
    calls.push_back("PauseEngine");
    return true;
  }
  bool ContinueEngine() override {
    calls.push_back("ContinueEngine");
    return true;
  }
  void ShowSettingWindow() override { calls.push_back("ShowSettingWindow"); }
  void ExitApp() override { calls.push_back("ExitApp"); }
  void OpenWebPage(const wchar_t* path) override {
    std::string narrow;
    for (const wchar_t* c = path; c && *c; ++c) narrow.push_back(static_cast<char>(*c));
    calls.push_back("OpenWebPage " + narrow);
  }

  int Count(const std::string& call) const {
    int n = 0;
    for (const std::string& c : calls) n += c == call;
    return n;
  }

  uint32_t login_state = 1;
  bool show_tray_tips = true;
  uint32_t paused = 0;
  uint64_t used = 0;
  uint64_t total = 0x80000000ull;
  std::wstring display_name = L"张三(10001)";
  std::wstring face_picture;
  std::wstring sync_folder = L"C:\\Lumo\\10001";
  BOOL logging_in_tip_result = TRUE;
  std::vector<std::string> calls;
};

// The buttons of an open SyncDiskMsgBox, in order.
inline std::vector<xu::Element*> MsgBoxButtons(xu::Window& window) {
  std::vector<xu::Element*> buttons;
  for (const auto& child : window.Find(L"BtnList")->Children()) buttons.push_back(child.get());
  return buttons;
}

// The shipped resource package, booted as the program boots it once for each test suite (the
// boot takes seconds under Wine); modal actions left by a test are dropped after it.
class BootedPlatformTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform_ = new PlatformHost();
    BootSteps steps = DefaultBootSteps();
    steps.load_resource_package = [] { return LoadResourcePackageFrom(LUMO_RESOURCE_PACKAGE_PATH); };
    steps.show_failure = [](const std::wstring&, const std::wstring&) { ADD_FAILURE() << "the boot failed"; };
    booted_ = BootPlatformWith(platform_, steps) != FALSE;
  }
  static void TearDownTestSuite() {
    ShutdownPlatformHost(platform_);
    delete platform_;
    platform_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(booted_) << "the platform did not boot"; }
  void TearDown() override { xu::test::ClearModalActions(); }

  // Where a review picture goes: beside the test program.
  static std::wstring ReviewPicture(const std::wstring& name) { return TestProgramFolder() + L"\\" + name + L".png"; }

  // Writes the picture of a shown window for review, once it is painted.
  static void CaptureForReview(xu::Window* window, const std::wstring& name) {
    EXPECT_TRUE(xu::test::Capture(window->OwnHandle(), ReviewPicture(name)));
  }

  static inline PlatformHost* platform_ = nullptr;
  static inline bool booted_ = false;
};
