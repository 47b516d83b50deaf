/*
 * Tests the process controller against fakes: FakeEngine and FakeSignOn write every call they get
 * into an EngineLog and a SignOnLog that the fixture keeps, and FakeWindows counts what the
 * controller asks of the tray, wizard, login and setting windows. Each test starts the framework
 * core and the message bus, registers the fake windows and an exit counter, and hands the fakes to
 * the controller through SetPortsForTesting before Init. It then drives the controller directly,
 * or posts bus messages and pumps them. Most tests are tables of cases run in one loop, and each
 * case resets the state it reads. Tray records (350) are caught by a bus handler, which frees
 * them.
 */
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Util/FileUtil.h"
#include "Util/RegistryValue.h"
#include "Util/SuiteFolders.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/engine/EngineEvents.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/ProgramWindows.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/StartWithComputer.h"
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayAgent.h"
#include "framework/ZRCoreStartup.h"
#include "framework/ZRMsg.h"
#include "framework/testing/PumpMessages.h"

namespace {

// The account the fixture binds. Its record, its saved sign-on entry and the tickets SignIn hands
// over all carry this number, and its text "10001" is what sign-on is asked for and what the
// display name shows.
const uint32_t kBoundAccount = 10001;

// What the fakes saw, kept by the test (the controller owns the fakes themselves).
struct EngineLog {
  // The names of the logged engine calls, in the order they came. Tests clear it between cases so
  // that count() sees only one case.
  std::vector<std::string> calls;
  HRESULT login_result = 0;
  // False makes GetCommonConfig fail and leave the record untouched, as for an engine with no
  // stored common record.
  bool has_common = true;
  ConfigRecord common;
  // The per-account records GetVUConfig returns. An account with no key here makes that call fail.
  std::map<uint32_t, ConfigRecord> accounts;
  // The column mask of each SetCommonConfig call, so a test can see whether the whole record or
  // one column was stored.
  std::vector<uint32_t> common_masks;
  std::vector<std::wstring> start_folders;
  // Each matching name adds 1, because the bool converts to 0 or 1. For example,
  // {"Login","Logout","Login"} counted for "Login" gives 2.
  int count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }
};

// Logs only Login, Logout, StartSyncDiskAsync, ForceCreateDirAndFinishLoginAsync and Destroy.
// Pause and continue report success without a log entry, and SetCurVUConfig accepts without
// storing anything.
class FakeEngine : public ISyncDiskEngine {
 public:
  explicit FakeEngine(EngineLog* log) : log_(log) {}
  // Returns the log's login_result, so a case can make the engine refuse the ticket (E_FAIL) and
  // check that a retry is armed.
  HRESULT Login(const KTSSO::KT_VUTICKET&) override {
    log_->calls.push_back("Login");
    return log_->login_result;
  }
  void Logout() override { log_->calls.push_back("Logout"); }
  HRESULT PauseAsync() override { return 0; }
  HRESULT ContinueAsync() override { return 0; }
  HRESULT StartSyncDiskAsync(uint32_t, const std::wstring& folder) override {
    log_->calls.push_back("StartSyncDiskAsync");
    log_->start_folders.push_back(folder);
    return 0;
  }
  HRESULT ForceCreateDirAndFinishLoginAsync() override {
    log_->calls.push_back("ForceCreateDirAndFinishLoginAsync");
    return 0;
  }
  BOOL GetCommonConfig(ConfigRecord& record) override {
    if (log_->has_common) record = log_->common;
    return log_->has_common;
  }
  BOOL GetVUConfig(uint32_t account, ConfigRecord& record) override {
    auto found = log_->accounts.find(account);
    if (found == log_->accounts.end()) return FALSE;
    record = found->second;
    return TRUE;
  }
  // Overwrites the log's common record with what was stored, so a later read by the controller
  // sees the stored values unless the test changes them in between.
  BOOL SetCommonConfig(ConfigRecord& record, uint32_t mask) override {
    log_->common = record;
    log_->common_masks.push_back(mask);
    return TRUE;
  }
  BOOL SetCurVUConfig(ConfigRecord&) override { return TRUE; }
  void Destroy() override { log_->calls.push_back("Destroy"); }

 private:
  EngineLog* log_;
};

// Set the inputs before Init. initialize_result decides whether sign-on comes up, and
// request_result decides whether a ticket request counts as started.
struct SignOnLog {
  bool initialize_result = true;
  HWND parent = nullptr;
  std::vector<SSOSavedAccountInfo> saved;
  bool request_result = true;
  std::vector<std::wstring> requests;
  int clears = 0;
  int uninitializes = 0;
};

class FakeSignOn : public ISignOnLink {
 public:
  explicit FakeSignOn(SignOnLog* log) : log_(log) {}
  // Keeps the window it was handed, so a test can check that sign-on got the tray-agent window as
  // its parent.
  bool Initialize(HWND agent) override {
    log_->parent = agent;
    return log_->initialize_result;
  }
  void Uninitialize() override { ++log_->uninitializes; }
  bool SavedAccounts(std::vector<SSOSavedAccountInfo>* accounts) override {
    *accounts = log_->saved;
    return true;
  }
  // Keeps the account text of each request. SavedAccountSignInTable and the retry test count these
  // and compare them with "10001".
  bool RequestTicketByConfig(const wchar_t* account) override {
    log_->requests.push_back(account);
    return log_->request_result;
  }
  void ClearLoginAccount() override { ++log_->clears; }
  // No login-control link exists in these tests, so GetSSO can give nothing more than null here.
  KTSSO::CKTSSOEventConnectPoint* Link() override { return nullptr; }

 private:
  SignOnLog* log_;
};

