/*
 * Runs the sync engine: a single instance, made by CreateInstance and found through GetInstance,
 * signs an account in and out and starts, pauses, moves and stops the syncing of one folder.
 * Public calls on the GUI thread queue the real work as tasks on SYNC_MGR_THREAD, where DoLogin,
 * StartSyncDisk, ChangeRoot, CheckSyncFolder and DoLogout run. Heartbeat callbacks arrive on the
 * transport thread and post back to it. Threads share the sync root, guarded by rootLock_, and the
 * atomic flags for a gone folder and for pending offline detection. The expected order is Login,
 * then StartSyncDisk, then any pause, continue or root change, and finally Logout, which waits for
 * DoLogout and ends the thread.
 */
#include "VOReduRozo/engine/CKTSycnDisk.h"

#include <cstring>
#include <mutex>

#include "Util/CoreLog.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/FolderListing.h"
#include "Util/ProxyInfo.h"
#include "Util/RunnableMethod.h"
#include "Util/StringUtil.h"
#include "Util/Thread.h"
#include "Util/ThreadTable.h"
#include "VOReduRozo/shell/CShellExtendMgr.h"
#include "VOReduRozo/tasks/CTaskMgr.h"
#include "VOReduRozo/tasks/CTaskMgrProxy.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/IConfig.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/DBHelper/SyncRootRecord.h"
#include "VOReduRozo/engine/EngineEvents.h"
#include "VOReduRozo/shell/ISendToShortcuts.h"
#include "VOReduRozo/engine/NetConfigChoice.h"
#include "VOReduRozo/watching/OfflineChangeDetect.h"
#include "VOReduRozo/syncfolder/RecordsFolderBinding.h"
#include "VOReduRozo/engine/ServerEndpoint.h"
#include "VOReduRozo/engine/ServerIds.h"
#include "VOReduRozo/syncfolder/SyncCacheFolder.h"
#include "VOReduRozo/syncfolder/SyncFolderLoss.h"
#include "VOReduRozo/syncfolder/SyncFolderMove.h"
#include "framework/ZRMsg.h"

namespace {

// The engine; written on the GUI thread (creation, final release), read anywhere.
std::atomic<CKTSycnDisk*> g_engine{nullptr};
// The transfer manager's end, kept from the environment that made it.
std::function<void()> g_destroyTransferMgr;

constexpr uint32_t kHeartbeatSeconds = 30;
// The Send To shortcut's name; it is deleted before each create and at logout, so only one exists.
constexpr wchar_t kSendToName[] = L"我的Lumo";

#define Log(...) LogPrintfW(__FILE__, core_log::kLogModuleLumo, __VA_ARGS__)

IConfig* ConfigStore() { return GetConfigDatabase()->GetConfig(); }

// When the version cannot be read, the newer icon is chosen; any major version of 6 or above
// counts as later.
bool IsWindowsVistaOrLater() {
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExW(&version)) return true;
#pragma GCC diagnostic pop
  return version.dwMajorVersion >= 6;
}

std::wstring WithoutTrailingSeparator(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

bool SameFolder(const std::wstring& a, const std::wstring& b) {
  return EqualsIgnoreCase(WithoutTrailingSeparator(a), WithoutTrailingSeparator(b)) == 0;
}

// A folder that cannot be listed counts as empty; the loop stops at the first entry other than "."
// and "..".
bool FolderIsEmpty(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return true;
  bool empty = true;
  do {
    if (wcscmp(entry.cFileName, L".") != 0 && wcscmp(entry.cFileName, L"..") != 0) empty = false;
  } while (empty && FindNextFileW(find, &entry));
  FindClose(find);
  return empty;
}

}  // namespace

// ---- creation -------------------------------------------------------------------------------

CKTSycnDisk::CKTSycnDisk(const EngineEnvironment& environment) : env_(environment) {
  InitializeCriticalSection(&rootLock_);
  // A manual-reset event that starts unsignalled: Logout resets it before queuing DoLogout, and
  // DoLogout sets it as its last step.
  logoutDone_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  appFolder_ = GetAppDataFolder();
  if (appFolder_.empty()) {
    Log(L"Can't Get AppStore Path :(");
  } else {
    Log(L"AppStore Path : %s", appFolder_.c_str());
  }
}

CKTSycnDisk::~CKTSycnDisk() {
  // The GUI logs out before its final release; an engine dropped while signed in still ends
  // thread 1 (never from thread 1 itself, whose last task may hold the last reference).
  CKTSycnDisk* self = this;
  // Clears the global only while it still points at this engine, so a newer instance stays
  // registered.
  g_engine.compare_exchange_strong(self, nullptr);
  if (syncThread_) {
    syncThread_->StopSoon();
    delete syncThread_;
  }
  if (logoutDone_) CloseHandle(logoutDone_);
  DeleteCriticalSection(&rootLock_);
}

