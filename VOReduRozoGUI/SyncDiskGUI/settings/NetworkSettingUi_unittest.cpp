// The Network page and its proxy panel: what they show of the stored common record, and the
// columns OK writes (only what changed, in one store per part).
#include "VOReduRozoGUI/SyncDiskGUI/settings/NetworkSettingUi.h"

#include "VOReduRozoGUI/SyncDiskGUI/settings/ProxySettingUi.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/SettingWindowTest.h"
#include "VOReduRozoGUI/xu/CheckButton.h"
#include "VOReduRozoGUI/xu/Combo.h"
#include "VOReduRozoGUI/xu/Edit.h"

namespace {

// Fixture over the settings window. Its helpers open the Network tab, reach the shared common
// record and find elements by name.
class NetworkPageTest : public SettingWindowTest {
 protected:
  // Each call shows the page again from the record as it stands at that moment; the loops below
  // rely on this after changing the record.
  void OpenNetworkTab() {
    SettingWindow().Show();
    Select(L"Tab_Network");
  }
  ConfigRecord& common() { return SyncDiskSetting().common_config(); }
  xu::Edit* Edit(const wchar_t* name) { return Find<xu::Edit>(name); }
  xu::Combo* ProxyCombo() { return Find<xu::Combo>(L"ComboProxy"); }
  // Reads the label's "color" look value. It stays 0 if parsing fails, which matches neither label
  // colour.
  xu::Argb LabelColor(const wchar_t* name) {
    xu::Argb color = 0;
    xu::ParseColor(Find(name)->LookValue(L"color"), &color);
    return color;
  }
};

// Types 1, 2 and 3 each select their radio. Only type 3 enables the speed edit and shows 300. Type
// 7, which no radio offers, leaves the group with no selection.
TEST_F(NetworkPageTest, TheDownloadSettingShowsTheStoredType) {
  const struct {
    uint32_t type;
    const wchar_t* selected;
    bool speed_enabled;
    const wchar_t* speed_text;
  } cases[] = {
      {1, L"RadioDownLoadFirst", false, L""},
      {2, L"RadioDownNetFirst", false, L""},
      {3, L"RadioDownUser", true, L"300"},
      {7, L"", false, L""},
  };
  for (const auto& c : cases) {
    common().uiDownloadType = c.type;
    // The speed is 300 in every case, so the empty edit for types 1, 2 and 7 shows that the page
    // hides the speed, not that none is stored.
    common().uiDownloadSpeed = 300;
    OpenNetworkTab();
    EXPECT_EQ(c.selected, Find<xu::RadioGroup>(L"DownSetting")->Selected()) << c.type;
    EXPECT_EQ(c.speed_enabled, Edit(L"EditDownSpeed")->IsEnabled()) << c.type;
    EXPECT_EQ(c.speed_text, Edit(L"EditDownSpeed")->GetText()) << c.type;
  }
}

// Clicking the user-speed radio enables the edit with the stored 128, even though the stored type
// is 1. Clicking another radio disables and empties the edit.
TEST_F(NetworkPageTest, ChoosingTheUserSpeedOffersTheStoredSpeed) {
  common().uiDownloadType = 1;
  common().uiDownloadSpeed = 128;
  OpenNetworkTab();
  ASSERT_TRUE(xu::test::Click(Find(L"RadioDownUser")));
  EXPECT_TRUE(Edit(L"EditDownSpeed")->IsEnabled());
  EXPECT_EQ(L"128", Edit(L"EditDownSpeed")->GetText());
  ASSERT_TRUE(xu::test::Click(Find(L"RadioDownNetFirst")));
  EXPECT_FALSE(Edit(L"EditDownSpeed")->IsEnabled());
  EXPECT_EQ(L"", Edit(L"EditDownSpeed")->GetText());
}

// Each case stores a type and speed, picks a radio and may type a limit, then checks the saved
// masks and the resulting columns. An empty or zero limit falls back to type 1 and keeps the old
// speed. "abc" with type 1 stored changes nothing, and "12ab" stores 12.
TEST_F(NetworkPageTest, OKStoresTheDownloadTypeAndSpeedThatChanged) {
  const struct {
    const char* name;
    uint32_t stored_type, stored_speed;
    const wchar_t* choice;
    const wchar_t* typed;  // replaces the speed field's text (null: left as shown)
    std::vector<uint32_t> masks;
    uint32_t type, speed;
  } cases[] = {
      {"download first again", 1, 1, L"RadioDownLoadFirst", nullptr, {}, 1, 1},
      {"download first", 3, 64, L"RadioDownLoadFirst", nullptr, {0x800}, 1, 64},
      {"network first", 1, 1, L"RadioDownNetFirst", nullptr, {0x800}, 2, 1},
      {"a new limit", 1, 1, L"RadioDownUser", L"512", {0x840}, 3, 512},
      {"the same limit", 3, 512, L"RadioDownUser", L"512", {}, 3, 512},
      {"the limit as shown", 3, 512, L"RadioDownUser", nullptr, {}, 3, 512},
      {"another limit", 3, 512, L"RadioDownUser", L"256", {0x840}, 3, 256},
      {"digits then text", 1, 1, L"RadioDownUser", L"12ab", {0x840}, 3, 12},
      {"an empty limit", 2, 9, L"RadioDownUser", L"", {0x800}, 1, 9},
      {"a zero limit", 3, 9, L"RadioDownUser", L"0", {0x800}, 1, 9},
      {"not a number", 1, 9, L"RadioDownUser", L"abc", {}, 1, 9},
  };
  // The page itself, on a layout of its own.
  Ref<xu::Window> layout = BuildUnshownLayout();
  ASSERT_TRUE(layout);
  // Each case attaches and detaches a new page on the same layout, so every case starts from Load
  // with that case's stored record.
  for (const auto& c : cases) {
    common().uiDownloadType = c.stored_type;
    common().uiDownloadSpeed = c.stored_speed;
    // The write history is cleared for each case, so CommonMasks holds only this case's saves; an
    // empty vector means nothing was saved.
    engine_->common_writes.clear();
    CNetworkSettingUi page;
    page.Attach(layout->Find(L"NetworkPage"));
    layout->Find(L"DownSetting")->As<xu::RadioGroup>()->Select(c.choice);
    // The text is set after the radio is chosen, so it is what Apply reads.
    if (c.typed) layout->Find(L"EditDownSpeed")->SetText(c.typed);
    page.Apply();
    page.Detach();
    EXPECT_EQ(c.masks, engine_->CommonMasks()) << c.name;
    EXPECT_EQ(c.type, common().uiDownloadType) << c.name;
    EXPECT_EQ(c.speed, common().uiDownloadSpeed) << c.name;
  }
  layout->Close();
}

// The same path through the real window: click, empty the edit, type 512 and press OK. One save
// carries both download columns.
TEST_F(NetworkPageTest, OKAppliesTheDownloadSettingThroughTheWindow) {
  OpenNetworkTab();
  ASSERT_TRUE(xu::test::Click(Find(L"RadioDownUser")));
  Edit(L"EditDownSpeed")->SetText(L"");
  ASSERT_TRUE(xu::test::TypeText(Edit(L"EditDownSpeed"), L"512"));
  PressOK();
  EXPECT_EQ(std::vector<uint32_t>{0x840}, engine_->CommonMasks());
  EXPECT_EQ(3u, common().uiDownloadType);
  EXPECT_EQ(512u, common().uiDownloadSpeed);
}

// The record holds type 3 with speed 0. Had the page loaded and applied, the edit would show "0"
// and Apply would write type 1. An empty write list shows the page took no part in OK when its tab
// was never opened.
TEST_F(NetworkPageTest, OKWithoutTheNetworkTabWritesNothingForIt) {
  common().uiDownloadType = 3;
  common().uiDownloadSpeed = 0;  // would fall back to type 1 if the page applied
  common().uiProxyType = 3;
  SettingWindow().Show();
  Select(L"Tab_Advanced");
  PressOK();
  EXPECT_TRUE(engine_->common_writes.empty());
}

// For each stored proxy type, checks the combo entry (-1 for type 4, which the list lacks),
// whether the four edits are enabled, their texts and the label colours. HTTP with a stored port
// of 0 shows "80".
TEST_F(NetworkPageTest, TheProxyPanelShowsTheStoredProxy) {
  const struct {
    const char* name;
    uint32_t type;
    const wchar_t* server;
    uint32_t port;
    int entry;
    bool fields;
    const wchar_t* port_text;
  } cases[] = {
      {"none", 1, L"proxy.example.com", 8080, 0, false, L""},
      {"system", 2, L"proxy.example.com", 8080, 1, false, L""},
      {"HTTP", 3, L"proxy.example.com", 8080, 2, true, L"8080"},
      {"HTTP, nothing stored: its default port", 3, L"", 0, 2, true, L"80"},
      {"SOCKS5", 5, L"socks.example.com", 1081, 3, true, L"1081"},
      {"an unknown type", 4, L"proxy.example.com", 8080, -1, false, L""},
  };
  for (const auto& c : cases) {
    common().uiProxyType = c.type;
    common().strProxyServer = c.server;
    common().uiProxyPort = c.port;
    common().strProxyUsername = L"bob";
    OpenNetworkTab();
    EXPECT_EQ(c.entry, ProxyCombo()->GetSelectedIndex()) << c.name;
    EXPECT_EQ(4, ProxyCombo()->ItemCount()) << c.name;
    for (const wchar_t* edit : {L"EditAddr", L"EditPort", L"EditName", L"EditPassword"}) {
      EXPECT_EQ(c.fields, Edit(edit)->IsEnabled()) << c.name;
    }
    EXPECT_EQ(c.fields ? c.server : L"", Edit(L"EditAddr")->GetText()) << c.name;
    EXPECT_EQ(c.port_text, Edit(L"EditPort")->GetText()) << c.name;
    EXPECT_EQ(c.fields ? L"bob" : L"", Edit(L"EditName")->GetText()) << c.name;
    for (const wchar_t* label : {L"StcAddr", L"StcPort", L"StcName", L"StcPsw"}) {
      EXPECT_EQ(c.fields ? 0xFF000000u : 0xFFA6A6A6u, LabelColor(label)) << c.name;
    }
  }
}

// Choosing the tab again and again must not add entries. The list keeps exactly four, in table
// order, each with its platform text.
TEST_F(NetworkPageTest, TheTypeListHoldsFourEntriesHoweverOftenTheTabIsChosen) {
  OpenNetworkTab();
  Select(L"Tab_General");
  Select(L"Tab_Network");
  Select(L"Tab_Network");
  ASSERT_EQ(4, ProxyCombo()->ItemCount());
  const wchar_t* keys[] = {L"SETTING_PROXY_NONE", L"SETTING_PROXY_IE", L"SETTING_PROXY_HTTP", L"SETTING_PROXY_SOCKS5"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(LoadPlatformText(keys[i]), ProxyCombo()->GetItem(i)->GetText());
}

// Emptying the port and firing the change event leaves the panel's port text empty. Each type
// switch then shows that type's default: 1080 for SOCKS5, 80 for HTTP. OK stores 1080, the shown
// default, rather than 0.
TEST_F(NetworkPageTest, AnEmptyPortShowsAndStoresTheTypesDefault) {
  common().uiProxyType = 3;
  common().strProxyServer = L"proxy.example.com";
  common().uiProxyPort = 3128;
  OpenNetworkTab();
  Edit(L"EditPort")->SetText(L"");
  xu::test::Fire(Edit(L"EditPort"), xu::kEventEditChanged);  // the user emptied the field
  ASSERT_TRUE(xu::test::Select(ProxyCombo(), 3));
  EXPECT_EQ(L"1080", Edit(L"EditPort")->GetText());
  ASSERT_TRUE(xu::test::Select(ProxyCombo(), 2));
  EXPECT_EQ(L"80", Edit(L"EditPort")->GetText());
  ASSERT_TRUE(xu::test::Select(ProxyCombo(), 3));
  PressOK();
  EXPECT_EQ(std::vector<uint32_t>{0x2020}, engine_->CommonMasks());
  EXPECT_EQ(5u, common().uiProxyType);
  EXPECT_EQ(1080u, common().uiProxyPort) << "the port the panel showed, not 0";
}

// A full session. Choosing HTTP with no stored port shows 80, and the typed server and port are
// saved with the type. Reopening and pressing OK writes nothing. Typed credentials also set the
// need flag. Reopening shows the password masked. Switching to none writes only the type.
TEST_F(NetworkPageTest, AProxyRoundTripWritesOnlyWhatTheUserChanged) {
  // Stored: no proxy.
  OpenNetworkTab();
  ASSERT_TRUE(xu::test::Select(ProxyCombo(), 2));
  EXPECT_TRUE(Edit(L"EditAddr")->IsEnabled());
  EXPECT_EQ(L"80", Edit(L"EditPort")->GetText()) << "no port stored: HTTP's default, not 0";
  ASSERT_TRUE(xu::test::TypeText(Edit(L"EditAddr"), L"proxy.example.com"));
  Edit(L"EditPort")->SetText(L"");
  ASSERT_TRUE(xu::test::TypeText(Edit(L"EditPort"), L"3128"));
  PressOK();
  EXPECT_EQ(std::vector<uint32_t>{0x2030}, engine_->CommonMasks()) << "type, server and port; no credentials";
  EXPECT_EQ(3u, common().uiProxyType);
  EXPECT_EQ(L"proxy.example.com", common().strProxyServer);
  EXPECT_EQ(3128u, common().uiProxyPort);
  EXPECT_EQ(0u, common().uiNeedUserPwd) << "showing the credential fields asks for none";

  // Opened again and confirmed unchanged: nothing is written.
  engine_->common_writes.clear();
  OpenNetworkTab();
  EXPECT_EQ(2, ProxyCombo()->GetSelectedIndex());
  EXPECT_EQ(L"proxy.example.com", Edit(L"EditAddr")->GetText());
  EXPECT_EQ(L"3128", Edit(L"EditPort")->GetText());
  PressOK();
  EXPECT_TRUE(engine_->common_writes.empty());

  // Credentials typed: they and the need for them are written.
  OpenNetworkTab();
  ASSERT_TRUE(xu::test::TypeText(Edit(L"EditName"), L"bob"));
  ASSERT_TRUE(xu::test::TypeText(Edit(L"EditPassword"), L"s3cret"));
  PressOK();
  EXPECT_EQ(std::vector<uint32_t>{0x1C000}, engine_->CommonMasks());
  EXPECT_EQ(1u, common().uiNeedUserPwd);
  EXPECT_EQ(L"bob", common().strProxyUsername);
  EXPECT_EQ(L"s3cret", common().strProxyPassword);

  // The stored password comes back masked.
  engine_->common_writes.clear();
  OpenNetworkTab();
  xu::Edit* password = Edit(L"EditPassword");
  EXPECT_TRUE(password->IsPassword());
  // Checks the masking at the Win32 level too: the edit's window has the ES_PASSWORD style and a
  // non-zero password character.
  EXPECT_TRUE(GetWindowLongW(password->OwnHandle(), GWL_STYLE) & ES_PASSWORD);
  EXPECT_NE(0, SendMessageW(password->OwnHandle(), EM_GETPASSWORDCHAR, 0, 0));

  // "None" keeps the proxy's server, port and credentials: only the type changes.
  ASSERT_TRUE(xu::test::Select(ProxyCombo(), 0));
  EXPECT_FALSE(Edit(L"EditAddr")->IsEnabled());
  PressOK();
  EXPECT_EQ(std::vector<uint32_t>{0x2000}, engine_->CommonMasks());
  EXPECT_EQ(1u, common().uiProxyType);
  EXPECT_EQ(L"proxy.example.com", common().strProxyServer);
  EXPECT_EQ(L"s3cret", common().strProxyPassword);
}

// The proxy password lives in the panel object only while it is attached (the process-wide
// page state has no place for it): OK stores what was typed, Cancel nothing, and detaching, as
// the window's close does, wipes the panel's copy.
TEST_F(NetworkPageTest, TheProxyPasswordIsKeptOnlyByTheOpenPanel) {
  // Runs once with OK and once with Cancel. The record is reset at the top, so the Cancel pass
  // starts again from the stored password.
  for (const bool ok : {true, false}) {
    common().uiProxyType = 3;
    common().strProxyServer = L"proxy.example.com";
    common().strProxyPassword = L"s3cret";
    OpenNetworkTab();
    CProxySettingUi* panel = SettingWindow().network_page()->proxy_panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(L"s3cret", panel->password());
    ASSERT_TRUE(xu::test::TypeText(Edit(L"EditPassword"), L"!"));
    // The typed character is appended because the edit-change handler replaces the panel's copy
    // with the edit's full text.
    EXPECT_EQ(L"s3cret!", panel->password());
    ok ? PressOK() : PressCancel();
    EXPECT_EQ(ok ? L"s3cret!" : L"s3cret", common().strProxyPassword) << ok;
  }
  OpenNetworkTab();
  CProxySettingUi* panel = SettingWindow().network_page()->proxy_panel();
  ASSERT_TRUE(panel);
  EXPECT_FALSE(panel->password().empty());
  // Detaching the panel directly, as the window's close does, must leave its copy of the password
  // empty.
  panel->Detach();
  EXPECT_TRUE(panel->password().empty());
  PressCancel();
}

// Proxy and download changes are ORed and reach the engine in a single save.
TEST_F(NetworkPageTest, OKHandsTheProxyAndDownloadChangesToTheEngineInOneCall) {
  common().uiDownloadType = 1;
  OpenNetworkTab();
  ASSERT_TRUE(xu::test::Select(ProxyCombo(), 2));
  ASSERT_TRUE(xu::test::Click(Find(L"RadioDownNetFirst")));
  PressOK();
  // The port column comes too: the panel shows the type's default port where none was stored.
  EXPECT_EQ(std::vector<uint32_t>{0x2820}, engine_->CommonMasks())
      << "the proxy's type and port and the download type";
  EXPECT_EQ(3u, common().uiProxyType);
  EXPECT_EQ(2u, common().uiDownloadType);
}

// The typed server lives in the process-wide state, but choosing the tab again reloads that state
// from the record. The edit is therefore gone, and Cancel writes nothing.
TEST_F(NetworkPageTest, ACancelledEditIsGoneWhenTheTabIsChosenAgain) {
  common().uiProxyType = 3;
  common().strProxyServer = L"proxy.example.com";
  common().uiProxyPort = 80;
  OpenNetworkTab();
  Edit(L"EditAddr")->SetText(L"");
  ASSERT_TRUE(xu::test::TypeText(Edit(L"EditAddr"), L"other.example.com"));
  Select(L"Tab_General");
  Select(L"Tab_Network");
  EXPECT_EQ(L"proxy.example.com", Edit(L"EditAddr")->GetText());
  PressCancel();
  EXPECT_TRUE(engine_->common_writes.empty());
}

// With both engine ports null, OK still changes the in-memory record.
TEST_F(NetworkPageTest, WithoutTheEngineTheRecordStillChanges) {
  SyncDiskSetting().SetPortsForTesting(nullptr, nullptr);
  OpenNetworkTab();
  xu::test::Click(Find(L"RadioDownNetFirst"));
  ASSERT_TRUE(xu::test::Select(ProxyCombo(), 1));
  PressOK();
  EXPECT_EQ(2u, common().uiDownloadType);
  EXPECT_EQ(2u, common().uiProxyType);
}

// Only leading digits count: a space or minus sign first gives 0, and a number past 4294967295
// stops at that value.
TEST_F(NetworkPageTest, LeadingDecimalReadsTheDigitsAtTheStart) {
  const struct {
    const wchar_t* text;
    uint32_t value;
  } cases[] = {{L"", 0},         {L"0", 0},       {L"80", 80},       {L"12ab", 12},
               {L" 12", 0},      {L"-5", 0},      {L"4294967295", 4294967295u},
               {L"99999999999", 4294967295u}};
  for (const auto& c : cases) EXPECT_EQ(c.value, LeadingDecimal(c.text));
}

// Fills in user speed, an HTTP proxy and credentials, then captures the tab as "Setting-Network".
TEST_F(NetworkPageTest, TheNetworkTabAsItLooks) {
  common().uiDownloadType = 3;
  common().uiDownloadSpeed = 512;
  common().uiProxyType = 3;
  common().strProxyServer = L"proxy.example.com";
  common().uiProxyPort = 8080;
  common().strProxyUsername = L"\u5F20\u4E09";
  common().strProxyPassword = L"secret";
  OpenNetworkTab();
  Capture(L"Setting-Network");
}

}  // namespace