// One object stands in for all three window interfaces and counts each call. dir_miss_choice and
// login_outcome are what the folder-missing window and the login window return. while_login_open
// runs inside RunLoginWnd, so a test can call back into the controller while the modal login
// window counts as open.
class FakeWindows : public ITrayWindows, public IFirstRunWindows, public ISettingWindows {
 public:
  void InitTray() override { ++tray_inits; }
  void UninitTray() override { ++tray_uninits; }
  void StopTrayAnimation() override { ++animation_stops; }
  int RunDirMissWnd() override {
    ++dir_miss_runs;
    return dir_miss_choice;
  }
  void ShowMessageBox(const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&) override {
    ++message_boxes;
  }
  void ShowWizard(int step) override { wizard_steps.push_back(step); }
  void CloseWizard() override {}
  int RunLoginWnd() override {
    ++login_runs;
    if (while_login_open) while_login_open();
    return login_outcome;
  }
  void ShowOpenLoginWnd() override { ++login_shows; }
  void EndLoginWnd() override { ++login_ends; }
  void ShowSettingWindow() override {}
  void CloseSettingWindow() override { ++setting_closes; }
  void InitSkins() override {}
  void UninitSkins() override {}

  int tray_inits = 0, tray_uninits = 0, animation_stops = 0, dir_miss_runs = 0, dir_miss_choice = 0;
  int message_boxes = 0, login_runs = 0, login_outcome = 0, login_shows = 0, login_ends = 0, setting_closes = 0;
  std::vector<int> wizard_steps;
  std::function<void()> while_login_open;
};

// The exit handler set in SetUp only counts, so a case that ends the program leaves the test
// process running.
int g_exits = 0;
void CountExit() { ++g_exits; }

// The tray records (350) the controller posts: kind and sub-kind.
std::vector<std::pair<uint32_t, uint32_t>> g_tray_records;
// Keeps the kind and value1 (the sub-kind) of each tray record and then deletes the record,
// because the record is the receiver's to free.
void RecordTrayRecord(void*, DWORD, LPARAM param) {
  auto* record = reinterpret_cast<TrayBalloonRecord*>(param);
  g_tray_records.emplace_back(record->kind, record->value1);
  delete record;
}

class SettingControllerTest : public ::testing::Test {
 protected:
  // The globals outlive each test, so the tray records and the exit count are cleared here. The
  // order is fixed: the core before the bus, and the bus before the handler is added.
  void SetUp() override {
    ASSERT_EQ(S_OK, StartZRCore());
    ASSERT_EQ(S_OK, StartZRMsgBus());
    ASSERT_EQ(S_OK, GetZRMsg(&bus_));
    bus_->AddContextHandler(this, EVT_TRAY_BALLOON, &RecordTrayRecord);
    g_tray_records.clear();
    g_exits = 0;
    ResetTrayAgentForTesting();
    SetTrayWindows(&windows_);
    SetFirstRunWindows(&windows_);
    SetSettingWindows(&windows_);
    SetExitAppHandler(&CountExit);
    // A nonzero common login count means an account was bound before, so Init leaves the state at
    // signing-in instead of signed-out.
    engine_.common.uiLoginCount = 1;
    bound_.strVUNumber = std::to_wstring(kBoundAccount);
    // The bound record points at the temporary folder, which exists, so a login result finds the
    // sync folder unless a case points it elsewhere.
    bound_.strLocalPath = folder_.path();
    bound_.uiLoginCount = 1;
    engine_.accounts[kBoundAccount] = bound_;
    // A saved account with a remembered password, whose record has a nonzero login count: the one
    // case in which SetLoggingInTip starts a request.
    SSOSavedAccountInfo saved;
    saved.saved_password = 1;
    saved.account.account_type = 1;
    saved.account.account_number = kBoundAccount;
    saved.account.SetAccountText(L"10001");
    sign_on_.saved.push_back(saved);
  }
  void TearDown() override {
    // Tests that build their own controller never start the fixture's controller, so it is shut
    // down only when Init ran on it.
    if (controller_.initialized()) controller_.UnInitSSO();
    SetTrayWindows(nullptr);
    SetFirstRunWindows(nullptr);
    SetSettingWindows(nullptr);
    SetExitAppHandler(nullptr);
    ResetTrayAgentForTesting();
    bus_->RemoveContextHandler(this, EVT_TRAY_BALLOON, &RecordTrayRecord);
    bus_->Release();
    ShutdownZRCore();
  }

  void Init() {
    // The fakes must be handed over before Init, which creates the engine from them. The
    // controller then owns them, and they point at the fixture's logs.
    controller_.SetPortsForTesting(std::make_unique<FakeEngine>(&engine_), std::make_unique<FakeSignOn>(&sign_on_));
    ASSERT_TRUE(controller_.Init());
  }
  // A ticket for the account handed over by sign-on, as the wrapper does.
  HRESULT SignIn() {
    // The ticket bytes are arbitrary. The controller takes the account number, the account text
    // and the nickname from the ticket, and the login flag 1 is what login_flag() then reports.
    KTSSO::KT_VUTICKET ticket;
    ticket.account.account_number = kBoundAccount;
    ticket.account.SetNickname(L"nick");
    ticket.account.SetAccountText(L"10001");
    const uint8_t bytes[] = {1, 2, 3};
    ticket.SetTicketBytes(bytes, sizeof(bytes));
    return controller_.Login(&ticket, 1);
  }
  // The process-wide tray-agent window. It is sign-on's parent, the window the retry timer is
  // armed on, and the window that receives kOpenSyncFolderMessage.
  HWND Agent() { return GetTrayAgent()->GetWindow(); }
  // True when the retry timer was armed (it is killed here).
  bool RetryArmed() { return KillTimer(Agent(), kLoginRetryTimer) != FALSE; }
  // Arms the timer the way the controller does, so a test can see whether the controller kills it
  // or handles it.
  void ArmRetry() { SetTimer(Agent(), kLoginRetryTimer, kLoginRetryMs, nullptr); }
  std::vector<std::pair<uint32_t, uint32_t>> TrayRecords() {
    // The tray records are posted on the bus, so they arrive only when pending messages are
    // pumped.
    PumpPendingMessages();
    return g_tray_records;
  }