// Only one engine may exist, so a call while one is registered fails. The engine starts with one
// reference, held for the global. A transfer manager is made only when none is installed, and its
// destroy function is kept so DestroyTransferMgr ends that same one.
HRESULT CKTSycnDisk::CreateInstance(const EngineEnvironment& environment) {
  if (g_engine.load()) return E_FAIL;
  auto* engine = new (std::nothrow) CKTSycnDisk(environment);
  if (!engine) return E_FAIL;
  engine->AddRef();
  g_engine.store(engine);

  if (environment.registerUploadEngine) environment.registerUploadEngine();
  if (environment.installShellIntegration) environment.installShellIntegration();
  if (!GetEngineTransferMgr() && environment.createTransferMgr) {
    if (IDiskTransferMgr* transfer = environment.createTransferMgr()) {
      DiskTransfer::Download::ProxyInfo none;  // type 5, empty strings: no proxy of our own
      transfer->SetProxy(&none);
      SetEngineTransferMgr(transfer);
      g_destroyTransferMgr = environment.destroyTransferMgr;
    }
  }
  CTaskMgrProxy::GetInstance();
  return 0;
}

CKTSycnDisk* CKTSycnDisk::GetInstance() { return g_engine.load(); }

// The pointer is cleared before the destroy function runs, so GetEngineTransferMgr returns null
// before the manager is torn down.
void CKTSycnDisk::DestroyTransferMgr() {
  if (!GetEngineTransferMgr()) return;
  SetEngineTransferMgr(nullptr);
  if (g_destroyTransferMgr) g_destroyTransferMgr();
  g_destroyTransferMgr = nullptr;
}

// ---- GUI thread -----------------------------------------------------------------------------

HRESULT CKTSycnDisk::PostToSyncThread(const char* site, CancelableTask* task) {
  // With no thread to run it, the task is freed here and E_FAIL is returned.
  if (!syncThread_) {
    delete task;
    return E_FAIL;
  }
  return PostTaskToThread(SYNC_MGR_THREAD, Location(site, __FILE__, __LINE__), task) ? 0 : E_FAIL;
}

// Runs on the GUI thread. It starts SYNC_MGR_THREAD on first use and queues DoLogin with a copy of
// the ticket; the outcome reaches the GUI later as an EVT_ENGINE_LOGIN_* message. Returns -1 when
// the proxy is missing or the thread or the post fails.
HRESULT CKTSycnDisk::Login(const KTSSO::KT_VUTICKET& ticket) {
  if (!CTaskMgrProxy::GetInstance()) return -1;
  // A second login while one runs (or is done) would sign a second account in beside the
  // first: the first ends here.
  if (loginState_ == kEngineLoggingIn || loginState_ == kEngineLoggedIn) Logout();
  Log(L"Start Login : %u", TicketAccountNumber(ticket));
  SetLoginState(kEngineLoggingIn);
  if (!syncThread_) {
    syncThread_ = new (std::nothrow) CZRThread("SYNC_MGR_THREAD", SYNC_MGR_THREAD, CZRMessageLoop::kKindIO);
    if (!syncThread_) return -1;
    if (!syncThread_->Start()) {
      delete syncThread_;
      syncThread_ = nullptr;
      return -1;
    }
  }
  // ticket_ is kept until Logout clears it; DoLogin receives its own copy.
  ticket_ = ticket;
  return PostToSyncThread("CKTSycnDisk::Login", NewRunnableMethod(this, &CKTSycnDisk::DoLogin, ticket_)) == 0 ? 0
                                                                                                             : -1;
}

// Always ends idle with the ticket cleared, even when no thread was running.
HRESULT CKTSycnDisk::Logout() {
  SetLoginState(kEngineLoggingOut);
  if (syncThread_) {
    // Reset first, so the wait below can only end on this logout's DoLogout.
    if (logoutDone_) ResetEvent(logoutDone_);
    const bool queued = PostToSyncThread("CKTSycnDisk::Logout", NewRunnableMethod(this, &CKTSycnDisk::DoLogout)) == 0;
    // Thread 1 may be inside a network call of its own first: the caller's wait decides how the
    // GUI thread spends that time. Stop then finds the loop at its end.
    if (queued && logoutDone_ && stopWait_) {
      StopWait wait = stopWait_;
      wait(logoutDone_);
    }
    syncThread_->Stop();  // runs what is queued, DoLogout last, then ends
    delete syncThread_;
    syncThread_ = nullptr;
  }
  ticket_.Clear();
  SetLoginState(kEngineIdle);
  return 0;
}

// PauseAsync and ContinueAsync only queue the request; Pause and Continue ignore it unless someone
// is logged in.
HRESULT CKTSycnDisk::PauseAsync() {
  return PostToSyncThread("CKTSycnDisk::PauseAsync", NewRunnableMethod(this, &CKTSycnDisk::Pause));
}

HRESULT CKTSycnDisk::ContinueAsync() {
  return PostToSyncThread("CKTSycnDisk::ContinueAsync", NewRunnableMethod(this, &CKTSycnDisk::Continue));
}

// Queued with force 0. ForceCreateDirAndFinishLoginAsync queues force 1 with no folder instead,
// which skips the lost-folder check in StartSyncDisk and makes PrepareSyncFolder drop the records
// and start again.
HRESULT CKTSycnDisk::StartSyncDiskAsync(uint32_t value, const std::wstring& folder) {
  return PostToSyncThread("CKTSycnDisk::StartSyncDiskAsync",
                          NewRunnableMethod(this, &CKTSycnDisk::StartSyncDisk, 0, value, folder));
}

