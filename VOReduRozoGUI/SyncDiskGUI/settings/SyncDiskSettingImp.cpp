/*
 * Holds the process-wide settings controller, reached through SyncDiskSetting(). It sits between
 * the tray and settings windows and the sync engine and sign-on link, keeps the common config and
 * the current account's record, and moves GuiLoginState between signed out, signing in, signed in
 * and syncing. Init must come first: it makes any port not injected by tests, loads or defaults
 * the common config, and subscribes to the bus events for login result, bind state and lost
 * folder; UnInitSSO undoes these. A failed login, or an attempt that gets no result, arms a retry
 * timer on the tray agent window; each tick retries with the first saved account. Engine calls
 * that can stop it run inside EngineStopScope, so a nested stop is skipped and an exit asked for
 * meanwhile waits until the stop has returned.
 */
#include "VOReduRozoGUI/SyncDiskGUI/settings/SyncDiskSettingImp.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>

#include "Util/CoreLog.h"
#include "Util/FileUtil.h"
#include "Util/SuiteFolders.h"
#include "VOReduRozo/engine/EngineEvents.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/ExplorerShell.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/ProgramWindows.h"
#include "VOReduRozoGUI/SyncDiskGUI/settings/StartWithComputer.h"
#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayAgent.h"
#include "VOReduRozoGUI/tessel/StringBundle.h"
#include "framework/ZRMsg.h"
#include "services/report/ReportMgr.h"
#include "services/report/ReportSend.h"

const wchar_t kLumoRegistryKey[] = L"SOFTWARE\\Morvane\\Halvix\\Lumo";
const wchar_t kDefaultFacePicture[] = L"platformres:avatar-default.png";