  IZRMsg* bus_ = nullptr;
  ScopedTempDir folder_;
  ConfigRecord bound_;
  EngineLog engine_;
  SignOnLog sign_on_;
  FakeWindows windows_;
  // Declared last, so it is destroyed first: the fakes it owns go before the logs they write to.
  CSyncDiskSettingImp controller_;
};

// Each case uses its own controller and logs. A nonzero common login count leaves the state at
// signing-in. A zero count, or a failed read, gives signed-out and defaults of 1 for tray tips and
// download speed. For example, {true, 0} shows a speed of 1 where the engine held 77. Shut-down
// logs the engine's Logout, then Destroy, and uninitialises sign-on once.
TEST_F(SettingControllerTest, InitByTheCommonRecord) {
  struct Case {
    bool has_common;
    uint32_t login_count;
    uint32_t state;
  } cases[] = {
      {true, 3, kGuiSigningIn},  // an account was bound: the start decides
      {true, 0, kGuiSignedOut},  // never bound
      {false, 0, kGuiSignedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.has_common << " " << c.login_count);
    CSyncDiskSettingImp controller;
    EngineLog engine;
    SignOnLog sign_on;
    engine.has_common = c.has_common;
    engine.common.uiLoginCount = c.login_count;
    engine.common.uiShowTrayTips = 0;
    engine.common.uiDownloadSpeed = 77;
    controller.SetPortsForTesting(std::make_unique<FakeEngine>(&engine), std::make_unique<FakeSignOn>(&sign_on));
    ASSERT_TRUE(controller.Init());
    // A second Init returns true without starting again.
    EXPECT_TRUE(controller.Init());  // once
    EXPECT_EQ(c.state, controller.login_state());
    EXPECT_EQ(c.login_count ? 0u : 1u, controller.common_config().uiShowTrayTips);
    EXPECT_EQ(c.login_count ? 77u : 1u, controller.common_config().uiDownloadSpeed);
    EXPECT_TRUE(controller.sso_initialized());
    EXPECT_EQ(Agent(), sign_on.parent);
    EXPECT_TRUE(CopyDataSubclassInstalled());
    controller.UnInitSSO();
    EXPECT_FALSE(CopyDataSubclassInstalled());
    EXPECT_EQ((std::vector<std::string>{"Logout", "Destroy"}), engine.calls);
    EXPECT_EQ(1, sign_on.uninitializes);
    EXPECT_FALSE(controller.sso_initialized());
  }
}

// Each case first signs in from signing-in, so the ticket is taken, and then sets the case's state
// before 343 arrives. With the folder missing, choice 0 signs out, choice 1 re-creates the folder
// through ForceCreateDirAndFinishLoginAsync, and choice 2 ends the program at signed-in. Any code
// other than EmLoginOK while signing in keeps the state and arms the retry. A result in any other
// state changes nothing.
TEST_F(SettingControllerTest, LoginResultByStateAndFolder) {
  struct Case {
    uint32_t state;
    uint32_t code;
    bool folder_exists;
    int dir_miss_choice;
    uint32_t state_after;
    int starts, forced, logouts, exits;
    bool retry;
  } cases[] = {
      {kGuiSigningIn, EmLoginOK, true, 0, kGuiSyncing, 1, 0, 0, 0, false},
      {kGuiSigningIn, EmLoginOK, false, 0, kGuiSignedOut, 0, 0, 1, 0, false},  // sign out
      {kGuiSigningIn, EmLoginOK, false, 1, kGuiSyncing, 0, 1, 0, 0, false},    // re-create and sync
      {kGuiSigningIn, EmLoginOK, false, 2, kGuiSignedIn, 0, 0, 0, 1, false},   // end the program
      {kGuiSigningIn, EmLoginNameOrPswWrong, true, 0, kGuiSigningIn, 0, 0, 0, 0, true},
      {kGuiSigningIn, EmLoginNetError, true, 0, kGuiSigningIn, 0, 0, 0, 0, true},
      {kGuiSigningIn, EmLoginNotApply, true, 0, kGuiSigningIn, 0, 0, 0, 0, true},
      {kGuiSigningIn, EmLoginVerifyError, true, 0, kGuiSigningIn, 0, 0, 0, 0, true},
      {kGuiSigningIn, 7, true, 0, kGuiSigningIn, 0, 0, 0, 0, true},
      // A late result while not signing in changes nothing.
      {kGuiSignedOut, EmLoginOK, true, 0, kGuiSignedOut, 0, 0, 0, 0, false},
      {kGuiSyncing, EmLoginOK, true, 0, kGuiSyncing, 0, 0, 0, 0, false},
      {kGuiSignedOut, EmLoginNetError, true, 0, kGuiSignedOut, 0, 0, 0, 0, false},
  };
  Init();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " code " << c.code << " folder " << c.folder_exists
                                    << " choice " << c.dir_miss_choice);
    engine_.calls.clear();
    g_exits = 0;
    windows_.dir_miss_choice = c.dir_miss_choice;
    // A child of the temporary folder that was never created, so the existence check after login
    // fails.
    engine_.accounts[kBoundAccount].strLocalPath = c.folder_exists ? folder_.path() : folder_.Child(L"gone");
    controller_.set_login_state(kGuiSigningIn);
    ASSERT_EQ(0, SignIn());
    controller_.set_login_state(c.state);
    // Through the bus, as the wrapper posts it.
    ASSERT_TRUE(PostZRMsg(EVT_LOGIN_RESULT, c.code));
    PumpPendingMessages();
    EXPECT_EQ(c.state_after, controller_.login_state());
    EXPECT_EQ(c.starts, engine_.count("StartSyncDiskAsync"));
    EXPECT_EQ(c.forced, engine_.count("ForceCreateDirAndFinishLoginAsync"));
    EXPECT_EQ(c.logouts, engine_.count("Logout"));
    EXPECT_EQ(c.exits, g_exits);
    // Every case ends with the timer killed by RetryArmed, so no case sees a timer left by the one
    // before.
    EXPECT_EQ(c.retry, RetryArmed());
  }
}