HRESULT CKTSycnDisk::ForceCreateDirAndFinishLoginAsync() {
  return PostToSyncThread("CKTSycnDisk::ForceCreateDirAndFinishLoginAsync",
                          NewRunnableMethod(this, &CKTSycnDisk::StartSyncDisk, 1, 0u, std::wstring()));
}

// Per-account rows are keyed by the account number as text; the common row uses the key "0".
BOOL CKTSycnDisk::GetVUConfig(uint32_t account, ConfigRecord& record) {
  IConfig* config = ConfigStore();
  return config && config->GetConfigRecord(std::to_wstring(account), record);
}

BOOL CKTSycnDisk::GetCommonConfig(ConfigRecord& record) {
  IConfig* config = ConfigStore();
  return config && config->GetConfigRecord(L"0", record);
}

// When a row with the record's key exists, only the columns in mask are updated; otherwise the
// whole row is added and mask is ignored.
BOOL CKTSycnDisk::SetVUConfig(ConfigRecord& record, uint32_t mask) {
  IConfig* config = ConfigStore();
  if (!config) return FALSE;
  ConfigRecord existing;
  if (config->GetConfigRecord(record.strVUNumber, existing)) return config->SetConfigRecord(record, mask);
  return config->AddConfigRecord(record);
}

// Only the signed-in account's row may be written, and its parent id and sync version are never
// taken from the caller. Once syncing has started, a LocalPath naming a different folder is left
// out of the write. A ChangeRoot is queued instead, and it stores the path only after the move
// succeeds.
BOOL CKTSycnDisk::SetCurVUConfig(ConfigRecord& record) {
  const std::wstring account = CurrentLogin::GetInstance()->GetAccount();
  if (account.empty() || EqualsIgnoreCase(record.strVUNumber, account) != 0) return FALSE;
  uint32_t mask = kAllColumns & ~(kConfigParentID | kConfigSyncVersion);
  ConfigRecord stored;
  const bool moving = syncThread_ && loginState_ == kEngineLoggedIn && started_ && !record.strLocalPath.empty() &&
                      ConfigStore()->GetConfigRecord(account, stored) &&
                      !SameFolder(stored.strLocalPath, record.strLocalPath);
  if (moving) mask &= ~kConfigLocalPath;  // stored by ChangeRoot once the folder is there
  const BOOL saved = SetVUConfig(record, mask);
  // Queued whether or not anyone is logged in; ApplyNetConfig itself returns early when there is
  // no account.
  PostToSyncThread("CKTSycnDisk::SetCurVUConfig", NewRunnableMethod(this, &CKTSycnDisk::ApplyNetConfig));
  if (moving) {
    PostToSyncThread("CKTSycnDisk::SetCurVUConfig",
                     NewRunnableMethod(this, &CKTSycnDisk::ChangeRoot, record.strLocalPath));
  }
  return saved;
}

// Only the row keyed "0" is accepted, and the settings reach the connection only while someone is
// logged in.
BOOL CKTSycnDisk::SetCommonConfig(ConfigRecord& record, uint32_t mask) {
  if (record.strVUNumber != L"0") return FALSE;
  const BOOL saved = SetVUConfig(record, mask);
  if (loginState_ == kEngineLoggedIn) {
    PostToSyncThread("CKTSycnDisk::SetCommonConfig", NewRunnableMethod(this, &CKTSycnDisk::ApplyNetConfig));
  }
  return saved;
}

std::wstring CKTSycnDisk::sync_root() const {
  // InitLumo writes syncRoot_ under the same lock, so a copy is taken rather than a reference.
  EnterCriticalSection(&rootLock_);
  std::wstring root = syncRoot_;
  LeaveCriticalSection(&rootLock_);
  return root;
}

// ---- heartbeat (transport thread) -----------------------------------------------------------

void CKTSycnDisk::OnHeartbeat(DiskNetWork::CServiceNotify notify) {
  // A non-zero status is only logged; the space figures, the version and the checks below wait for
  // a good heartbeat.
  if (notify.status != 0) {
    Log(L"Heart Error : %d", static_cast<int>(notify.status));
    return;
  }
  Log(L"Get Heart : UsedSpace = %I64u Version : %I64d", notify.used_space, static_cast<int64_t>(notify.version));
  ReportSpace(CurrentLogin::GetInstance()->GetTotalSpace(), notify.used_space);
  CTaskMgrProxy::GetInstance()->HandleHeart(notify.version);
  if (syncFolderGone_) {
    // Each heartbeat looks again for a sync folder that went away.
    PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CKTSycnDisk::OnHeartbeat"),
                     NewRunnableMethod(this, &CKTSycnDisk::CheckSyncFolder));
  }
  // exchange(false) lets only one heartbeat queue the walk for each server close.
  if (pendingOfflineDetection_.exchange(false)) {
    // The walk runs on thread 1, beside everything else that reads the records.
    PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CKTSycnDisk::OnHeartbeat"),
                     NewRunnableMethod(this, &CKTSycnDisk::RunPendingOfflineDetection));
  }
}