namespace {

const uint32_t kLogModule = 34;

// An empty path counts as missing without asking the system. Only a directory counts, so an
// existing file gives false.
bool FolderExists(const std::wstring& path) {
  const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Accepts only the ASCII digits 0 to 9. For example "10001" is true, while "", "-1" and "..\\a"
// are false.
bool IsDecimal(const std::wstring& text) {
  if (text.empty()) return false;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

// Returns a log line for the five known failure codes. Any other code gives null, and
// OnLoginResult then logs nothing.
const wchar_t* LoginResultLine(uint32_t code) {
  switch (code) {
    case EmLoginNameOrPswWrong: return L"CSyncDiskSettingImp：OnLoginResult，EmLoginNameOrPswWrong\n";
    case EmLoginNetError: return L"CSyncDiskSettingImp：OnLoginResult，EmLoginNetError\n";
    case EmLoginNotApply: return L"CSyncDiskSettingImp：OnLoginResult，EmLoginNotApply\n";
    case EmLoginVerifyError: return L"CSyncDiskSettingImp：OnLoginResult，EmLoginVerifyError\n";
    case EmLoginStartFailed: return L"CSyncDiskSettingImp：OnLoginResult，EmLoginStartFailed\n";
    default: return nullptr;
  }
}

}  // namespace

// A function-local static, built on the first call and shared by every caller.
CSyncDiskSettingImp& SyncDiskSetting() {
  static CSyncDiskSettingImp controller;
  return controller;
}

CSyncDiskSettingImp::CSyncDiskSettingImp() = default;
CSyncDiskSettingImp::~CSyncDiskSettingImp() = default;

// Init keeps ports that are already set, so this must run before Init. Clearing the flag makes the
// next InitSSO initialise the new link.
void CSyncDiskSettingImp::SetPortsForTesting(std::unique_ptr<ISyncDiskEngine> engine,
                                             std::unique_ptr<ISignOnLink> sign_on) {
  engine_ = std::move(engine);
  sign_on_ = std::move(sign_on);
  sso_initialized_ = false;
}

HWND CSyncDiskSettingImp::AgentWindow() const {
  CTrayAgent* agent = PeekTrayAgent();
  return agent ? agent->GetWindow() : nullptr;
}

void CSyncDiskSettingImp::ArmLoginRetry() {
  if (HWND agent = AgentWindow()) SetTimer(agent, kLoginRetryTimer, kLoginRetryMs, nullptr);
}

void CSyncDiskSettingImp::KillLoginRetry() {
  if (HWND agent = AgentWindow()) KillTimer(agent, kLoginRetryTimer);
}

// A second call returns 1 at once. The result is 0 only when no engine can be made. Defaults
// replace the common config when it cannot be read or when the login count is 0.
BOOL CSyncDiskSettingImp::Init() {
  if (initialized_) return 1;
  if (!engine_) engine_ = MakeProductEngine();
  if (!engine_) return 0;
  if (!sign_on_) sign_on_ = MakeProductSignOn(this);
  if (!engine_->GetCommonConfig(common_) || common_.uiLoginCount == 0) {
    common_.uiShowTrayTips = 1;
    common_.uiUploadType = 1;
    common_.uiProxyType = 1;
    common_.uiNeedUserPwd = 0;
    common_.uiDownloadSpeed = 1;
    GuiLoginState = kGuiSignedOut;
  }
  InitSSO();
  paused_ = 0;
  initialized_ = true;
  // The handler reaches the controller through SyncDiskSetting() and captures no pointer.
  SetOpenSyncFolderHandler([]() { return SyncDiskSetting().OpenSyncFolder(); });
  InstallCopyDataSubclass(GetTrayAgent()->GetWindow(), this);
  IZRMsg* bus = nullptr;
  // subscribed_ is set only when the bus was obtained, so UnInitSSO removes the handlers only in
  // that case.
  if (GetZRMsg(&bus) == S_OK && bus) {
    bus->AddContextHandler(this, EVT_LOGIN_RESULT, &CSyncDiskSettingImp::OnBusMessage);
    bus->AddContextHandler(this, EVT_BIND_STATE, &CSyncDiskSettingImp::OnBusMessage);
    bus->AddContextHandler(this, EVT_SYNC_DIR_LOST, &CSyncDiskSettingImp::OnBusMessage);
    bus->Release();
    subscribed_ = true;
  }
  return 1;
}

// A static trampoline: context is the controller registered in Init, and param carries each
// event's code.
void CSyncDiskSettingImp::OnBusMessage(void* context, DWORD message, LPARAM param) {
  auto* self = static_cast<CSyncDiskSettingImp*>(context);
  if (message == EVT_LOGIN_RESULT) self->OnLoginResult(static_cast<uint32_t>(param));
  if (message == EVT_BIND_STATE) self->OnBindState();
  if (message == EVT_SYNC_DIR_LOST) self->OnSyncDirLost(static_cast<uint32_t>(param));
}

// A failed Initialize leaves the flag false, so GetSSO and RemoveSavedAccountPsw try again on
// their next call.
void CSyncDiskSettingImp::InitSSO() {
  if (sso_initialized_ || !sign_on_) return;
  sso_initialized_ = sign_on_->Initialize(GetTrayAgent()->GetWindow());
  LogPrintfW(__FILE__, kLogModule, L"CSyncDiskSettingImp：InitSSO, m_bInitSSO=%d\n", sso_initialized_ ? 1 : 0);
}

KTSSO::CKTSSOEventConnectPoint* CSyncDiskSettingImp::GetSSO() {
  if (!sso_initialized_) InitSSO();
  return sign_on_ ? sign_on_->Link() : nullptr;
}

BOOL CSyncDiskSettingImp::RemoveSavedAccountPsw(uint32_t account) {
  if (!sso_initialized_) InitSSO();
  return sign_on_ && sign_on_->RemoveSavedAccountPsw(account) ? 1 : 0;
}

// Order: end any login window, unsubscribe, stop the retry timer, remove the subclass, log the
// engine out, uninitialise the link, then destroy the engine. Afterwards engine_ is null, and
// engine-calling methods skip their engine work.
BOOL CSyncDiskSettingImp::UnInitSSO() {
  if (login_window_open_) FirstRunWindows()->EndLoginWnd();
  if (subscribed_) {
    IZRMsg* bus = nullptr;
    if (GetZRMsg(&bus) == S_OK && bus) {
      bus->RemoveContextHandler(this, EVT_LOGIN_RESULT, &CSyncDiskSettingImp::OnBusMessage);
      bus->RemoveContextHandler(this, EVT_BIND_STATE, &CSyncDiskSettingImp::OnBusMessage);
      bus->RemoveContextHandler(this, EVT_SYNC_DIR_LOST, &CSyncDiskSettingImp::OnBusMessage);
      bus->Release();
    }
    subscribed_ = false;
  }
  // Nothing is left to retry once the controller has shut down.
  KillLoginRetry();
  RemoveCopyDataSubclass(AgentWindow());
  UnInitSyncDisk();
  LogPrintfW(__FILE__, kLogModule, L"CSyncDiskSettingImp：UnInitSSO\n");
  if (sign_on_) sign_on_->Uninitialize();
  sso_initialized_ = false;
  if (engine_) {
    engine_->Destroy();
    engine_.reset();
  }
  return 1;
}

// Marks an engine call that may stop thread 1 (Logout; Login, which logs out a login under way).
// The call waits while the windows keep answering, so another sign-out, sign-in or exit may be
// asked for meanwhile: those must not reach the engine in the middle of its stop. An exit asked
// for comes once the handlers on the stack have returned.
class EngineStopScope {
 public:
  explicit EngineStopScope(CSyncDiskSettingImp* controller) : controller_(controller) {
    controller_->engine_stopping_ = true;
  }
  ~EngineStopScope() {
    controller_->engine_stopping_ = false;
    if (!controller_->exit_after_stop_) return;
    controller_->exit_after_stop_ = false;
    // A thread timer with no window and a callback fires from the message loop once the running
    // handlers have returned. The callback kills its own timer, so the exit runs once.
    SetTimer(nullptr, 0, 0, &ExitNow);
  }
  EngineStopScope(const EngineStopScope&) = delete;
  EngineStopScope& operator=(const EngineStopScope&) = delete;

 private:
  static void CALLBACK ExitNow(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    ::ExitApp();
  }
  CSyncDiskSettingImp* controller_;
};

// Returns true, recording the exit, only while a stop runs. The scope's destructor then performs
// the exit.
bool CSyncDiskSettingImp::DeferExitWhileStopping() {
  if (!engine_stopping_) return false;
  exit_after_stop_ = true;
  return true;
}

// A null ticket reuses the last account only to fill the number and name. No engine login is made,
// so the call ends on the failure path.
HRESULT CSyncDiskSettingImp::Login(const KTSSO::KT_VUTICKET* ticket, uint32_t login_flag) {
  LogPrintfW(__FILE__, kLogModule, L"CSyncDiskSettingImp：Login\n");
  folder_move_ = FolderMove();
  if (ticket) {
    current_login_ = ticket->account;
    login_flag_ = login_flag;
  }
  current_.strVUNumber = std::to_wstring(current_login_.account_number);
  current_.strUserName = current_login_.nickname;
  LogPrintfW(__FILE__, kLogModule, L"CSyncDiskSettingImp：InitSyncDisk\n");
  // A sign-in while the engine stops fails as an engine that cannot start would (and is retried).
  if (engine_ && ticket && !engine_stopping_) {
    HRESULT started;
    {
      EngineStopScope scope(this);
      started = engine_->Login(*ticket);
    }
    if (started == 0) {
      PostTrayTip(3, L"", L"", 2, 0, 0);
      return 0;
    }
  }
  if (engine_) LogPrintfW(__FILE__, kLogModule, L"CSyncDiskSettingImp：InitSyncDisk，Failed\n");
  UnInitSyncDisk();
  // No login result comes for this attempt: a sign-in under way retries rather than stay
  // "signing in" for good.
  if (GuiLoginState == kGuiSigningIn) ArmLoginRetry();
  return E_FAIL;
}

void CSyncDiskSettingImp::MarkLoginStart(uint32_t account) {
  // Resets every earlier figure, then starts a new measurement for the account.
  statistics_ = LoginStatistics();
  statistics_.start = clock();
  statistics_.account = account;
  statistics_.pending = true;
}

void CSyncDiskSettingImp::ReportLoginResult(uint8_t stage, uint8_t code) {
  // The duration is the clock() ticks since MarkLoginStart.
  statistics_.duration = static_cast<uint32_t>(clock() - statistics_.start);
  statistics_.result1 = stage;
  statistics_.result2 = code;
  LoginStatRecord record;
  record.account = statistics_.account;
  record.result1 = stage;
  record.result2 = code;
  record.duration_ms = statistics_.duration;
  // pending is 1 only in the first report after MarkLoginStart. Later reports for the same start
  // send 0.
  record.pending = statistics_.pending ? 1 : 0;
  // Uses the injected report manager when there is one, and the shared instance otherwise.
  SendLoginStat(reports_ ? *reports_ : CReportMgr::Instance(), record);
  statistics_.pending = false;
  // Stage 1 is the login control's own failure, which no login result (343) follows: a
  // sign-in under way would otherwise wait for good.
  if (stage == 1 && GuiLoginState == kGuiSigningIn) ArmLoginRetry();
}

void CSyncDiskSettingImp::OnEngineFailure(int32_t error) {
  // The engine tells of a folder it could not move the way it tells of a failed start.
  if (EndFailedFolderMove()) return;
  LogPrintfW(__FILE__, kLogModule, L"CSyncDiskSettingImp：the engine failed outside a login (%d)\n",
             static_cast<int>(error));
}

// The state becomes signed out and the retry timer stops before the engine stops, so a retry tick
// during the stop does nothing.
HRESULT CSyncDiskSettingImp::Logout() {
  GuiLoginState = kGuiSignedOut;
  open_folder_when_syncing_ = false;
  KillLoginRetry();
  // What the tray says while the engine stops (the stop may wait seconds for the server).
  PostTrayTip(2, LoadPlatformText(L"TRAYTIP_TIP_TITLE"), LoadPlatformText(L"TRAYTIP_TIP_LOGGING_OUT"), 0, 0, 0);
  UnInitSyncDisk();
  if (sign_on_) sign_on_->ClearLoginAccount();
  TrayWindows()->StopTrayAnimation();
  PostTrayTip(2, LoadPlatformText(L"TRAYTIP_TIP_TITLE"), LoadPlatformText(L"TRAYTIP_TIP_NOBINDED"), 0, 0, 0);
  PostTrayTip(3, L"", L"", 4, 0, 0);
  LogPrintfW(__FILE__, kLogModule, L"CSyncDiskSettingImp：Logout\n");
  return 0;
}

// Clearing the move first means a later engine failure is not taken for a failed folder move.
BOOL CSyncDiskSettingImp::UnInitSyncDisk() {
  LogPrintfW(__FILE__, kLogModule, L"CSyncDiskSettingImp：UnInitSyncDisk\n");
  folder_move_ = FolderMove();
  if (engine_ && !engine_stopping_) {
    EngineStopScope scope(this);
    engine_->Logout();
  }
  return 1;
}

void CSyncDiskSettingImp::StartSyncDisk(uint32_t value, const std::wstring& folder) {
  if (!engine_) return;
  GuiLoginState = kGuiSyncing;
  // On a first sign-in the whole common config is written before syncing starts.
  if (common_.uiLoginCount == 0) engine_->SetCommonConfig(common_, kAllColumns);
  paused_ = 0;
  engine_->StartSyncDiskAsync(value, folder);
}

// Returns 1 without asking when the folder is there. Otherwise the user's choice decides.
BOOL CSyncDiskSettingImp::CheckSyncDir() {
  if (FolderExists(current_.strLocalPath)) return 1;
  return AskAboutMissingDir();
}

void CSyncDiskSettingImp::OnSyncDirLost(uint32_t kind) {
  // Ignored while signing in or signed out, so a loss at those times asks nothing.
  if (GuiLoginState != kGuiSyncing && GuiLoginState != kGuiSignedIn) return;
  LogPrintfW(__FILE__, kLogModule, L"CSyncDiskSettingImp：the sync folder is lost (%u)\n", kind);
  // Syncing did not start, or stopped: the user decides as for a folder missing at sign-in.
  GuiLoginState = kGuiSignedIn;
  AskAboutMissingDir();
}

BOOL CSyncDiskSettingImp::AskAboutMissingDir() {
  // Result 1 re-makes the folder and finishes the login, 2 exits, and any other result signs out.
  switch (TrayWindows()->RunDirMissWnd()) {
    case 1:
      if (!engine_) return 0;
      // Syncing runs from here on, as after StartSyncDisk: the windows show the bound views and
      // the folder can be opened.
      GuiLoginState = kGuiSyncing;
      paused_ = 0;
      engine_->ForceCreateDirAndFinishLoginAsync();
      return 1;
    case 2:
      ExitApp();
      return 0;
    default:
      Logout();
      return 0;
  }
}

// Results arriving outside signing in are dropped. On OK the state becomes signed in; if
// CheckSyncDir had the folder re-made, the state is already syncing, so StartSyncDisk is skipped.
void CSyncDiskSettingImp::OnLoginResult(uint32_t code) {
  if (GuiLoginState != kGuiSigningIn) return;
  if (code == EmLoginOK) {
    LogPrintfW(__FILE__, kLogModule, L"CSyncDiskSettingImp：OnLoginResult，EmLoginOK\n");
    RefreshAccountConfig();
    GuiLoginState = kGuiSignedIn;
    // CheckSyncDir has started syncing itself when it had the folder re-made.
    if (CheckSyncDir() && GuiLoginState == kGuiSignedIn) StartSyncDisk(0, L"");
    KillLoginRetry();
    return;
  }
  if (const wchar_t* line = LoginResultLine(code)) LogPrintfW(__FILE__, kLogModule, line);
  // Every failure code, including unknown ones, arms the retry.
  ArmLoginRetry();
}

// A tick that starts a new sign-in, or finds nothing to sign in, stops the timer. A failed attempt
// during signing in keeps it running.
void CSyncDiskSettingImp::OnLoginRetryTimer() {
  // Only a sign-in under way is retried; once nothing can be retried the timer goes.
  if (GuiLoginState == kGuiSigningIn && SetLoggingInTip()) {
    KillLoginRetry();
    return;
  }
  if (GuiLoginState != kGuiSigningIn) KillLoginRetry();
}

void CSyncDiskSettingImp::OnBindState() {
  if (engine_) engine_->GetCommonConfig(common_);
  // A one-shot request: it is cleared before the folder is opened.
  if (open_folder_when_syncing_) {
    open_folder_when_syncing_ = false;
    RefreshAccountConfig();  // the folder the engine made and stored
    if (HWND agent = AgentWindow()) PostMessageW(agent, kOpenSyncFolderMessage, 0, 0);
  }
  TrayWindows()->InitTray();
  PostTrayTip(2, LoadPlatformText(L"TRAYTIP_TIP_TITLE"), LoadPlatformText(L"TRAYTIP_TIP_BINDED"), 0, 0, 0);
  PostTrayTip(1, LoadPlatformText(L"TRAYTIP_LOGIN_TITLE"),
              tessel::WNStringBundle::Format(LoadPlatformText(L"TRAYTIP_LOGIN_DESP"), {current_.strUserName}), 0, 0, 0);
}

// Tries only the first saved account. A new ticket is requested only if that account has a saved
// password and an earlier login. current_ takes the account's record even when no sign-in starts.
BOOL CSyncDiskSettingImp::SetLoggingInTip() {
  std::vector<SSOSavedAccountInfo> accounts;
  if (sso_initialized_ && sign_on_ && sign_on_->SavedAccounts(&accounts) && !accounts.empty()) {
    const SSOSavedAccountInfo& first = accounts.front();
    ConfigRecord record;
    record.strVUNumber = std::to_wstring(first.account.account_number);
    if (engine_) engine_->GetVUConfig(first.account.account_number, record);
    current_ = record;
    if (first.saved_password != 0 && record.uiLoginCount > 0 &&
        sign_on_->RequestTicketByConfig(first.account.account_text)) {
      MarkLoginStart(first.account.account_number);
      PostTrayTip(2, LoadPlatformText(L"TRAYTIP_TIP_TITLE"), LoadPlatformText(L"TRAYTIP_TIP_LOGINING"), 0, 0, 0);
      GuiLoginState = kGuiSigningIn;
      TrayWindows()->InitTray();
      return 1;
    }
  }
  GuiLoginState = kGuiSignedOut;
  return 0;
}

void CSyncDiskSettingImp::ShowLoginWnd(int exit_if_unsigned) {
  // Order of the checks: syncing opens the folder, a first run shows the first-run UI, a running
  // sign-in is left alone, and otherwise the login window runs or the open one comes forward.
  if (GuiLoginState == kGuiSyncing) {
    if (HWND agent = AgentWindow()) PostMessageW(agent, kOpenSyncFolderMessage, 0, 0);
  } else if (common_.uiLoginCount == 0) {
    ShowFirstRunUi(0);
  } else if (GuiLoginState == kGuiSigningIn) {
    // A sign-in runs; its result decides.
  } else if (!login_window_open_) {
    login_window_open_ = true;
    const int outcome = FirstRunWindows()->RunLoginWnd();
    // Outcomes 0 and 2 end the program only when exit_if_unsigned is 1.
    if ((outcome == 0 || outcome == 2) && exit_if_unsigned == 1) ExitApp();
    login_window_open_ = false;
  } else {
    FirstRunWindows()->ShowOpenLoginWnd();
  }
}

// Returns 0 unless syncing with an existing folder. A failed ShowItemInFolder is only logged and
// still returns 1.
BOOL CSyncDiskSettingImp::OpenSyncFolder() {
  if (GuiLoginState != kGuiSyncing || !FolderExists(current_.strLocalPath)) return 0;
  if (!ShowItemInFolder(current_.strLocalPath)) {
    LogPrintfW(__FILE__, kLogModule, L"ShowItemInFolder return FALSE.Errorcode %8x", GetLastError());
  }
  return 1;
}

BOOL CSyncDiskSettingImp::CheckAndSetSyncDir(const std::wstring& folder) {
  // An empty folder keeps the default refusal. The root comes from the first character, so
  // "D:\\Sync" is checked as "D:\\".
  FolderRefusal refusal = FolderRefusal::kNotFixedDisk;
  if (!folder.empty()) {
    const wchar_t root[] = {folder[0], L':', L'\\', 0};
    bool usb = true;
    if (GetDriveTypeW(root) != DRIVE_FIXED) {
      refusal = FolderRefusal::kNotFixedDisk;
    } else if (!IsUsbDrive(folder[0], &usb)) {
      // It may be a USB disk that calls itself fixed: refused, but not as a disk known to be one.
      refusal = FolderRefusal::kBusUnknown;
    } else if (!usb) {
      current_.strLocalPath = folder;
      return 1;
    }
  }
  LogPrintfW(__FILE__, kLogModule, L"CSyncDiskSettingImp：the folder %s is refused (%d)\n", folder.c_str(),
             static_cast<int>(refusal));
  ShowFolderErrorBox(refusal, folder);
  return 0;
}

void CSyncDiskSettingImp::ShowFolderErrorBox(FolderRefusal reason, const std::wstring& folder) {
  std::wstring text;
  switch (reason) {
    case FolderRefusal::kNotFixedDisk:
      text = LoadPlatformText(L"DIRERROR_DESP");
      break;
    case FolderRefusal::kBusUnknown: {
      // The drive is the text's argument, never its format.
      const std::wstring drive = folder.empty() ? std::wstring() : std::wstring(1, folder[0]) + L":";
      text = tessel::WNStringBundle::Format(LoadPlatformText(L"DIRERROR_DESP_BUS"), {drive});
      break;
    }
    case FolderRefusal::kMoveFailed:
      text = LoadPlatformText(L"DIRERROR_DESP_MOVE");
      break;
  }
  TrayWindows()->ShowMessageBox(LoadPlatformText(L"MSGBOX_CAPTION"), LoadPlatformText(L"DIRERROR_TITLE"), text,
                                LoadPlatformText(L"DIRERROR_BUTTON"));
}

// The previous folder is kept so that a failed move can go back to it. Without an engine the
// change stays in memory and 1 is returned.
BOOL CSyncDiskSettingImp::MoveSyncFolder(const std::wstring& folder) {
  const std::wstring previous = current_.strLocalPath;
  if (!CheckAndSetSyncDir(folder)) return 0;
  if (!engine_) return 1;
  folder_move_.under_way = true;
  folder_move_.previous = previous;
  engine_->SetCurVUConfig(current_);
  return 1;
}

bool CSyncDiskSettingImp::EndFailedFolderMove() {
  // A one-shot: the move is cleared whatever the outcome. It counts as failed only if it was under
  // way while syncing.
  const FolderMove move = folder_move_;
  folder_move_ = FolderMove();
  if (!move.under_way || GuiLoginState != kGuiSyncing) return false;
  // The engine stores the new folder only once the folder is there: the stored row names the
  // folder that is synced.
  ConfigRecord stored;
  // The account comes from the number text, for example L"10001" gives 10001. If the stored row
  // cannot be read or has no folder, the previous folder is used.
  const uint32_t account = static_cast<uint32_t>(wcstoul(current_.strVUNumber.c_str(), nullptr, 10));
  const bool read = engine_ && engine_->GetVUConfig(account, stored) && !stored.strLocalPath.empty();
  current_.strLocalPath = read ? stored.strLocalPath : move.previous;
  LogPrintfW(__FILE__, kLogModule, L"CSyncDiskSettingImp：MoveSyncFolder failed, the sync folder is %s\n",
             current_.strLocalPath.c_str());
  ShowFolderErrorBox(FolderRefusal::kMoveFailed, std::wstring());
  return true;
}

BOOL CSyncDiskSettingImp::GetAutoLogin() {
  // Only read: a value that is missing or unreadable is "no", and the Run entry stays as it is.
  auto_login_ = 0;
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (SHGetValueW(HKEY_CURRENT_USER, kLumoRegistryKey, L"AutoLogin", &type, &value, &size) == ERROR_SUCCESS &&
      type == REG_DWORD) {
    auto_login_ = value;
  }
  return auto_login_ != 0;
}

void CSyncDiskSettingImp::SetAutoLogin(uint32_t value, uint32_t more_columns) {
  // The registry and the common config store 0 or 1, while auto_login_ keeps the raw value: 5 is
  // stored as 1, and auto_login_ becomes 5.
  const DWORD data = value != 0 ? 1 : 0;
  // The user's own key: the machine-wide one is not the user's to write.
  SHSetValueW(HKEY_CURRENT_USER, kLumoRegistryKey, L"AutoLogin", REG_DWORD, &data, sizeof(data));
  // Nothing reads AutoLogin at start: the user's Run entry is what starts the program.
  SetStartWithComputer(data != 0);
  auto_login_ = value;
  common_.uiStartWithComputer = data;
  // The start-up column is always saved, together with any columns the caller adds.
  SaveCommonConfig(kConfigStartWithComputer | more_columns);
}

BOOL CSyncDiskSettingImp::SaveCommonConfig(uint32_t columns) {
  if (engine_) engine_->SetCommonConfig(common_, columns);
  return 1;
}

BOOL CSyncDiskSettingImp::RefreshAccountConfig() {
  // The engine's row may overwrite the user name, so the nickname from the login is put back.
  if (engine_) engine_->GetVUConfig(current_login_.account_number, current_);
  if (current_.strUserName != current_login_.nickname) current_.strUserName = current_login_.nickname;
  return 1;
}

void CSyncDiskSettingImp::SetDownloadSpeedAndType(uint32_t speed, uint32_t type) {
  // A speed of 0 keeps the previous speed. The type is always set.
  if (speed > 0) common_.uiDownloadSpeed = speed;
  common_.uiDownloadType = type;
}

std::wstring CSyncDiskSettingImp::GetDisplayName() {
  // For example "name" and "10001" give "name(10001)". The result is also cached in display_name_.
  display_name_ = current_.strUserName + L"(" + current_.strVUNumber + L")";
  return display_name_;
}

BOOL CSyncDiskSettingImp::GetFacePicturePath(std::wstring* path, const std::wstring& name) {
  // Only an account number names a picture: anything else could name a file outside the folder.
  const std::wstring file = name.empty() ? std::to_wstring(current_login_.account_number) : name;
  if (!IsDecimal(file)) {
    path->clear();
    return 0;
  }
  std::wstring folder;
  GetCommonAppDataDir(&folder);
  if (folder.empty() || folder.back() != L'\\') folder += L'\\';
  folder += L"VUFace\\";
  // The folder is created if missing. The path is filled in even when the picture does not exist,
  // and the return tells whether it does.
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  *path = folder + file + L".png";
  return GetFileAttributesW(path->c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring CSyncDiskSettingImp::FacePictureOrDefault(const std::wstring& name) {
  std::wstring path;
  // Falls back to the default picture whenever GetFacePicturePath returns 0.
  return GetFacePicturePath(&path, name) ? path : std::wstring(kDefaultFacePicture);
}

void CSyncDiskSettingImp::ExitApp() { ::ExitApp(); }

std::wstring FormatSize(uint64_t bytes) {
  wchar_t text[64] = {};
  // The limits are 2^30 and 2^20 bytes. For example 1536 gives "1.50KB", 1572864 gives "1.50MB",
  // and 0 gives "0.00KB".
  if (bytes >= 0x40000000ull) {
    swprintf(text, 64, L"%.2fGB", static_cast<double>(bytes) / 1073741824.0);
  } else if (bytes >= 0x100000ull) {
    swprintf(text, 64, L"%.2fMB", static_cast<double>(bytes) / 1048576.0);
  } else {
    swprintf(text, 64, L"%.2fKB", static_cast<double>(bytes) / 1024.0);
  }
  return text;
}

void PostTrayTip(uint32_t kind, const std::wstring& title, const std::wstring& text, uint32_t sub_kind, uint32_t b,
                 uint32_t c) {
  // Each tip posts a newly allocated record with the balloon event.
  auto* record = new TrayBalloonRecord();
  record->kind = kind;
  record->title = title;
  record->text = text;
  record->value1 = sub_kind;
  record->value2 = b;
  record->value3 = c;
  PostZRMsgRecord(EVT_TRAY_BALLOON, record);
}

// Prefixes the key with "platform:", for example "TRAYTIP_TIP_TITLE" becomes
// "platform:TRAYTIP_TIP_TITLE".
std::wstring LoadPlatformText(const std::wstring& key) { return tessel::WNStringBundle::LoadStringW(L"platform:" + key); }
