// The wizard's folder step: the page with the folder browser and the settings controller's check
// (the sync folder a picked folder stands for: SyncFolderPick_unittest.cpp).
#include "VOReduRozoGUI/SyncDiskGUI/wizard/MainSelectDirUi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/WizardTestFixture.h"

namespace {

using window_testing::Narrow;
using window_testing::PlatformText;

// The fake browser counts calls and records the owner and title; an empty pick_ acts as a cancel
// by returning false.
class SelectDirTest : public window_testing::WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    CSyncDiskGUIMainSelectDirUi::SetFolderBrowserForTesting(
        [this](HWND owner, const std::wstring& title, std::wstring* folder) {
          ++browses_;
          owner_ = owner;
          title_ = title;
          if (pick_.empty()) return false;
          *folder = pick_;
          return true;
        });
    controller().current_config().strVUNumber = L"10001";
    controller().current_config().strUserName = L"张三";
    // Every test starts from an account that already has a folder of its own.
    controller().current_config().strLocalPath = L"C:\\Lumo\\10001";
  }
  void TearDown() override {
    // The seam is static and the lambda captures this fixture, so it must be reset before the
    // fixture goes away.
    CSyncDiskGUIMainSelectDirUi::SetFolderBrowserForTesting(nullptr);
    WizardTest::TearDown();
  }
  CSyncDiskGUIMainSelectDirUi& page() { return wizard_->select_dir_page(); }
  void ClickChange() { ASSERT_TRUE(xu::test::Click(Find(L"StcChangeDir"))); }

  std::wstring pick_;
  int browses_ = 0;
  HWND owner_ = nullptr;
  std::wstring title_;
};

TEST_F(SelectDirTest, TheFolderStepShowsTheAccountAndItsFolder) {
  Show(7);
  EXPECT_TRUE(Visible(L"SelectDir"));
  EXPECT_EQ(L"C:\\Lumo\\10001", Find(L"StcMainDir")->GetText());
  // The name label is the display name followed by the account number in parentheses.
  EXPECT_EQ(L"张三(10001)", Find(L"Name")->GetText());
  // No face picture is set, so the default avatar is shown.
  EXPECT_EQ(L"platformres:avatar-default.png", Find(L"Face")->GetImage());
  page().Show(0);
  EXPECT_FALSE(Visible(L"SelectDir"));

  // Without a folder of its own the account gets the default one, which the step names.
  controller().current_config().strLocalPath.clear();
  page().Show(1);
  // (Which drive it is depends on the free space, which other programs change meanwhile.)
  const std::wstring shown = Find(L"StcMainDir")->GetText();
  // std::min keeps substr in range when the label is empty, where substr(1) would throw; the
  // expected value is any drive letter followed by :\Lumo.
  EXPECT_EQ(L":\\Lumo", shown.substr(std::min<size_t>(1, shown.size()))) << Narrow(shown);
}

TEST_F(SelectDirTest, APickedFolderOnAFixedDriveBecomesTheSyncFolder) {
  ScopedTempDir folder;
  pick_ = folder.path();
  Show(7);
  ClickChange();
  EXPECT_EQ(1, browses_);
  // The browser is owned by the wizard's window.
  EXPECT_EQ(wizard_->window()->OwnHandle(), owner_);
  EXPECT_EQ(PlatformText(L"SELECTDIR_TITLE"), title_);
  // The sync folder is the picked folder plus Lumo and the account number.
  const std::wstring expected = folder.path() + L"\\Lumo\\10001";
  EXPECT_EQ(expected, Find(L"StcMainDir")->GetText());
  EXPECT_EQ(expected, std::wstring(controller().LocalPath()));
  EXPECT_EQ(1u, page().folder_changed());
  EXPECT_FALSE(ScopedTempDir::Exists(expected)) << "the engine makes the folder, not the page";
  // An accepted pick shows no message box.
  EXPECT_TRUE(tray_.boxes.empty());
}

// Neither a cancel nor a folder the controller refuses may touch the label, the stored path or the
// flag; only the refusal shows a box.
TEST_F(SelectDirTest, ARefusedOrCancelledPickChangesNothing) {
  const struct {
    const char* what;
    const wchar_t* pick;
    size_t boxes;
  } cases[] = {
      {"cancelled", L"", 0},
      {"no such drive", L"B:\\Data", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tray_.boxes.clear();
    pick_ = c.pick;
    Show(7);
    ClickChange();
    EXPECT_EQ(L"C:\\Lumo\\10001", Find(L"StcMainDir")->GetText());
    EXPECT_EQ(L"C:\\Lumo\\10001", std::wstring(controller().LocalPath()));
    EXPECT_EQ(0u, page().folder_changed());
    ASSERT_EQ(c.boxes, tray_.boxes.size());
    if (c.boxes) {
      EXPECT_EQ(PlatformText(L"DIRERROR_DESP"), tray_.boxes[0].text);
    }
    // The wizard is closed so the next case begins from a fresh Show(7).
    wizard_->Close();
  }
}

}  // namespace