// Only result 8 sets the flag, and the walk runs after the next good heartbeat rather than now.
void CKTSycnDisk::OnHeartbeatError(int32_t net_result) {
  if (net_result != 8) return;  // NET_SERVER_CLOSE
  Log(L"Heartbeat: the server closed the connection; offline detection after the next heartbeat");
  pendingOfflineDetection_.store(true);
}

// Skipped while syncing is not started, for example when a close is reported after StopSyncing.
void CKTSycnDisk::RunPendingOfflineDetection() {
  if (started_) DetectOfflineChanges(sync_root());
}

// An empty root means no folder is set up. When the environment supplies an offline-detection
// hook, it replaces the built-in walk.
void CKTSycnDisk::DetectOfflineChanges(const std::wstring& root) {
  if (root.empty()) return;
  if (env_.offlineDetection) {
    env_.offlineDetection(root, cacheFolder_);
  } else {
    RunOfflineChangeDetection(root, cacheFolder_);
  }
}

// Stores the figures on the current login and posts a new record with EVT_SPACE_INFO on each call.
void CKTSycnDisk::ReportSpace(uint64_t total, uint64_t used) {
  CurrentLogin::GetInstance()->SetSpace(total, used);
  auto* record = new SpaceInfoRecord();
  record->used = used;
  record->total = total;
  PostZRMsgRecord(EVT_SPACE_INFO, record);
}

// Every failure looks the same to the GUI: EVT_ENGINE_LOGIN_FAILED with -1.
void CKTSycnDisk::Fail(const wchar_t* why) {
  Log(L"%s", why);
  PostZRMsg(EVT_ENGINE_LOGIN_FAILED, static_cast<LPARAM>(-1));
}

// ---- thread 1 -------------------------------------------------------------------------------

void CKTSycnDisk::DoLogin(KTSSO::KT_VUTICKET ticket) {
  // Runs on SYNC_MGR_THREAD. A failed call posts LOGIN_FAILED with the result code, and a server
  // refusal posts LOGIN_RESULT with the reply status. Success posts LOGIN_RESULT 0 and then the
  // space figures.
  loginTicket_ = ticket;
  remote_ = env_.remote ? env_.remote() : nullptr;
  if (!remote_) {
    // Without a client nothing can be signed in; the GUI hears of it like any failed login.
    Fail(L"CremoteInterface::GetInstance failed!\n");
    return;
  }
  SetEngineRemoteInterface(remote_);

  DiskNetWork::RemoteConfigBlock config;
  // Zeroed whole so the unused key and login bytes are zero; key_length carries the real
  // credential size.
  std::memset(&config, 0, sizeof config);
  config.account = TicketAccountNumber(loginTicket_);
  // kMaxKeyBytes is passed as the limit, matching the size of key_bytes.
  const std::vector<uint8_t> credential = TicketCredential(loginTicket_, DiskNetWork::RemoteConfigBlock::kMaxKeyBytes);
  if (!credential.empty()) std::memcpy(config.key_bytes, credential.data(), credential.size());
  config.key_length = static_cast<uint32_t>(credential.size());
  if (env_.machineId) env_.machineId(config.login_bytes);
  remote_->SetConfig(&config);
  // Wiped once SetConfig has the block, so the credential does not stay on the stack.
  SecureZeroMemory(&config, sizeof config);

  std::wstring host, heartbeatHost;
  // Both ports start at 80; the endpoints hook and then SplitServerEndpoint may change them.
  uint32_t port = 80, heartbeatPort = 80;
  if (env_.endpoints) env_.endpoints(&host, &port, &heartbeatHost, &heartbeatPort);
  SplitServerEndpoint(host, &host, &port);
  SplitServerEndpoint(heartbeatHost, &heartbeatHost, &heartbeatPort);
  remote_->SetServers(host.c_str(), port, heartbeatHost.c_str(), heartbeatPort);
  remote_->Connect();

  // The account is set before ApplyNetConfig, which returns early when there is no account.
  account_ = std::to_wstring(TicketAccountNumber(loginTicket_));
  CurrentLogin::GetInstance()->SetAccount(account_);
  ApplyNetConfig();

  DiskNetWork::CLogInResult reply;
  const uint8_t result = remote_->Login(&reply);
  if (result == 0 && reply.status == 0) {
    serverVersion_ = reply.version;
    totalSpace_ = reply.total_space;
    rootDirId_ = reply.root_dir_id;
    // Mode 0 only writes the account's config row and returns kInitLumoAccountReady, so the task
    // manager is not started at login. Any other non-negative result starts it here.
    const HRESULT init = InitLumo(std::wstring(), 0, 0, 0);
    if (init < 0) {
      PostZRMsg(EVT_ENGINE_LOGIN_FAILED, static_cast<LPARAM>(-1));
      return;
    }
    if (init != kInitLumoAccountReady && !StartTaskManager()) {
      Fail(L"Login: the task manager did not start");
      return;
    }
    SetLoginState(kEngineLoggedIn);
    PostZRMsg(EVT_ENGINE_LOGIN_RESULT, 0);
    ReportSpace(reply.total_space, reply.used_space);
    return;
  }
  Log(L"Login Failed : Ret = %d , errorcode = %d", static_cast<int>(result), static_cast<int>(reply.status));
  if (result != 0) {
    PostZRMsg(EVT_ENGINE_LOGIN_FAILED, result);
  } else {
    PostZRMsg(EVT_ENGINE_LOGIN_RESULT, reply.status);
  }
}