// Message 353 asks the user only while syncing, and each choice has the same effect as after a
// login. It never calls StartSyncDiskAsync, and a late message in signed-out asks nothing.
TEST_F(SettingControllerTest, AFolderTheEngineFoundLostAsksTheUser) {
  struct Case {
    uint32_t state;
    int dir_miss_choice;
    uint32_t state_after;
    int asked, forced, logouts, exits;
  } cases[] = {
      {kGuiSyncing, 1, kGuiSyncing, 1, 1, 0, 0},     // take the server's files down again
      {kGuiSyncing, 0, kGuiSignedOut, 1, 0, 1, 0},   // sign out
      {kGuiSyncing, 2, kGuiSignedIn, 1, 0, 0, 1},    // end the program
      {kGuiSignedOut, 1, kGuiSignedOut, 0, 0, 0, 0},  // late: nothing to ask
  };
  Init();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " choice " << c.dir_miss_choice);
    engine_.calls.clear();
    g_exits = 0;
    windows_.dir_miss_runs = 0;
    windows_.dir_miss_choice = c.dir_miss_choice;
    // The folder is there: only the engine knows it no longer holds what was synced.
    engine_.accounts[kBoundAccount].strLocalPath = folder_.path();
    controller_.set_login_state(kGuiSigningIn);
    ASSERT_EQ(0, SignIn());
    controller_.set_login_state(c.state);
    ASSERT_TRUE(PostZRMsg(EVT_SYNC_DIR_LOST, kSyncFolderEmptied));
    PumpPendingMessages();
    EXPECT_EQ(c.asked, windows_.dir_miss_runs);
    EXPECT_EQ(c.state_after, controller_.login_state());
    EXPECT_EQ(c.forced, engine_.count("ForceCreateDirAndFinishLoginAsync"));
    EXPECT_EQ(0, engine_.count("StartSyncDiskAsync"));
    EXPECT_EQ(c.logouts, engine_.count("Logout"));
    EXPECT_EQ(c.exits, g_exits);
  }
}

// The ticket's nickname replaces the stored name "old", and the number comes from the ticket's
// account text. LocalPath is filled from the engine's record once 343 arrives. The start gets an
// empty folder, which means the account's own folder.
TEST_F(SettingControllerTest, TheSignedInAccountsRecordAndNameAreTaken) {
  engine_.accounts[kBoundAccount].strUserName = L"old";
  Init();
  ASSERT_EQ(0, SignIn());
  EXPECT_STREQ(L"10001", controller_.VUNumber());
  EXPECT_STREQ(L"nick", controller_.UserName());
  EXPECT_EQ(1u, controller_.login_flag());
  PostZRMsg(EVT_LOGIN_RESULT, EmLoginOK);
  PumpPendingMessages();
  EXPECT_STREQ(folder_.path().c_str(), controller_.LocalPath());
  EXPECT_STREQ(L"nick", controller_.UserName());  // the ticket's nickname wins
  EXPECT_EQ(L"nick(10001)", controller_.GetDisplayName());
  EXPECT_EQ(std::vector<std::wstring>{L""}, engine_.start_folders);
}

// A ticket the engine accepts posts one tray record: kind 3 (icon state) with sub-kind 2. A
// refused ticket logs Login and then Logout, and arms the retry only while signing in. A null
// ticket fails before the engine is reached.
TEST_F(SettingControllerTest, LoginHandsTheTicketOnOrRetries) {
  struct Case {
    HRESULT engine_result;
    uint32_t state;
    HRESULT result;
    bool retry;
  } cases[] = {
      {0, kGuiSigningIn, 0, false},
      {E_FAIL, kGuiSigningIn, E_FAIL, true},  // no result will come: retry
      {E_FAIL, kGuiSignedOut, E_FAIL, false},
  };
  Init();
  for (const Case& c : cases) {
    engine_.calls.clear();
    g_tray_records.clear();
    engine_.login_result = c.engine_result;
    controller_.set_login_state(c.state);
    EXPECT_EQ(c.result, SignIn());
    EXPECT_EQ(c.retry, RetryArmed());
    if (c.result == 0) {
      // TrayRecords pumps first, because the icon-state record is posted and not sent.
      EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{3, 2}}), TrayRecords());
    } else {
      EXPECT_EQ((std::vector<std::string>{"Login", "Logout"}), engine_.calls);
    }
  }
  EXPECT_EQ(E_FAIL, controller_.Login(nullptr, 0));
}

// A controller that was never initialised has no engine: Login fails, and StartSyncDisk leaves the
// initial signing-in state.
TEST_F(SettingControllerTest, WithoutAnEngineNothingHappens) {
  CSyncDiskSettingImp controller;  // never started
  KTSSO::KT_VUTICKET ticket;
  ticket.account.account_number = kBoundAccount;
  EXPECT_EQ(E_FAIL, controller.Login(&ticket, 0));
  controller.StartSyncDisk(0, L"");
  EXPECT_EQ(static_cast<uint32_t>(kGuiSigningIn), controller.login_state());
  EXPECT_EQ(nullptr, controller.engine());
  EXPECT_EQ(nullptr, controller.GetSSO());
}

// Only the pairs used here are pinned down: (0, 0) arms nothing, and (1, 1) arms the retry while
// signing in. In signed-out, nothing is armed.
TEST_F(SettingControllerTest, AControlFailureWithoutALoginResultRetries) {
  Init();
  controller_.set_login_state(kGuiSigningIn);
  controller_.ReportLoginResult(0, 0);
  EXPECT_FALSE(RetryArmed());
  controller_.ReportLoginResult(1, 1);
  EXPECT_TRUE(RetryArmed());
  controller_.set_login_state(kGuiSignedOut);
  controller_.ReportLoginResult(1, 3);
  EXPECT_FALSE(RetryArmed());
}

