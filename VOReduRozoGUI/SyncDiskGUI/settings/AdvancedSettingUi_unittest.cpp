// The Advanced page: the folder it shows, the folder it proposes for a picked one, and what OK
// hands to the controller and the engine. The proposal rule itself: SyncFolderPick_unittest.cpp.
#include "VOReduRozoGUI/SyncDiskGUI/settings/AdvancedSettingUi.h"

#include "Util/FileUtil.h"
#include "Util/testing/TestProgram.h"
#include "VOReduRozoGUI/SyncDiskGUI/dialogs/MsgBox.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/SettingWindowTest.h"
#include "VOReduRozoGUI/tessel/StringBundle.h"
#include "VOReduRozoGUI/xu/Edit.h"

namespace {

// The account is 12345, syncing, with kStored as its folder. The fake browser and drive-type
// functions return picked_ and drive_type_ and record each owner, title and root they are asked
// for.
class AdvancedPageTest : public SettingWindowTest {
 protected:
  void SetUp() override {
    SettingWindowTest::SetUp();
    ConfigRecord& current = SyncDiskSetting().current_config();
    current.strVUNumber = L"12345";
    current.strLocalPath = kStored;
    SyncDiskSetting().set_login_state(kGuiSyncing);
    CAdvancedSettingUi::SetShellForTesting(
        [this](HWND owner, const std::wstring& title) {
          owners_.push_back(owner);
          titles_.push_back(title);
          return picked_;
        },
        [this](const std::wstring& root) {
          roots_.push_back(root);
          return drive_type_;
        });
  }
  void TearDown() override {
    // Restores the system functions so later tests get the shell's browser and GetDriveTypeW.
    CAdvancedSettingUi::SetShellForTesting(nullptr, nullptr);
    SettingWindowTest::TearDown();
  }
  void OpenAdvancedTab() {
    SettingWindow().Show();
    Select(L"Tab_Advanced");
  }
  xu::Edit* FolderEdit() { return Find<xu::Edit>(L"EditDir"); }