// Mode 0 opens the account's database and writes its config row with the login's root directory
// id. Any other mode also prepares the sync folder, the cache folder, the namespace entry and the
// Send To shortcut. The folder is the argument, else the stored LocalPath, else the environment's
// default, else C:\Lumo.
HRESULT CKTSycnDisk::InitLumo(const std::wstring& folder, int mode, int force, uint32_t value) {
  (void)force;
  (void)value;
  IConfig* config = ConfigStore();
  if (account_.empty() || !config) {
    Log(L"Init Config Failed!!!!");
    return E_FAIL;
  }
  CurrentLogin::GetInstance()->SetAccount(account_);
  OpenMainDatabase(MainDatabasePath(account_));

  ConfigRecord row;
  const bool known = config->GetConfigRecord(account_, row) != FALSE;
  // A new account gets a fresh row keyed by its number.
  if (!known) {
    row = ConfigRecord();
    row.strVUNumber = account_;
  }
  // The login reply's root directory: without it nothing at the top level syncs.
  SetServerId(row.ucParentId, rootDirId_);
  if (known) {
    Log(L"InitLumo SetConfigRecord %s", DescribeConfigRecord(row).c_str());
    // For a known account only the parent-id column is written, so its other stored settings stay
    // as they are.
    if (!config->SetConfigRecord(row, kConfigParentID)) {
      Log(L"Init Config Failed!!!!");
      return E_FAIL;
    }
  } else {
    Log(L"Create New VU : %s", account_.c_str());
    Log(L"InitLumo AddConfigRecord %s", DescribeConfigRecord(row).c_str());
    if (!config->AddConfigRecord(row)) {
      Log(L"Init Config Failed!!!!");
      return E_FAIL;
    }
  }
  if (mode == 0) return kInitLumoAccountReady;

  std::wstring root = !folder.empty() ? folder : row.strLocalPath;
  if (root.empty()) root = env_.defaultSyncFolder ? env_.defaultSyncFolder() : std::wstring(L"C:\\Lumo");
  root = WithoutTrailingSeparator(root);
  if (!PrepareSyncFolder(row, root, force != 0)) {
    Log(L"Init Config Failed!!!!");
    return E_FAIL;
  }

  const std::wstring cache = SyncCacheFolderOf(root);
  // A cache folder that cannot be made is only logged; setup goes on.
  if (!EnsureSyncCacheFolder(cache)) Log(L"InitLumo: the cache folder %s cannot be made", cache.c_str());
  EnterCriticalSection(&rootLock_);
  syncRoot_ = root;
  LeaveCriticalSection(&rootLock_);
  cacheFolder_ = cache;

  // Any earlier entry is removed first, so only one entry points at the current root.
  ReplaceNamespaceEntry(root);
  if (ISendToShortcuts* sendTo = GetSendToShortcuts()) {
    // Deleted first, so a moved root leaves no shortcut to the old folder.
    sendTo->DeleteSendToShortcut(kSendToName);
    if (!sendTo->CreateSendToShortcut(root, env_.programFolder + L"Res\\logo.ico")) {
      Log(L"Add Sub  Menu to SendTo Menu Failed!\n ");
    }
  }
  return 0;
}

// Records are dropped when the folder is new, when they were bound to another folder, or when
// again is set, and only if they hold something: a non-zero sync version in the row or in any
// record. For example, records bound to D:\Lumo with root C:\Lumo give moved true, so
// DelAllFileRecord runs and the row's version becomes 0. StartSyncDisk then fetches the full list
// whenever the server's version is above 0.
bool CKTSycnDisk::PrepareSyncFolder(ConfigRecord& row, const std::wstring& root, bool again) {
  IConfig* config = ConfigStore();
  IFileInfo* files = GetMainDatabase()->GetFileInfo();
  // Read before the folder is made, so a folder made here counts as new.
  const bool existed = DirectoryExists(FilePath(root));
  // The folder the records were made for: the row's LocalPath may have been changed since, while
  // nothing synced (records from before the binding take the row's).
  std::wstring recordsFolder = row.strLocalPath;
  ReadRecordsFolder(MainDatabasePath(account_), &recordsFolder);
  const bool moved = !recordsFolder.empty() && !SameFolder(recordsFolder, root);
  if (!existed && !CreateDirectoryTree(FilePath(root))) {
    Log(L"InitLumo: the sync folder %s cannot be made (%d)", root.c_str(), static_cast<int>(GetLastError()));
    return false;
  }
  if (!existed || moved || again) {
    // The records describe a folder that is no longer there (or that the user told us lost
    // what was synced into it): walked against a new or re-made folder they would read as the
    // user deleting everything. Forget them and take the whole tree from the server again.
    uint64_t newest = 0;
    if (row.ullSyncVersion != 0 || (files->GetFileRecordVersionMaxVal(newest) && newest != 0)) {
      Log(L"InitLumo: %s is new to the records; they start again from the server", root.c_str());
      files->DelAllFileRecord();
      row.ullSyncVersion = 0;
    }
  }
  row.strLocalPath = root;
  // The path and the possibly zeroed version are written together before the binding; then the
  // root record is ensured under the login's root id.
  if (!config->SetConfigRecord(row, kConfigLocalPath | kConfigSyncVersion)) return false;
  if (!WriteRecordsFolder(MainDatabasePath(account_), root)) {
    Log(L"InitLumo: the records cannot be bound to %s (%d)", root.c_str(), static_cast<int>(GetLastError()));
    return false;
  }
  uint8_t rootId[kRecordIdSize];
  SetServerId(rootId, rootDirId_);
  return EnsureSyncRootRecord(*config, *files, account_, rootId, root) != FALSE;
}

