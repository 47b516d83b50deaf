#pragma once

#include <windows.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "VOReduRozo/DBHelper/RecordTypes.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/SecondInstance.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/SyncDiskPorts.h"
#include "services/sso/ISSOLoginHost.h"
#include "services/sso/SSOMessages.h"

namespace KTSSO {
class CKTSSOEventConnectPoint;
}
class CReportMgr;

// The login state the tray, the menu and the windows show.
enum GuiLoginStateValue : uint32_t {
  kGuiSignedOut = 0,  // signed out, or no account bound
  kGuiSyncing = 1,    // syncing started
  kGuiSignedIn = 2,   // signed in, the folder step not yet done
  kGuiSigningIn = 3,  // a sign-in runs (the initial state)
};

// The sign-in retry: armed on the tray-agent window after a failed sign-in while signing in.
constexpr UINT_PTR kLoginRetryTimer = 0x8003;
constexpr UINT kLoginRetryMs = 13000;

// The GUI's one controller of the engine and of sign-on: creates the engine at start, keeps the
// common and the current account's configuration, signs in with a ticket, starts and stops
// syncing, tracks the login state, posts tray tips and answers the tray-agent window's requests
// (the second-instance link and the sign-in retry timer).
//
// One process-wide object (SyncDiskSetting()), GUI thread only: the bus delivers 343, 353 and 354
// here, the windows call in from their handlers. It owns the engine and sign-on ports; what it
// asks of the windows goes through ProgramWindows.h.
class CSyncDiskSettingImp : public ISSOLoginHost, public IAgentWindowTarget {
 public:
  CSyncDiskSettingImp();
  ~CSyncDiskSettingImp();
  CSyncDiskSettingImp(const CSyncDiskSettingImp&) = delete;
  CSyncDiskSettingImp& operator=(const CSyncDiskSettingImp&) = delete;

  // Test seam: the engine and sign-on to use instead of the program's (before Init).
  void SetPortsForTesting(std::unique_ptr<ISyncDiskEngine> engine, std::unique_ptr<ISignOnLink> sign_on);
  // Test seam: the report manager the login statistics go to (null: the process's).
  void SetReportMgrForTesting(CReportMgr* reports) { reports_ = reports; }

  // Start: the engine created, the common record read, sign-on initialised with the tray-agent
  // window, the window subclassed, 343 and 354 subscribed. 0 when the engine cannot be made.
  BOOL Init();
  // Shut-down: the login window ended, the subscriptions and the subclass removed, the engine
  // logged out, sign-on torn down, the engine destroyed.
  BOOL UnInitSSO();
  void InitSSO();
  // The login-control link (InitSSO first when not yet done); null without sign-on.
  KTSSO::CKTSSOEventConnectPoint* GetSSO();
  // Forgets the account's remembered password through sign-on (InitSSO first when not yet
  // done); 0 without sign-on.
  BOOL RemoveSavedAccountPsw(uint32_t account);
  // The engine, null before Init and after UnInitSSO (the tray menu's pause and continue, the
  // settings pages).
  ISyncDiskEngine* engine() { return engine_.get(); }

  // ISSOLoginHost: the wrapper hands the ticket here; the login statistics; the engine's failure
  // outside a login, which ends a folder move under way (see MoveSyncFolder).
  HRESULT Login(const KTSSO::KT_VUTICKET* ticket, uint32_t login_flag) override;
  void ReportLoginResult(uint8_t stage, uint8_t code) override;
  void OnEngineFailure(int32_t error) override;
  void MarkLoginStart(uint32_t account);

  HRESULT Logout();
  // Stops the engine (its Logout). The GUI thread keeps handling messages meanwhile (the engine
  // port's wait): a stop asked for again during it joins the running one.
  BOOL UnInitSyncDisk();
  // While the engine stops, an exit waits for the stop's end and comes then; true when it was
  // put off so.
  bool DeferExitWhileStopping();
  bool engine_stopping() const { return engine_stopping_; }
  // Starts syncing into `folder` (empty: the account's own); login state 1.
  void StartSyncDisk(uint32_t value, const std::wstring& folder);
  // After a login: 1 when the sync folder exists, else what the folder-missing window chose.
  BOOL CheckSyncDir();
  // Bus message 353: the engine found the sync folder missing or emptied of what was synced
  // and did not start (or stopped) syncing; the folder-missing window asks the user.
  void OnSyncDirLost(uint32_t kind);
  // Bus message 343 (the EmLogin code) and 354 (syncing started).
  void OnLoginResult(uint32_t code);
  void OnBindState();
  // The saved-account sign-in of start-up; 1 when a ticket request started.
  BOOL SetLoggingInTip();
  // What a request to show the program calls for in the current state.
  void ShowLoginWnd(int exit_if_unsigned);
  BOOL OpenSyncFolder();
  // The wizard's last step: the folder opens once the engine says syncing started (354), when
  // the folder exists; a sign-out before that forgets it.
  void OpenSyncFolderOnceSyncing() { open_folder_when_syncing_ = true; }
  // Accepts a folder the user chose as the current LocalPath: on a fixed drive that answered
  // that it is not on a USB bus (one whose bus cannot be asked is refused).
  BOOL CheckAndSetSyncDir(const std::wstring& folder);
  // The Advanced page's OK while syncing: `folder`, accepted by CheckAndSetSyncDir, goes to the
  // engine with the current record, and the engine moves the sync folder there on its thread.
  // The engine tells only of a failure (344). The move counts as under way until the engine's
  // next failure, a login or a logout: a failure while syncing then puts the folder the engine
  // stored back into the current record (so OpenSyncFolder and the pages name the folder that
  // is synced) and tells the user with the folder error box. 0 when the folder was refused at
  // once.
  BOOL MoveSyncFolder(const std::wstring& folder);
  // Why the sync folder cannot go to the folder the user chose; the box says that reason.
  enum class FolderRefusal {
    kNotFixedDisk,  // not a fixed local disk, or one on a USB bus ("DIRERROR_DESP")
    kBusUnknown,    // a fixed disk that does not say which bus it sits on ("DIRERROR_DESP_BUS")
    kMoveFailed,    // the engine could not move the folder there ("DIRERROR_DESP_MOVE")
  };
  // The folder error box for `folder` (its drive is named where the reason needs it).
  void ShowFolderErrorBox(FolderRefusal reason, const std::wstring& folder);
  // The registry value AutoLogin (HKCU "SOFTWARE\Morvane\Halvix\Lumo", where the user can always
  // write it). Reading never writes; a missing value reads as 0.
  BOOL GetAutoLogin();
  // Setting it stores the common record's uiStartWithComputer, with `more_columns` of that record
  // in the same engine call.
  void SetAutoLogin(uint32_t value, uint32_t more_columns = 0);
  BOOL SaveCommonConfig(uint32_t columns);
  BOOL RefreshAccountConfig();
  void SetDownloadSpeedAndType(uint32_t speed, uint32_t type);
  // "%s(%s)" of the current user name and account number.
  std::wstring GetDisplayName();
  // "<shared data>\VUFace\<name or the account number>.png"; TRUE when the file exists. A name
  // other than a decimal account number gives an empty path and FALSE.
  BOOL GetFacePicturePath(std::wstring* path, const std::wstring& name);
  // The picture a window shows for `name` (as GetFacePicturePath takes it): the face picture
  // when it exists, else kDefaultFacePicture.
  std::wstring FacePictureOrDefault(const std::wstring& name);