  static constexpr const wchar_t* kStored = L"C:\\Lumo\\12345";
  std::wstring picked_;
  UINT drive_type_ = DRIVE_FIXED;
  std::vector<HWND> owners_;
  std::vector<std::wstring> titles_;
  std::vector<std::wstring> roots_;
};

// Syncing and signing in show the stored folder and enable both controls; the other two states
// show an empty, disabled edit.
TEST_F(AdvancedPageTest, TheFolderShowsWhileBound) {
  const struct {
    uint32_t state;
    const wchar_t* shown;
    bool enabled;
  } cases[] = {{kGuiSyncing, kStored, true},
               {kGuiSigningIn, kStored, true},
               {kGuiSignedIn, L"", false},
               {kGuiSignedOut, L"", false}};
  for (const auto& c : cases) {
    SyncDiskSetting().set_login_state(c.state);
    OpenAdvancedTab();
    EXPECT_EQ(c.shown, FolderEdit()->GetText()) << c.state;
    EXPECT_EQ(c.enabled, FolderEdit()->IsEnabled()) << c.state;
    EXPECT_EQ(c.enabled, Find(L"BtnChangeDir")->IsEnabled()) << c.state;
  }
}

// Once the page loads while syncing, the engine's stored row for 12345 replaces the current
// record's path, both in the edit and in current_config.
TEST_F(AdvancedPageTest, TheFolderShownIsTheOneTheEngineStored) {
  ConfigRecord row = SyncDiskSetting().current_config();
  row.strLocalPath = L"C:\\Elsewhere\\12345";
  engine_->rows[12345] = row;
  OpenAdvancedTab();
  EXPECT_EQ(L"C:\\Elsewhere\\12345", FolderEdit()->GetText());
  EXPECT_EQ(L"C:\\Elsewhere\\12345", SyncDiskSetting().current_config().strLocalPath);
}

// A pick of D:\Data becomes D:\Data\Lumo\12345 in the edit; until OK, nothing is stored, written
// to the engine or shown in a box.
TEST_F(AdvancedPageTest, PickingProposesAFolderAndStoresNothing) {
  picked_ = L"D:\\Data";
  OpenAdvancedTab();
  ASSERT_TRUE(xu::test::Click(Find(L"BtnChangeDir")));
  EXPECT_EQ(L"D:\\Data\\Lumo\\12345", FolderEdit()->GetText());
  ASSERT_EQ(1u, owners_.size());
  // The owner is the settings window's own handle, the GA_ROOT ancestor of the page's window.
  EXPECT_EQ(SettingWindow().window()->OwnHandle(), owners_[0]) << "the browser belongs to the settings window";
  EXPECT_EQ(LoadPlatformText(L"SELECTDIR_TITLE"), titles_[0]);
  EXPECT_EQ(std::vector<std::wstring>{L"D:\\"}, roots_);
  EXPECT_EQ(kStored, SyncDiskSetting().current_config().strLocalPath);
  EXPECT_TRUE(engine_->account_writes.empty());
  EXPECT_TRUE(windows_.boxes.empty());
}

// Every drive type other than DRIVE_FIXED, a root with no drive included, keeps the stored folder
// in the edit and shows exactly one folder error box.
TEST_F(AdvancedPageTest, AFolderOffAFixedDriveIsRefusedWithTheFolderError) {
  for (UINT type : {DRIVE_REMOVABLE, DRIVE_REMOTE, DRIVE_CDROM, DRIVE_RAMDISK, DRIVE_NO_ROOT_DIR}) {
    windows_.boxes.clear();
    picked_ = L"E:\\Stick";
    drive_type_ = type;
    OpenAdvancedTab();
    xu::test::Click(Find(L"BtnChangeDir"));
    EXPECT_EQ(kStored, FolderEdit()->GetText()) << type;
    ASSERT_EQ(1u, windows_.boxes.size()) << type;
    EXPECT_EQ(LoadPlatformText(L"DIRERROR_TITLE"), windows_.boxes[0].title);
    EXPECT_EQ(LoadPlatformText(L"DIRERROR_DESP"), windows_.boxes[0].text);
    EXPECT_EQ(LoadPlatformText(L"MSGBOX_CAPTION"), windows_.boxes[0].caption);
    EXPECT_EQ(LoadPlatformText(L"DIRERROR_BUTTON"), windows_.boxes[0].buttons[0].text);
  }
}

// An empty pick returns before the drive-type query, so no root is recorded.
TEST_F(AdvancedPageTest, ACancelledBrowserChangesNothing) {
  picked_ = L"";
  OpenAdvancedTab();
  xu::test::Click(Find(L"BtnChangeDir"));
  EXPECT_EQ(kStored, FolderEdit()->GetText());
  EXPECT_TRUE(roots_.empty());
}

// Apply runs on an unshown layout, away from the window's OK. Only kGuiSyncing, with a non-empty
// edit that differs from kStored in any character, reaches the engine.
TEST_F(AdvancedPageTest, OKHandsAChangedFolderToTheEngineOnlyWhileSyncing) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring fixed = std::wstring(temp) + L"Lumo\\12345";  // a folder on the fixed system drive
  const std::wstring differs_in_case = L"c:\\lumo\\12345";
  const struct {
    const char* name;
    uint32_t state;
    std::wstring edit;
    bool written;
  } cases[] = {
      {"a new folder", kGuiSyncing, fixed, true},
      {"the stored folder", kGuiSyncing, kStored, false},
      {"an empty edit", kGuiSyncing, L"", false},
      {"only the letter case differs", kGuiSyncing, differs_in_case, true},
      {"signed in, not yet syncing", kGuiSignedIn, fixed, false},
      {"signing in", kGuiSigningIn, fixed, false},
  };
  // The page itself, on a layout of its own.
  Ref<xu::Window> layout = BuildUnshownLayout();
  ASSERT_TRUE(layout);
  for (const auto& c : cases) {
    engine_->account_writes.clear();
    SyncDiskSetting().current_config().strLocalPath = kStored;
    // Attach runs while syncing so Load fills and enables the edit; the case's own state is set
    // only afterwards, so Apply alone decides.
    SyncDiskSetting().set_login_state(kGuiSyncing);
    CAdvancedSettingUi page;
    page.Attach(layout->Find(L"AdvancedPage"));
    layout->Find(L"EditDir")->SetText(c.edit);
    SyncDiskSetting().set_login_state(c.state);
    page.Apply();
    page.Detach();
    // A write carries the edit's folder and the account number, and the current record takes the
    // new folder.
    ASSERT_EQ(c.written ? 1u : 0u, engine_->account_writes.size()) << c.name;
    if (c.written) {
      EXPECT_EQ(c.edit, engine_->account_writes[0].strLocalPath) << c.name;
      EXPECT_EQ(L"12345", engine_->account_writes[0].strVUNumber) << c.name;
      EXPECT_EQ(c.edit, SyncDiskSetting().current_config().strLocalPath) << c.name;
    } else {
      EXPECT_EQ(kStored, SyncDiskSetting().current_config().strLocalPath) << c.name;
    }
    EXPECT_TRUE(windows_.boxes.empty()) << c.name;
  }
  layout->Close();
}

