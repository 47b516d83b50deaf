#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Util/RefCounted.h"
#include "Util/Task.h"
#include "VOReduRozo/watching/CSyncFolderWatch.h"
#include "VOReduRozo/tasks/CSyncTaskFactory.h"
#include "VOReduRozo/DBHelper/RecordTypes.h"
#include "VOReduRozo/engine/EngineEnvironment.h"
#include "VOReduRozo/engine/EngineTicket.h"
#include "network/client/HeartbeatCallBack.h"

class CTaskMgr;
class CZRThread;

// Login states of the engine.
enum EngineLoginState : LONG {
  kEngineIdle = 1,        // nobody signed in (initial, and after a logout finished)
  kEngineLoggingIn = 2,   // a login runs, or failed and waits for the next one
  kEngineLoggedIn = 3,
  kEngineLoggingOut = 4,
};

// The one engine object that the GUI drives: the sign-in to the storage service on its own
// thread SYNC_MGR_THREAD (thread 1), the account's local set-up, the start and stop of the task
// manager, the sync folder's watch and the heartbeat, the account's Config rows, and the
// numbered events that tell the GUI what happened (EngineEvents.h: 344 login or start failed,
// 345 login result, 351 space, 353 sync folder lost, 354 syncing started).
//
// Threads:
// - GUI thread: CreateInstance, the public calls below, Logout's wait, the final Release.
//   Calls that touch the network or the task manager only post to thread 1 and return.
// - Thread 1: DoLogin, StartSyncDisk, InitLumo, ApplyNetConfig, Pause, Continue, ChangeRoot,
//   DoLogout. It owns the task manager and the sync folder's watch.
// - The protocol client's transport thread: OnHeartbeat and OnHeartbeatError, which only store
//   the space figures and a flag and post work.
// The login state is changed with interlocked exchange and read plainly.
//
// Ownership: one process-wide instance (GetInstance), made by CreateInstance with one reference
// that the GUI's final Release drops. Posted work holds references of its own.
class CKTSycnDisk : public CZRRefCountedThreadSafe<CKTSycnDisk>, public DiskNetWork::CHeartbeatCallBack {
 public:
  // Makes the process-wide engine with the running program's environment (defined in
  // lumo_engine_product): registers the upload engine when needed, runs the shell integration's
  // install step, creates the transfer manager and the task manager's proxy. E_FAIL when the
  // engine exists already.
  static HRESULT CreateInstance();
  // The same with another environment (tests, tools).
  static HRESULT CreateInstance(const EngineEnvironment& environment);
  // The engine, or null before CreateInstance and after the final Release.
  static CKTSycnDisk* GetInstance();
  // The GUI's shut-down, after the engine's last Logout: gives the transfer manager back
  // (DestroyDiskTransferMgr) and forgets it.
  static void DestroyTransferMgr();

  // Starts a login with the ticket on thread 1 (a login already running or done is logged out
  // first). -1 when the task manager's proxy is missing or thread 1 cannot be made, else 0. The
  // outcome arrives as event 345 (the server's status) or 344 (a transport result, -1 when the
  // account's set-up failed).
  HRESULT Login(const KTSSO::KT_VUTICKET& ticket);
  // Ends the login: the last logout step runs on thread 1, then thread 1 ends. Returns once it
  // has: the GUI thread waits through the stop wait (below) while thread 1 finishes what it was
  // doing and logs out. Always 0.
  HRESULT Logout();
  // How Logout waits for thread 1's last logout step: `done` is signalled once it has run (or
  // could not be queued). Without one Logout blocks; the program's wait keeps its windows
  // answering. GUI thread.
  using StopWait = std::function<void(HANDLE done)>;
  void SetStopWait(StopWait wait) { stopWait_ = std::move(wait); }
  // Pause and continue every sync task (acted on only while logged in). E_FAIL without thread 1.
  HRESULT PauseAsync();
  HRESULT ContinueAsync();
  // The finish-login step: sets up the sync folder (`folder`, or the account's own when empty,
  // or the default folder when the account has none) and starts syncing, unless the account's
  // folder is missing or lost what was synced into it (EVT_SYNC_DIR_LOST, see below). E_FAIL
  // without thread 1.
  HRESULT StartSyncDiskAsync(uint32_t value, const std::wstring& folder);
  // The finish-login step that re-creates the account's missing sync folder and starts syncing.
  // StartSyncDiskAsync does not start on a sync folder that is missing
  // or lost what was synced into it (it posts EVT_SYNC_DIR_LOST); this one does, forgetting the
  // records: the server's tree comes down again, nothing is deleted on the server.
  HRESULT ForceCreateDirAndFinishLoginAsync();

  // Config rows (GUI thread; any thread may call). The account is written "%u"; "0" holds the
  // common settings.
  BOOL GetVUConfig(uint32_t account, ConfigRecord& record);
  BOOL GetCommonConfig(ConfigRecord& record);
  // Stores the columns of `mask` of the record's row, or adds the row when there is none.
  BOOL SetVUConfig(ConfigRecord& record, uint32_t mask);
  // Stores the signed-in account's row and applies its connection settings on thread 1. A new
  // sync folder while syncing is not stored here: thread 1 moves the folder there and stores it
  // once the move succeeded. Columns the engine keeps (ParentID, SyncVersion) are not taken from
  // the GUI. FALSE for another account's record.
  BOOL SetCurVUConfig(ConfigRecord& record);
  // Stores the common row (only a record of account "0"); applies it while logged in.
  BOOL SetCommonConfig(ConfigRecord& record, uint32_t mask);