// The entry is kept so that RemoveNamespaceEntry hands the same one back to the environment.
void CKTSycnDisk::ReplaceNamespaceEntry(const std::wstring& root) {
  RemoveNamespaceEntry();
  const wchar_t* icon = IsWindowsVistaOrLater() ? L"res\\DiskIcon_WIN7.ico" : L"res\\DiskIcon_XP.ico";
  namespaceEntry_.reset(new NamespaceEntry(NewNamespaceEntry(root, env_.programFolder + icon)));
  if (env_.addNamespaceEntry) env_.addNamespaceEntry(*namespaceEntry_);
}

void CKTSycnDisk::RemoveNamespaceEntry() {
  if (!namespaceEntry_) return;
  if (env_.removeNamespaceEntry) env_.removeNamespaceEntry(*namespaceEntry_);
  namespaceEntry_.reset();
}

// The task manager is made once and kept across calls, while the watch's callbacks are set again
// on every call before InitWatcher. Returns false when Init or InitWatcher fails and leaves the
// cleanup to the caller.
bool CKTSycnDisk::StartTaskManager() {
  if (!taskMgr_) {
    taskMgr_ = new (std::nothrow) CTaskMgr();
    if (!taskMgr_) return false;
    taskMgr_->AddRef();
    taskMgr_->SetTaskFactory(&factory_);
    if (env_.offlineDetection) taskMgr_->SetOfflineDetection(env_.offlineDetection);
    CTaskMgrProxy::SetCurrentTaskMgr(taskMgr_);
  }
  if (env_.offlineDetection) watch_.SetOfflineDetection(env_.offlineDetection);
  // Trouble reported by the watch becomes a CheckSyncFolder run on SYNC_MGR_THREAD.
  watch_.SetFolderTrouble([this] {
    PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("CKTSycnDisk::FolderTrouble"),
                     NewRunnableMethod(this, &CKTSycnDisk::CheckSyncFolder));
  });
  if (taskMgr_->Init() != 0) return false;
  return watch_.InitWatcher(sync_root(), cacheFolder_);
}

// The watch stops first, so it reports nothing more. The manager is detached from the proxy before
// the engine's reference is released, and a second call only stops the watch again.
void CKTSycnDisk::StopTaskManager() {
  watch_.StopWatcher();
  if (!taskMgr_) return;
  taskMgr_->UnInit();
  CTaskMgrProxy::SetCurrentTaskMgr(nullptr);
  taskMgr_->Release();
  taskMgr_ = nullptr;
}

// True only when the folder is the one the records were made for and LookAtSyncFolder finds it not
// intact; the GUI then gets EVT_SYNC_DIR_LOST, marked missing or emptied. A missing store, account
// or row gives false, so callers go on.
bool CKTSycnDisk::SyncFolderLost(const std::wstring& folder) {
  IConfig* config = ConfigStore();
  CMainDatabase* database = GetMainDatabase();
  ConfigRecord row;
  if (account_.empty() || !config || !database || !config->GetConfigRecord(account_, row) ||
      row.strLocalPath.empty()) {
    return false;
  }
  const std::wstring root = WithoutTrailingSeparator(folder.empty() ? row.strLocalPath : folder);
  // Records made for another folder are forgotten when syncing starts there (PrepareSyncFolder).
  std::wstring recordsFolder = row.strLocalPath;
  ReadRecordsFolder(MainDatabasePath(account_), &recordsFolder);
  if (!SameFolder(root, recordsFolder)) return false;
  const SyncFolderLook look = LookAtSyncFolder(*database->GetFileInfo(), root, SyncCacheFolderOf(root));
  if (look.state == SyncFolderState::kIntact) return false;
  Log(L"The sync folder %s is %s (%d of %d recorded entries not there): it is not compared, the user decides",
      root.c_str(), SyncFolderStateText(look.state), static_cast<int>(look.gone), static_cast<int>(look.recorded));
  PostZRMsg(EVT_SYNC_DIR_LOST,
            look.state == SyncFolderState::kMissing ? kSyncFolderMissing : kSyncFolderEmptied);
  return true;
}