// A drive letter with no drive behind it passes Apply's own checks, but further on, in
// MoveSyncFolder, it is refused with the folder error and nothing is written.
TEST_F(AdvancedPageTest, OKWithAFolderOnADriveThatIsNotThereShowsTheErrorAndChangesNothing) {
  OpenAdvancedTab();
  FolderEdit()->SetText(L"Q:\\Lumo\\12345");
  PressOK();
  EXPECT_TRUE(engine_->account_writes.empty());
  EXPECT_EQ(kStored, SyncDiskSetting().current_config().strLocalPath);
  ASSERT_EQ(1u, windows_.boxes.size());
  EXPECT_EQ(LoadPlatformText(L"DIRERROR_TITLE"), windows_.boxes[0].title);
}

// A fixed drive that does not say which bus it sits on may be a USB disk and is refused, but the
// box says so, not that the disk is removable or the folder holds files; a USB disk gets the
// fixed-disk text, and a disk known to be off USB is taken. The box as the user sees it is
// written beside the test program for review.
TEST_F(AdvancedPageTest, AFolderOnADriveWhoseBusIsUnknownIsRefusedForThatReason) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::wstring fixed = std::wstring(temp) + L"Lumo\\12345";  // on the fixed system drive
  const std::wstring drive = fixed.substr(0, 2);
  // It is static so the lambda can read each case's value without capturing.
  static int bus_type = 0;
  SetStorageBusTypeQueryForTesting([](wchar_t, int* type) {
    *type = bus_type;
    // A negative bus type makes the query report failure, the case where the drive cannot be
    // asked.
    return bus_type >= 0;
  });
  const struct {
    int bus_type;  // -1: the drive cannot be asked
    std::wstring text;
  } cases[] = {
      {-1, tessel::WNStringBundle::Format(LoadPlatformText(L"DIRERROR_DESP_BUS"), {drive})},
      {7, LoadPlatformText(L"DIRERROR_DESP")},
      {11, L""},
  };
  for (const auto& c : cases) {
    bus_type = c.bus_type;
    windows_.boxes.clear();
    engine_->account_writes.clear();
    SyncDiskSetting().current_config().strLocalPath = kStored;
    OpenAdvancedTab();
    FolderEdit()->SetText(fixed);
    PressOK();
    if (c.text.empty()) {
      EXPECT_EQ(1u, engine_->account_writes.size()) << c.bus_type;
      EXPECT_TRUE(windows_.boxes.empty()) << c.bus_type;
      continue;
    }
    EXPECT_TRUE(engine_->account_writes.empty()) << c.bus_type;
    EXPECT_EQ(kStored, SyncDiskSetting().current_config().strLocalPath) << c.bus_type;
    ASSERT_EQ(1u, windows_.boxes.size()) << c.bus_type;
    EXPECT_EQ(LoadPlatformText(L"DIRERROR_TITLE"), windows_.boxes[0].title) << c.bus_type;
    EXPECT_EQ(c.text, windows_.boxes[0].text) << c.bus_type;
  }
  // Restores the real query before the box is shown on its own.
  SetStorageBusTypeQueryForTesting(nullptr);
  // The formatted text for an unknown bus has no %s left and names the drive.
  EXPECT_EQ(std::wstring::npos, cases[0].text.find(L"%s"));
  EXPECT_NE(std::wstring::npos, cases[0].text.find(drive));

  const MsgBoxButton button[] = {{0, LoadPlatformText(L"DIRERROR_BUTTON")}};
  // The modal callback saves a capture of the box into the test program's folder, then closes it
  // so Show returns.
  xu::test::OnModal([](xu::Window& window) {
    EXPECT_TRUE(xu::test::Capture(window.OwnHandle(), TestProgramFolder() + L"\\DirError-UnknownBus.png"));
    window.Close();
  });
  // Shows the unknown-bus text in the program's own box with its single button, for the capture
  // above.
  SyncDiskMsgBox box;
  box.Show(nullptr, cases[0].text.c_str(), LoadPlatformText(L"DIRERROR_TITLE").c_str(),
           LoadPlatformText(L"MSGBOX_CAPTION").c_str(), button, 1);
}

// Captures the tab showing a path with non-ASCII characters.
TEST_F(AdvancedPageTest, TheAdvancedTabAsItLooks) {
  SyncDiskSetting().current_config().strLocalPath = L"C:\\users\\\u5F20\u4E09\\Lumo\\12345";
  OpenAdvancedTab();
  Capture(L"Setting-Advanced");
}

}  // namespace