// Each case uses its own controller. A sign-in request starts only when sign-on came up, a saved
// account with its password exists and that account's record has a nonzero login count. Then the
// result is 1, the tray is initialised once and the state stays signing-in. In the other cases the
// state goes to signed-out. Whenever sign-on is up and an account is saved, the account's folder
// becomes LocalPath, even when no request follows.
TEST_F(SettingControllerTest, SavedAccountSignInTable) {
  struct Case {
    const char* what;
    bool sso;
    bool has_account;
    uint32_t saved_password;
    uint32_t account_login_count;
    bool request_result;
    BOOL result;
    uint32_t state;
    size_t requests;
  } cases[] = {
      {"usable", true, true, 1, 1, true, 1, kGuiSigningIn, 1},
      {"sign-on not up", false, true, 1, 1, true, 0, kGuiSignedOut, 0},
      {"no saved account", true, false, 1, 1, true, 0, kGuiSignedOut, 0},
      {"no saved password", true, true, 0, 1, true, 0, kGuiSignedOut, 0},
      {"never synced here", true, true, 1, 0, true, 0, kGuiSignedOut, 0},
      {"request refused", true, true, 1, 1, false, 0, kGuiSignedOut, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSyncDiskSettingImp controller;
    EngineLog engine;
    engine.common.uiLoginCount = 1;
    ConfigRecord row = bound_;
    row.uiLoginCount = c.account_login_count;
    engine.accounts[kBoundAccount] = row;
    SignOnLog sign_on;
    sign_on.initialize_result = c.sso;
    sign_on.request_result = c.request_result;
    if (c.has_account) sign_on.saved = sign_on_.saved;
    if (c.has_account) sign_on.saved[0].saved_password = c.saved_password;
    controller.SetPortsForTesting(std::make_unique<FakeEngine>(&engine), std::make_unique<FakeSignOn>(&sign_on));
    ASSERT_TRUE(controller.Init());
    // Reset after Init, so only the tray initialisation done by SetLoggingInTip is counted.
    windows_.tray_inits = 0;
    EXPECT_EQ(c.result, controller.SetLoggingInTip());
    EXPECT_EQ(c.state, controller.login_state());
    EXPECT_EQ(c.requests, sign_on.requests.size());
    if (c.requests) {
      EXPECT_EQ(L"10001", sign_on.requests[0]);
    }
    EXPECT_EQ(c.result ? 1 : 0, windows_.tray_inits);
    if (c.has_account && c.sso) {
      EXPECT_STREQ(folder_.path().c_str(), controller.LocalPath());
    }
    controller.UnInitSSO();
  }
}

// The timer message is sent, not posted, so the subclass handles it before the checks. While
// signing in, the timer asks sign-on again, and a refused request signs out so that the user signs
// in by hand. In any other state, no request is made. In every case the timer ends up killed.
TEST_F(SettingControllerTest, TheRetryTimerRetriesOnlyWhileSigningIn) {
  struct Case {
    uint32_t state;
    bool request_result;
    size_t requests;
    uint32_t state_after;
  } cases[] = {
      {kGuiSigningIn, true, 1, kGuiSigningIn},   // retried: the next result decides
      {kGuiSigningIn, false, 1, kGuiSignedOut},  // cannot retry: the user signs in by hand
      {kGuiSignedOut, true, 0, kGuiSignedOut},
      {kGuiSyncing, true, 0, kGuiSyncing},
  };
  Init();
  for (const Case& c : cases) {
    sign_on_.requests.clear();
    sign_on_.request_result = c.request_result;
    controller_.set_login_state(c.state);
    ArmRetry();
    // As the timer delivers it.
    SendMessageW(Agent(), WM_TIMER, kLoginRetryTimer, 0);
    EXPECT_EQ(c.requests, sign_on_.requests.size());
    EXPECT_EQ(c.state_after, controller_.login_state());
    EXPECT_FALSE(RetryArmed()) << "the timer is gone once it has nothing more to do";
  }
}

// Syncing posts kOpenSyncFolderMessage to the agent window. Signed-out with a common login count
// of 0 shows wizard step 1, after the tray is uninitialised and the setting window is closed.
// Signing-in does nothing. Any other state runs the login window, and the program ends when
// exit_if_unsigned is 1 and the outcome is not 1. For example, signed-in with outcome 0 gives one
// run and one exit.
TEST_F(SettingControllerTest, ShowLoginWndByState) {
  struct Case {
    uint32_t state;
    uint32_t common_login_count;
    int outcome;
    int exit_if_unsigned;
    bool folder_opened;
    std::vector<int> wizard;
    int login_runs;
    int exits;
  } cases[] = {
      {kGuiSyncing, 1, 0, 1, true, {}, 0, 0},
      {kGuiSignedOut, 0, 0, 1, false, {1}, 0, 0},  // never bound: the wizard
      {kGuiSigningIn, 1, 0, 1, false, {}, 0, 0},   // a sign-in runs: nothing
      {kGuiSignedOut, 1, 0, 1, false, {}, 1, 1},   // closed: the start's window ends the program
      {kGuiSignedOut, 1, 2, 1, false, {}, 1, 1},   // the last attempt failed
      {kGuiSignedOut, 1, 1, 1, false, {}, 1, 0},   // logged in
      {kGuiSignedOut, 1, 0, 0, false, {}, 1, 0},   // a later request never ends the program
      {kGuiSignedIn, 1, 0, 1, false, {}, 1, 1},
  };
  Init();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " outcome " << c.outcome);
    g_exits = 0;
    windows_.login_runs = 0;
    windows_.wizard_steps.clear();
    windows_.tray_uninits = windows_.setting_closes = 0;
    windows_.login_outcome = c.outcome;
    controller_.common_config().uiLoginCount = c.common_login_count;
    controller_.set_login_state(c.state);
    controller_.ShowLoginWnd(c.exit_if_unsigned);
    MSG msg;
    // PM_REMOVE both checks for the posted message and takes it away, so the next case starts with
    // an empty queue.
    EXPECT_EQ(c.folder_opened, PeekMessageW(&msg, Agent(), kOpenSyncFolderMessage, kOpenSyncFolderMessage, PM_REMOVE) != 0);
    EXPECT_EQ(c.wizard, windows_.wizard_steps);
    EXPECT_EQ(c.wizard.empty() ? 0 : 1, windows_.tray_uninits);
    EXPECT_EQ(c.wizard.empty() ? 0 : 1, windows_.setting_closes);
    EXPECT_EQ(c.login_runs, windows_.login_runs);
    EXPECT_EQ(c.exits, g_exits);
  }
}

