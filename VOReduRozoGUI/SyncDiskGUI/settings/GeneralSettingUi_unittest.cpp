// The General page: it shows AutoLogin and the tray-tip setting, and OK writes exactly the
// columns that changed.
#include "VOReduRozoGUI/SyncDiskGUI/settings/GeneralSettingUi.h"

#include "Util/RegistryValue.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/StartWithComputer.h"

#include "VOReduRozoGUI/SyncDiskGUI/testing/SettingWindowTest.h"
#include "VOReduRozoGUI/xu/CheckButton.h"

namespace {

using GeneralPageTest = SettingWindowTest;

// All four pairs of AutoLogin and tray-tip values are shown as stored, each on a fresh opening of
// the window.
TEST_F(GeneralPageTest, TheBoxesShowTheStoredValues) {
  for (DWORD auto_login : {0u, 1u}) {
    for (uint32_t tips : {0u, 1u}) {
      SetStoredAutoLogin(auto_login);
      SyncDiskSetting().common_config().uiShowTrayTips = tips;
      SettingWindow().Show();
      EXPECT_EQ(auto_login != 0, Find<xu::CheckButton>(L"CheckBtnStartUp")->IsChecked());
      EXPECT_EQ(tips != 0, Find<xu::CheckButton>(L"CheckBtnShowTip")->IsChecked());
    }
  }
}

// Each round starts from AutoLogin 0 and tips 1. A change gives exactly one common write: mask
// 0x20000 for the start box, 0x400 for the tips box, and 0x20400 when both change.
TEST_F(GeneralPageTest, OKWritesTheChangedColumnsOnly) {
  const struct {
    const char* name;
    bool click_start_up;
    bool click_show_tip;
    std::vector<uint32_t> masks;  // SetCommonConfig calls, in order
    DWORD auto_login;             // the registry value afterwards
    uint32_t tips;
  } cases[] = {
      {"nothing changed", false, false, {}, 0, 1},
      // Whatever changed reaches the engine in one call.
      {"start with the computer", true, false, {0x20000}, 1, 1},
      {"tray tips", false, true, {0x400}, 0, 0},
      {"both", true, true, {0x20400}, 1, 0},
  };
  // The page itself, on a layout of its own.
  Ref<xu::Window> layout = BuildUnshownLayout();
  ASSERT_TRUE(layout);
  for (const auto& c : cases) {
    SetStoredAutoLogin(0);
    SyncDiskSetting().common_config().uiShowTrayTips = 1;
    // uiStartWithComputer is reset as well, since the test expects it to follow the new AutoLogin
    // value.
    SyncDiskSetting().common_config().uiStartWithComputer = 0;
    engine_->common_writes.clear();
    CGeneralSettingUi page;
    page.Attach(layout->Find(L"GeneralPage"));
    auto* start_up = layout->Find(L"CheckBtnStartUp")->As<xu::CheckButton>();
    auto* show_tip = layout->Find(L"CheckBtnShowTip")->As<xu::CheckButton>();
    if (c.click_start_up) start_up->SetChecked(!start_up->IsChecked());
    if (c.click_show_tip) show_tip->SetChecked(!show_tip->IsChecked());
    page.Apply();
    page.Detach();
    EXPECT_EQ(c.masks, engine_->CommonMasks()) << c.name;
    EXPECT_EQ(c.auto_login, StoredAutoLogin()) << c.name;
    EXPECT_EQ(c.tips, SyncDiskSetting().common_config().uiShowTrayTips) << c.name;
    EXPECT_EQ(c.auto_login, SyncDiskSetting().common_config().uiStartWithComputer) << c.name;
    // Every common write goes to the record numbered 0.
    for (const auto& write : engine_->common_writes) EXPECT_EQ(L"0", write.record.strVUNumber) << c.name;
  }
  layout->Close();
}

// The same change to both boxes, made through the window's OK, gives one write with both bits and
// stores AutoLogin once.
TEST_F(GeneralPageTest, OKThroughTheWindowWritesTheRegistryOnceAndTheBothColumns) {
  SettingWindow().Show();
  ASSERT_TRUE(xu::test::Click(Find(L"CheckBtnStartUp")));
  ASSERT_TRUE(xu::test::Click(Find(L"CheckBtnShowTip")));
  PressOK();
  EXPECT_EQ((std::vector<uint32_t>{0x20400}), engine_->CommonMasks());
  EXPECT_EQ(1u, StoredAutoLogin());
  EXPECT_EQ(0u, SyncDiskSetting().common_config().uiShowTrayTips);
}

// Turning the box on and off twice checks that the user's Run entry holds the quoted program path
// when on and is gone when off.
TEST_F(GeneralPageTest, StartWithTheComputerIsTheUsersRunEntryForTheProgram) {
  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  Ref<xu::Window> layout = BuildUnshownLayout();
  ASSERT_TRUE(layout);
  auto* start_up = layout->Find(L"CheckBtnStartUp")->As<xu::CheckButton>();
  for (bool start : {true, false, true, false}) {
    CGeneralSettingUi page;
    page.Attach(layout->Find(L"GeneralPage"));
    start_up->SetChecked(start);
    page.Apply();
    page.Detach();
    std::wstring command;
    EXPECT_EQ(start, ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kRunValueName, 0, &command)) << start;
    if (start) {
      EXPECT_EQ(L"\"" + std::wstring(program) + L"\"", command);
    }
  }
  layout->Close();
  // The last round already removed the entry, so this checks that removing it again still
  // succeeds.
  EXPECT_TRUE(SetStartWithComputer(false)) << "removing an absent entry succeeds";
}