// Does nothing once syncing has started. Folder setup comes first, then the task manager and the
// watch, then the heartbeat, then started_.
void CKTSycnDisk::StartSyncDisk(int force, uint32_t value, std::wstring folder) {
  if (started_) return;
  if (loginState_ != kEngineLoggedIn) {
    Fail(L"StartSyncDisk: nobody is logged in");
    return;
  }
  // A folder that lost what was synced into it would read as the user deleting it all. Only the
  // user's choice (the forced start, which takes the server's tree down again) goes on.
  if (!force && SyncFolderLost(folder)) return;
  if (InitLumo(folder, 1, force, value) < 0) {
    PostZRMsg(EVT_ENGINE_LOGIN_FAILED, static_cast<LPARAM>(-1));
    return;
  }
  if (!StartTaskManager()) {
    StopTaskManager();
    Fail(L"StartSyncDisk: the task manager or the watch did not start");
    return;
  }
  syncFolderGone_ = false;
  userPaused_ = false;
  // A heartbeat that cannot start is only logged; syncing starts all the same.
  const uint8_t heartbeat = remote_->StartHeartbeat(this, kHeartbeatSeconds);
  if (heartbeat != 0) Log(L"StartSyncDisk: no heartbeat (%d)", static_cast<int>(heartbeat));

  started_ = true;
  // Called after started_ is set, since only then does ApplyNetConfig pass the proxy and limits to
  // the task manager.
  ApplyNetConfig();

  IConfig* config = ConfigStore();
  ConfigRecord row;
  if (config->GetConfigRecord(account_, row)) {
    row.uiLoginCount += 1;
    config->SetConfigRecord(row, kConfigLoginCount);
  }
  // When the stored version is behind the server's, the file list is fetched; otherwise only
  // offline local changes are compared. For example, stored version 0 after PrepareSyncFolder
  // dropped the records, against server version 12, fetches the list.
  if (row.ullSyncVersion < serverVersion_) {
    CTaskMgrProxy::GetInstance()->GetAndSyncFileList();
  } else {
    DetectOfflineChanges(sync_root());
  }
  ConfigRecord common;
  // The common row's count goes through SetCommonConfig, which also queues ApplyNetConfig because
  // the state is logged in.
  if (GetCommonConfig(common)) {
    common.uiLoginCount += 1;
    SetCommonConfig(common, kConfigLoginCount);
  }
  PostZRMsg(EVT_BIND_STATE, 0);
  // After the bind notice: the program's tray, which that notice brings up after a first sign-in,
  // then hears the figures at once rather than at the next heartbeat.
  ReportSpace(totalSpace_, CurrentLogin::GetInstance()->GetUsedSpace());
}

// The system proxy is used only when the common row's proxy type is 2 and the system reports an
// enabled proxy. The choice always goes to the remote client, and to the task manager only while
// syncing runs.
HRESULT CKTSycnDisk::ApplyNetConfig() {
  IConfig* config = ConfigStore();
  if (account_.empty() || !config) return E_FAIL;
  // The connection settings have one owner: the common row, which the settings pages write and
  // read. Without one the defaults hold (no proxy, no limit).
  ConfigRecord row;
  if (!config->GetConfigRecord(L"0", row)) row = ConfigRecord();
  SystemProxyInfo system;
  const bool haveSystem = row.uiProxyType == 2 && GetSystemProxyInfo(&system) == 1 && system.enabled;
  const NetConfigChoice choice = ChooseNetConfig(row, haveSystem ? &system : nullptr);
  const DiskTransfer::Download::ProxyInfo& proxy = choice.transfer;
  if (remote_) {
    remote_->SetProxy(choice.protocolKind, proxy.host.c_str(), static_cast<uint16_t>(proxy.port), proxy.user.c_str(),
                      proxy.password.c_str());
  }
  if (loginState_ == kEngineLoggedIn && started_ && taskMgr_) {
    taskMgr_->SetNetMgrAsync(proxy, static_cast<int>(row.uiDownloadType), row.uiDownloadSpeed);
  }
  return 0;
}

// userPaused_ records the user's pause so that CheckSyncFolder does not resume over it.
void CKTSycnDisk::Pause() {
  if (loginState_ != kEngineLoggedIn) return;
  userPaused_ = true;
  if (taskMgr_) taskMgr_->Pause();
}

void CKTSycnDisk::Continue() {
  if (loginState_ != kEngineLoggedIn) return;
  userPaused_ = false;
  // A sync folder that is gone keeps syncing paused until it is back.
  if (taskMgr_ && !syncFolderGone_) taskMgr_->Continue();
}

// The folder counts as gone when the root cannot be listed, the cache folder cannot be made or the
// watch cannot restart. The first such check pauses the manager, and later ones just return. Once
// the folder is back, a lost folder stops syncing. Otherwise the comparison runs unless the user
// paused: through Continue after a gone spell, or as a direct walk.
void CKTSycnDisk::CheckSyncFolder() {
  if (!started_ || !taskMgr_) return;
  const std::wstring root = sync_root();
  std::vector<FolderEntry> entries;
  if (!ListFolder(root, &entries) || !EnsureSyncCacheFolder(cacheFolder_) || !watch_.InitWatcher(root, cacheFolder_)) {
    // What happens to a folder that is away is not the user's doing here: nothing of it may
    // reach the server. The watch (while it still runs) and each heartbeat look again.
    if (!syncFolderGone_.exchange(true)) {
      Log(L"The sync folder %s is gone or cannot be read: syncing waits until it is back", root.c_str());
      taskMgr_->Pause();
    }
    return;
  }
  // Read and cleared in one step, so exactly one check sees the change from gone to back.
  const bool wasGone = syncFolderGone_.exchange(false);
  // The folder is readable but no longer fits the records, so syncing stops and the user's answer
  // to EVT_SYNC_DIR_LOST decides what follows.
  if (SyncFolderLost(root)) {
    StopSyncing();
    return;
  }
  Log(L"The sync folder %s is watched again and compared with the records", root.c_str());
  if (userPaused_) return;  // the user's continue compares
  if (wasGone) {
    taskMgr_->Continue();  // compares
  } else {
    DetectOfflineChanges(root);
  }
}