  // IAgentWindowTarget (the subclass of the tray-agent window)
  void ShowYourself() override { ShowLoginWnd(0); }
  void ExitApp() override;
  void OnLoginRetryTimer() override;

  // State the windows read and write.
  uint32_t login_state() const { return GuiLoginState; }
  void set_login_state(uint32_t state) { GuiLoginState = state; }
  ConfigRecord& common_config() { return common_; }
  ConfigRecord& current_config() { return current_; }
  const wchar_t* UserName() const { return current_.strUserName.c_str(); }
  const wchar_t* VUNumber() const { return current_.strVUNumber.c_str(); }
  const wchar_t* LocalPath() const { return current_.strLocalPath.c_str(); }
  uint32_t auto_login() const { return auto_login_; }
  uint32_t paused() const { return paused_; }
  void set_paused(uint32_t paused) { paused_ = paused; }
  bool sso_initialized() const { return sso_initialized_; }
  bool initialized() const { return initialized_; }
  uint32_t login_flag() const { return login_flag_; }

  // The latest space figures in bytes, written by the tray from event 351.
  uint64_t SpaceUsed = 0;
  // 0 until the engine's first report: no total is shown rather than a guessed one.
  uint64_t SpaceTotal = 0;

 private:
  struct LoginStatistics {
    clock_t start = 0;
    uint32_t account = 0;
    uint8_t result1 = 0;
    uint8_t result2 = 0;
    uint32_t duration = 0;
    bool pending = false;
  };

  // A sync folder move handed to the engine, and the folder before it.
  struct FolderMove {
    bool under_way = false;
    std::wstring previous;
  };

  static void OnBusMessage(void* context, DWORD message, LPARAM param);
  // The folder-missing window and what its choice does: 1 when syncing was started again.
  BOOL AskAboutMissingDir();
  // The engine's failure while a move is under way: true when it was the move's (and handled).
  bool EndFailedFolderMove();
  HWND AgentWindow() const;
  void ArmLoginRetry();
  void KillLoginRetry();

  LoginStatistics statistics_;
  CReportMgr* reports_ = nullptr;
  FolderMove folder_move_;
  bool initialized_ = false;
  ConfigRecord common_;
  uint32_t auto_login_ = 0;
  ConfigRecord current_;
  uint32_t paused_ = 0;
  uint32_t GuiLoginState = kGuiSigningIn;
  std::wstring display_name_;
  std::unique_ptr<ISyncDiskEngine> engine_;
  std::unique_ptr<ISignOnLink> sign_on_;
  bool sso_initialized_ = false;
  uint32_t login_flag_ = 0;
  SSOAccountInfo current_login_;
  bool login_window_open_ = false;
  bool subscribed_ = false;
  bool open_folder_when_syncing_ = false;
  bool engine_stopping_ = false;  // an engine call that may stop thread 1 runs
  bool exit_after_stop_ = false;
  friend class EngineStopScope;
};

// The process's controller.
CSyncDiskSettingImp& SyncDiskSetting();

// "%.2fGB" from 2^30 bytes, "%.2fMB" from 2^20, else "%.2fKB".
std::wstring FormatSize(uint64_t bytes);

// Posts a tray record (engine message 350) for the tray, which frees it: kind 1 balloon, 2 tip,
// 3 icon state by `sub_kind`.
void PostTrayTip(uint32_t kind, const std::wstring& title, const std::wstring& text, uint32_t sub_kind, uint32_t b,
                 uint32_t c);
// The UI text of "platform:<key>" from the string bundle.
std::wstring LoadPlatformText(const std::wstring& key);

// The picture shown for an account without a face picture of its own.
extern const wchar_t kDefaultFacePicture[];  // "platformres:avatar-default.png"

// The registry key of AutoLogin (under HKEY_CURRENT_USER).
extern const wchar_t kLumoRegistryKey[];  // "SOFTWARE\Morvane\Halvix\Lumo"