  // Heartbeat callbacks (the protocol client's transport thread).
  void OnHeartbeat(DiskNetWork::CServiceNotify notify) override;
  void OnHeartbeatError(int32_t net_result) override;

  // Thread 1 steps (posted by the calls above).
  void DoLogin(KTSSO::KT_VUTICKET ticket);
  void DoLogout();
  void StartSyncDisk(int force, uint32_t value, std::wstring folder);
  // Prepares the account's local world. Mode 0 (at login): the current account, its record
  // database and Config row; returns kInitLumoAccountReady, the sync folder is left to the
  // finish-login step. Mode 1: also the sync folder (`folder`, or the row's, or the default;
  // created when missing), its root record, cache folder, namespace entry and Send To entry;
  // returns 0. E_FAIL on a failure.
  HRESULT InitLumo(const std::wstring& folder, int mode, int force, uint32_t value);
  static constexpr HRESULT kInitLumoAccountReady = 1;
  // The connection settings of the common row (proxy, download choice and limit) to the protocol
  // client and, while syncing, the transfer manager. E_FAIL without a signed-in account.
  HRESULT ApplyNetConfig();
  void Pause();
  void Continue();
  // Moves the sync folder to `folder` while syncing (see SetCurVUConfig).
  void ChangeRoot(std::wstring folder);
  // Runs the offline change detection a heartbeat asked for.
  void RunPendingOfflineDetection();
  // The sync folder's watch told of trouble (the folder went away, came back, or the watch
  // ended), or a heartbeat came while the folder was gone. A folder that cannot be listed pauses
  // syncing (nothing that happened to it goes to the server); a folder that can be listed is
  // watched again and, unless it lost what was synced into it (then syncing stops and the GUI
  // hears EVT_SYNC_DIR_LOST), compared with the records as syncing continues.
  void CheckSyncFolder();

  // Inspection (any thread; values may be stale by the time they are read).
  LONG login_state() const { return loginState_; }
  bool started() const { return started_.load(); }
  bool sync_folder_gone() const { return syncFolderGone_.load(); }
  std::wstring sync_root() const;
  const EngineEnvironment& environment() const { return env_; }

 private:
  friend struct CZRDefaultRefCountedThreadSafeTraits<CKTSycnDisk>;
  explicit CKTSycnDisk(const EngineEnvironment& environment);
  ~CKTSycnDisk() override;

  HRESULT PostToSyncThread(const char* site, CancelableTask* task);
  void SetLoginState(LONG state) { InterlockedExchange(&loginState_, state); }
  void ReportSpace(uint64_t total, uint64_t used);
  void Fail(const wchar_t* why);
  // Thread 1: the task manager and the sync folder's watch up, or down.
  bool StartTaskManager();
  void StopTaskManager();
  // Thread 1: the sync folder `root` as the account's, made when missing (see InitLumo); `again`
  // (the user's forced start) forgets the records and takes the tree from the server again.
  bool PrepareSyncFolder(ConfigRecord& row, const std::wstring& root, bool again);
  // Thread 1: true, with EVT_SYNC_DIR_LOST posted, when the account's sync folder (`folder` when
  // given) is missing or no longer holds what the records say was synced into it.
  bool SyncFolderLost(const std::wstring& folder);
  // Thread 1: syncing stops (heartbeat, task manager, watch); the login stays.
  void StopSyncing();
  void DetectOfflineChanges(const std::wstring& root);
  void ReplaceNamespaceEntry(const std::wstring& root);
  void RemoveNamespaceEntry();

  volatile LONG loginState_ = kEngineIdle;
  CZRThread* syncThread_ = nullptr;  // GUI thread: made by Login, deleted by Logout
  StopWait stopWait_;                // GUI thread
  HANDLE logoutDone_ = nullptr;      // set by DoLogout (manual reset)
  KTSSO::KT_VUTICKET ticket_;        // the login under way (GUI thread)
  EngineEnvironment env_;

  // Thread 1 (the space figures also the transport thread, through CurrentLogin).
  KTSSO::KT_VUTICKET loginTicket_;
  IDiskRemote* remote_ = nullptr;
  uint64_t serverVersion_ = 0;
  uint64_t totalSpace_ = 0;
  uint32_t rootDirId_ = 0;
  std::wstring account_;
  std::wstring cacheFolder_;
  std::unique_ptr<NamespaceEntry> namespaceEntry_;
  CTaskMgr* taskMgr_ = nullptr;
  CSyncTaskFactory factory_;
  CSyncFolderWatch watch_;

  mutable CRITICAL_SECTION rootLock_;  // syncRoot_ is read by sync_root() from any thread
  std::wstring syncRoot_;

  std::atomic<bool> started_{false};
  // Thread 1 (read by the heartbeat): the sync folder cannot be listed; syncing is paused.
  std::atomic<bool> syncFolderGone_{false};
  bool userPaused_ = false;  // thread 1: the GUI's pause, kept apart from a pause for a gone folder
  std::atomic<bool> pendingOfflineDetection_{false};
  std::wstring appFolder_;
};