// The sign-in stays in place and only the heartbeat, the manager and the watch end, so a later
// StartSyncDisk can begin again.
void CKTSycnDisk::StopSyncing() {
  if (remote_) remote_->StopHeartbeat();
  StopTaskManager();
  started_ = false;
}

// Runs on SYNC_MGR_THREAD after SetCurVUConfig, with the manager and the watch stopped during the
// move. If nothing moved, syncing restarts at the old folder and the GUI hears of a failure.
// Otherwise the config row and the records binding take the new path before InitLumo and
// StartTaskManager run there.
void CKTSycnDisk::ChangeRoot(std::wstring folder) {
  folder = WithoutTrailingSeparator(folder);
  const std::wstring old = sync_root();
  if (loginState_ != kEngineLoggedIn || !started_ || folder.empty() || SameFolder(folder, old)) return;
  IConfig* config = ConfigStore();

  StopTaskManager();
  // An empty folder at the new place may go; anything in it is the user's and stops the move.
  if (DirectoryExists(FilePath(folder)) && FolderIsEmpty(folder)) RemoveDirectoryW(folder.c_str());
  SyncFolderMoveOutcome move;
  // Holds ERROR_ALREADY_EXISTS for the log when something still stands at the target and
  // MoveSyncFolder is not tried.
  move.error = ERROR_ALREADY_EXISTS;
  if (!PathExists(FilePath(folder))) move = MoveSyncFolder(old, folder);
  if (move.result == SyncFolderMoveResult::kNotMoved) {
    // Nothing left the old folder: syncing goes on there, its records as true as before.
    Log(L"Move Root Dir Error : %d", static_cast<int>(move.error));
    if (!StartTaskManager()) Log(L"Init Watcher Failed : when modify root dir");
    Fail(L"ChangeRoot: the sync folder stays where it was");
    return;
  }

  // The new place holds the whole folder and the records describe it from here on, whatever
  // stayed behind in the old one.
  ConfigRecord row;
  if (config->GetConfigRecord(account_, row)) {
    row.strLocalPath = folder;
    config->SetConfigRecord(row, kConfigLocalPath);
  }
  if (!WriteRecordsFolder(MainDatabasePath(account_), folder)) {
    Log(L"ChangeRoot: the records cannot be bound to %s (%d)", folder.c_str(), static_cast<int>(GetLastError()));
  }
  // Files in use stay in the old folder; each one is logged, and the user gets one balloon giving
  // their count.
  if (!move.leftovers.empty()) {
    for (const std::wstring& left : move.leftovers) Log(L"ChangeRoot: %s is in use and stays in the old folder", left.c_str());
    auto* notice = new TrayBalloonRecord();
    notice->kind = kBalloonText;
    notice->title = L"Lumo";
    notice->text = L"同步文件夹已移到" + folder + L"；" + std::to_wstring(move.leftovers.size()) +
                   L"个文件正被其他程序使用，未能删除，仍留在" + old;
    PostZRMsgRecord(EVT_TRAY_BALLOON, notice);
  }
  ApplyNetConfig();
  // Mode 1 without force: the binding now names the new folder, so PrepareSyncFolder finds moved
  // false and keeps the records.
  if (InitLumo(folder, 1, 0, 0) < 0) {
    Fail(L"ChangeRoot: the new sync folder could not be set up");
    return;
  }
  if (!StartTaskManager()) {
    Fail(L"Init Watcher Failed : when modify root dir");
    return;
  }
  // The shell extension is told the old and new roots so its path states follow the move.
  if (CShellExtendMgr* shell = taskMgr_->shellExtendMgr()) shell->UpdateNewRootPathAsync(FilePath(old), FilePath(folder));
  // Whatever changed while nothing watched reaches the server now.
  DetectOfflineChanges(folder);
}

// Runs last on SYNC_MGR_THREAD. It stops the heartbeat and removes the namespace entry, the
// manager and the shortcut before signing out with the server. It then resets the flags and
// signals the waiting GUI thread.
void CKTSycnDisk::DoLogout() {
  if (remote_) remote_->StopHeartbeat();
  RemoveNamespaceEntry();
  StopTaskManager();
  if (ISendToShortcuts* sendTo = GetSendToShortcuts()) sendTo->DeleteSendToShortcut(kSendToName);
  if (remote_) {
    DiskNetWork::CommResult reply;
    remote_->Logout(&reply);
    remote_->Disconnect();
  }
  started_ = false;
  pendingOfflineDetection_ = false;
  syncFolderGone_ = false;
  loginTicket_.Clear();
  // Set at the very end, so Logout's wait returns only after everything above has run.
  if (logoutDone_) SetEvent(logoutDone_);
}