// Re-entrant calls while the modal login window runs: a second ShowLoginWnd brings the window
// forward instead of running another, and UnInitSSO ends it. The window therefore runs, is shown
// and is ended once each.
TEST_F(SettingControllerTest, AnOpenLoginWindowIsBroughtForwardAndEndedAtShutDown) {
  Init();
  controller_.set_login_state(kGuiSignedOut);
  windows_.while_login_open = [this] {
    controller_.ShowLoginWnd(0);  // a second start asks while it is open
    controller_.UnInitSSO();      // the program ends while it is open
  };
  controller_.ShowLoginWnd(1);
  EXPECT_EQ(1, windows_.login_runs);
  EXPECT_EQ(1, windows_.login_shows);
  EXPECT_EQ(1, windows_.login_ends);
}

TEST_F(SettingControllerTest, LogoutAndBindState) {
  Init();
  ASSERT_EQ(0, SignIn());
  ArmRetry();
  // Pumps and drops the records from the sign-in and the retry, so that only the records Logout
  // posts are compared.
  TrayRecords();
  g_tray_records.clear();
  engine_.calls.clear();
  controller_.set_login_state(kGuiSyncing);
  EXPECT_EQ(0, controller_.Logout());
  EXPECT_EQ(static_cast<uint32_t>(kGuiSignedOut), controller_.login_state());
  EXPECT_EQ(std::vector<std::string>{"Logout"}, engine_.calls);
  EXPECT_EQ(1, sign_on_.clears);
  EXPECT_EQ(1, windows_.animation_stops);
  EXPECT_FALSE(RetryArmed());
  // The tip says it is signing out while the engine stops, then that nobody is signed in.
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{2, 0}, {2, 0}, {3, 4}}), TrayRecords());

  g_tray_records.clear();
  // Changed on the engine side only, to show that 354 reads the common record again instead of
  // keeping the copy Init read.
  engine_.common.uiShowTrayTips = 0;
  windows_.tray_inits = 0;
  ASSERT_TRUE(PostZRMsg(EVT_BIND_STATE, 0));
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{2, 0}, {1, 0}}), TrayRecords());
  EXPECT_EQ(1, windows_.tray_inits);
  EXPECT_EQ(0u, controller_.common_config().uiShowTrayTips);  // read again
}

// The wizard's last click opens the folder only once the engine says syncing started (354):
// until then the folder may not exist. Once, and not after a sign-out came first.
TEST_F(SettingControllerTest, TheWizardsFolderOpensOnceSyncingStarted) {
  Init();
  ASSERT_EQ(0, SignIn());
  // Static because the handler is a lambda with no captures, so it cannot capture a local.
  static int opened = 0;
  SetOpenSyncFolderHandler([]() -> BOOL {
    ++opened;
    return TRUE;
  });
  const auto deliver = [] {
    ASSERT_TRUE(PostZRMsg(EVT_BIND_STATE, 0));
    PumpPendingMessages();
  };
  // In each pass, the folder is asked for after StartSyncDisk. A sign-out before 354 forgets the
  // request, and 354 comes twice to show that the folder opens at most once.
  for (const bool sign_out_first : {false, true}) {
    SCOPED_TRACE(sign_out_first);
    opened = 0;
    controller_.StartSyncDisk(0, L"");
    controller_.OpenSyncFolderOnceSyncing();
    PumpPendingMessages();
    EXPECT_EQ(0, opened) << "not before syncing started";
    if (sign_out_first) controller_.Logout();
    deliver();
    EXPECT_EQ(sign_out_first ? 0 : 1, opened);
    deliver();
    EXPECT_EQ(sign_out_first ? 0 : 1, opened) << "once";
  }
  SetOpenSyncFolderHandler(nullptr);
}

// The first start (common login count 0) stores the whole common record, with mask 0xFFFFFFFF. It
// clears the pause flag and hands the chosen folder to the engine. Once the count is nonzero, a
// start stores nothing more.
TEST_F(SettingControllerTest, StartSyncDiskStoresTheCommonRecordOnTheFirstStartOnly) {
  engine_.common.uiLoginCount = 0;
  Init();
  controller_.set_paused(1);
  controller_.StartSyncDisk(1, L"C:\\Sync");
  EXPECT_EQ(static_cast<uint32_t>(kGuiSyncing), controller_.login_state());
  EXPECT_EQ(0u, controller_.paused());
  EXPECT_EQ(std::vector<uint32_t>{0xFFFFFFFFu}, engine_.common_masks);
  EXPECT_EQ(std::vector<std::wstring>{L"C:\\Sync"}, engine_.start_folders);
  controller_.common_config().uiLoginCount = 1;
  controller_.StartSyncDisk(0, L"");
  EXPECT_EQ(1u, engine_.common_masks.size());
}