// Cancel skips Apply: nothing is written, and reopening reads the stored values again, not the
// clicked ones.
TEST_F(GeneralPageTest, CancelWritesNothingAndTheNextOpeningShowsTheStoredValues) {
  SettingWindow().Show();
  xu::test::Click(Find(L"CheckBtnStartUp"));
  xu::test::Click(Find(L"CheckBtnShowTip"));
  PressCancel();
  EXPECT_TRUE(engine_->common_writes.empty());
  EXPECT_EQ(0u, StoredAutoLogin());
  SettingWindow().Show();
  EXPECT_FALSE(Find<xu::CheckButton>(L"CheckBtnStartUp")->IsChecked());
  EXPECT_TRUE(Find<xu::CheckButton>(L"CheckBtnShowTip")->IsChecked());
}

// With the engine ports cleared, OK still changes the registry value and the in-memory record.
TEST_F(GeneralPageTest, WithoutTheEngineTheRegistryAndTheRecordStillChange) {
  SyncDiskSetting().SetPortsForTesting(nullptr, nullptr);
  SettingWindow().Show();
  xu::test::Click(Find(L"CheckBtnStartUp"));
  xu::test::Click(Find(L"CheckBtnShowTip"));
  PressOK();
  EXPECT_EQ(1u, StoredAutoLogin());
  EXPECT_EQ(0u, SyncDiskSetting().common_config().uiShowTrayTips);
}

// With the AutoLogin value deleted, the box shows unchecked and opening writes nothing, so the
// read-back still reports it missing as 0xFFFF.
TEST_F(GeneralPageTest, AMissingAutoLoginValueShowsAnEmptyBoxAndNothingIsWritten) {
  SHDeleteValueW(HKEY_CURRENT_USER, kLumoRegistryKey, L"AutoLogin");
  SettingWindow().Show();
  EXPECT_FALSE(Find<xu::CheckButton>(L"CheckBtnStartUp")->IsChecked());
  EXPECT_EQ(0xFFFFu, StoredAutoLogin()) << "still missing";
}

// Captures the tab with AutoLogin on.
TEST_F(GeneralPageTest, TheGeneralTabAsItLooks) {
  SetStoredAutoLogin(1);
  SettingWindow().Show();
  Capture(L"Setting-General");
}

}  // namespace