// SetAutoLogin(7) stores a REG_DWORD of 1, so any nonzero value becomes 1. It also sets the common
// uiStartWithComputer, stored with only the kConfigStartWithComputer column.
TEST_F(SettingControllerTest, AutoLoginRoundTrip) {
  Init();
  auto stored = [](DWORD* type, DWORD* value) {
    DWORD size = sizeof(*value);
    return SHGetValueW(HKEY_CURRENT_USER, kLumoRegistryKey, L"AutoLogin", type, value, &size) == ERROR_SUCCESS;
  };
  DWORD type = 0, value = 0;
  controller_.SetAutoLogin(7);
  ASSERT_TRUE(stored(&type, &value));
  EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
  EXPECT_EQ(1u, value);
  EXPECT_EQ(1u, controller_.common_config().uiStartWithComputer);
  EXPECT_EQ(std::vector<uint32_t>{kConfigStartWithComputer}, engine_.common_masks);
  EXPECT_TRUE(controller_.GetAutoLogin());
  EXPECT_EQ(1u, controller_.auto_login());

  controller_.SetAutoLogin(0);
  EXPECT_FALSE(controller_.GetAutoLogin());
  EXPECT_EQ(0u, controller_.common_config().uiStartWithComputer);

  // Missing, or of another type: read as 0, and reading writes nothing (the user's Run entry,
  // which starts the program, stays).
  controller_.SetAutoLogin(1);
  for (bool as_text : {false, true}) {
    // Deleting the value first lets each pass choose between a missing value and a text value.
    SHDeleteValueW(HKEY_CURRENT_USER, kLumoRegistryKey, L"AutoLogin");
    // L"1" takes 4 bytes: the digit and the terminator, two wide characters each.
    if (as_text) SHSetValueW(HKEY_CURRENT_USER, kLumoRegistryKey, L"AutoLogin", REG_SZ, L"1", 4);
    EXPECT_FALSE(controller_.GetAutoLogin());
    // The text value is still there after the read, so the read rewrote nothing. The Run entry
    // made by SetAutoLogin(1) also survives.
    EXPECT_EQ(as_text, stored(&type, &value));
    std::wstring command;
    EXPECT_TRUE(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kRunValueName, 0, &command)) << as_text;
  }
  SetStartWithComputer(false);
}

// The machine-wide key is not the user's, and a standard user cannot write it: whether its value
// is missing, unreadable (another type) or says "no", the tick the user set stays, so does the
// Run entry it made, and neither reading nor setting the tick touches the machine-wide value.
TEST_F(SettingControllerTest, AutoLoginNeedsNothingMachineWide) {
  Init();
  const struct {
    const char* what;
    DWORD type;  // REG_NONE: no value
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"missing", REG_NONE, {}},
      {"unreadable", REG_SZ, {'x', 0, 0, 0}},
      {"no", REG_DWORD, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SHDeleteValueW(HKEY_LOCAL_MACHINE, kLumoRegistryKey, L"AutoLogin");
    if (c.type != REG_NONE) {
      ASSERT_EQ(ERROR_SUCCESS, SHSetValueW(HKEY_LOCAL_MACHINE, kLumoRegistryKey, L"AutoLogin", c.type, c.bytes.data(),
                                           static_cast<DWORD>(c.bytes.size())));
    }
    controller_.SetAutoLogin(1);
    EXPECT_TRUE(controller_.GetAutoLogin());
    EXPECT_TRUE(controller_.GetAutoLogin()) << "reading changed nothing";
    std::wstring command;
    EXPECT_TRUE(ReadRegistryString(HKEY_CURRENT_USER, kRunKey, kRunValueName, 0, &command));
    DWORD type = REG_NONE;
    uint8_t bytes[8] = {};
    DWORD size = sizeof(bytes);
    const bool present =
        SHGetValueW(HKEY_LOCAL_MACHINE, kLumoRegistryKey, L"AutoLogin", &type, bytes, &size) == ERROR_SUCCESS;
    EXPECT_EQ(c.type != REG_NONE, present) << "the machine-wide value is left as it was";
    if (present) {
      EXPECT_EQ(c.type, type);
      EXPECT_EQ(c.bytes, std::vector<uint8_t>(bytes, bytes + size));
    }
    controller_.SetAutoLogin(0);
    EXPECT_FALSE(controller_.GetAutoLogin());
  }
  SHDeleteValueW(HKEY_LOCAL_MACHINE, kLumoRegistryKey, L"AutoLogin");
}

// An empty name means the signed-in account's number. The path is built under the shared data
// folder, and the result is FALSE until the file exists. Names that are not decimal numbers give
// FALSE and an empty path.
TEST_F(SettingControllerTest, FacePicturePathTakesOnlyAccountNumbers) {
  Init();
  ASSERT_EQ(0, SignIn());
  std::wstring shared;
  ASSERT_TRUE(GetCommonAppDataDir(&shared));
  // The shared folder may or may not end in a backslash. It is made to end in one so that the
  // expected path matches.
  if (shared.back() != L'\\') shared += L'\\';
  std::wstring path;
  EXPECT_FALSE(controller_.GetFacePicturePath(&path, L""));  // no picture yet
  EXPECT_EQ(shared + L"VUFace\\10001.png", path);
  ASSERT_TRUE(ScopedTempDir::WriteText(path, "png"));
  EXPECT_TRUE(controller_.GetFacePicturePath(&path, L""));
  EXPECT_TRUE(controller_.GetFacePicturePath(&path, L"10001"));
  DeleteFileW(path.c_str());
  for (const wchar_t* name : {L"..\\..\\evil", L"12a", L"C:\\x"}) {
    EXPECT_FALSE(controller_.GetFacePicturePath(&path, name)) << name;
    EXPECT_TRUE(path.empty());
  }
}

// The one fallback of the login window, the wizard's steps and the tray menu.
TEST_F(SettingControllerTest, FacePictureOrDefaultShowsThePictureOnlyWhenItExists) {
  Init();
  ASSERT_EQ(0, SignIn());
  std::wstring path;
  controller_.GetFacePicturePath(&path, L"10001");
  const std::wstring fallback = kDefaultFacePicture;
  EXPECT_EQ(fallback, controller_.FacePictureOrDefault(L""));  // no picture yet
  ASSERT_TRUE(ScopedTempDir::WriteText(path, "png"));
  const struct {
    const wchar_t* name;
    std::wstring shown;
  } cases[] = {{L"", path}, {L"10001", path}, {L"10002", fallback}, {L"..\\..\\evil", fallback}};
  for (const auto& c : cases) EXPECT_EQ(c.shown, controller_.FacePictureOrDefault(c.name)) << c.name;
  DeleteFileW(path.c_str());
}

// C: is accepted without a box. A drive letter the test machine is expected not to have, and an
// empty folder, are each refused with one box, and LocalPath keeps the last accepted folder.
TEST_F(SettingControllerTest, AChosenFolderMustBeOnAFixedDrive) {
  Init();
  EXPECT_TRUE(controller_.CheckAndSetSyncDir(L"C:\\Users\\Lumo"));
  EXPECT_STREQ(L"C:\\Users\\Lumo", controller_.LocalPath());
  EXPECT_EQ(0, windows_.message_boxes);
  for (const wchar_t* folder : {L"Q:\\no drive", L""}) {
    EXPECT_FALSE(controller_.CheckAndSetSyncDir(folder)) << folder;
  }
  EXPECT_EQ(2, windows_.message_boxes);
  EXPECT_STREQ(L"C:\\Users\\Lumo", controller_.LocalPath());

  // The fixed drive's bus: USB, or a volume that cannot be asked (it may be USB), is refused.
  static int bus_type = 0;
  SetStorageBusTypeQueryForTesting([](wchar_t, int* type) {
    *type = bus_type;
    return bus_type >= 0;
  });
  const struct {
    int bus_type;  // -1: the query fails
    bool taken;
  } buses[] = {{7, false}, {-1, false}, {11, true}};
  for (const auto& c : buses) {
    bus_type = c.bus_type;
    windows_.message_boxes = 0;
    EXPECT_EQ(c.taken ? 1 : 0, controller_.CheckAndSetSyncDir(L"C:\\Elsewhere")) << c.bus_type;
    EXPECT_EQ(c.taken ? 0 : 1, windows_.message_boxes) << c.bus_type;
  }
  SetStorageBusTypeQueryForTesting(nullptr);
  EXPECT_STREQ(L"C:\\Elsewhere", controller_.LocalPath());
}

// The engine tells of a refused folder move only with 344, which the sign-on wrapper hands on
// as a failure outside a login: only while a move is under way is it the move's.
TEST_F(SettingControllerTest, AnEngineFailureIsTheFolderMovesOnlyWhileOneIsUnderWay) {
  const std::wstring target = L"C:\\Users\\Lumo\\Moved";
  struct Case {
    const char* what;
    bool move;            // the Advanced page handed a move to the engine
    bool logout_between;  // the user logged out before the failure came
    uint32_t state;       // the login state when it came
    bool the_moves;       // the record goes back to the stored folder and the user is told
  } cases[] = {
      {"refused move", true, false, kGuiSyncing, true},
      {"no move", false, false, kGuiSyncing, false},
      {"a logout ended the move", true, true, kGuiSyncing, false},
      {"a sign-in runs", true, false, kGuiSigningIn, false},
  };
  Init();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    controller_.set_login_state(kGuiSyncing);
    controller_.current_config() = bound_;
    windows_.message_boxes = 0;
    if (c.move) {
      ASSERT_TRUE(controller_.MoveSyncFolder(target));
    }
    if (c.logout_between) controller_.Logout();
    controller_.set_login_state(c.state);
    const std::wstring before = controller_.LocalPath();
    controller_.OnEngineFailure(-1);
    EXPECT_EQ(c.the_moves ? bound_.strLocalPath : before, controller_.LocalPath());
    EXPECT_EQ(c.the_moves ? 1 : 0, windows_.message_boxes);
    // Whatever it was, a second failure is not the move's.
    controller_.set_login_state(kGuiSyncing);
    // Whatever the first failure was, the move is no longer under way, so no further box appears.
    controller_.OnEngineFailure(-1);
    EXPECT_EQ(c.the_moves ? 1 : 0, windows_.message_boxes);
  }
}

// The folder opens only while syncing and only when it exists. Signed-in, or a folder that was
// never created, gives FALSE.
TEST_F(SettingControllerTest, OpenSyncFolderOnlyWhileSyncing) {
  Init();
  ASSERT_EQ(0, SignIn());
  controller_.current_config().strLocalPath = folder_.path();
  controller_.set_login_state(kGuiSignedIn);
  EXPECT_FALSE(controller_.OpenSyncFolder());
  controller_.set_login_state(kGuiSyncing);
  EXPECT_TRUE(controller_.OpenSyncFolder());
  controller_.current_config().strLocalPath = folder_.Child(L"gone");
  EXPECT_FALSE(controller_.OpenSyncFolder());
}

TEST_F(SettingControllerTest, DownloadSpeedAndType) {
  Init();
  controller_.common_config().uiDownloadSpeed = 50;
  // A speed of 0 keeps the stored speed (50) while the type still changes. A nonzero speed
  // replaces it.
  controller_.SetDownloadSpeedAndType(0, 2);
  EXPECT_EQ(50u, controller_.common_config().uiDownloadSpeed);
  EXPECT_EQ(2u, controller_.common_config().uiDownloadType);
  controller_.SetDownloadSpeedAndType(120, 3);
  EXPECT_EQ(120u, controller_.common_config().uiDownloadSpeed);
}

// Bytes below 2^20 print as KB, and bytes from 2^30 print as GB. For example, 1048575 bytes is
// 1023.999 KB and rounds to "1024.00KB", and 0x280000000 is 10 × 2^30, giving "10.00GB".
TEST(FormatSizeTest, Table) {
  struct Case {
    uint64_t bytes;
    const wchar_t* text;
  } cases[] = {
      {0, L"0.00KB"},           {1023, L"1.00KB"},          {1048575, L"1024.00KB"},
      {0x100000, L"1.00MB"},    {0x3FFFFFFF, L"1024.00MB"}, {0x40000000, L"1.00GB"},
      {0x280000000ull, L"10.00GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, FormatSize(c.bytes)) << c.bytes;
}

}  // namespace
