// The engine object with a scripted protocol client: what the GUI hears (344, 345, 351, 354),
// the account's set-up, the start of syncing, the heartbeat, logout, root change and a re-made
// sync folder. The end-to-end road against the development server is tools/headless's.

#include "VOReduRozo/engine/CKTSycnDisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Util/FileUtil.h"
#include "Util/SuiteFolders.h"
#include "Util/ThreadTable.h"
#include "Util/testing/HostRename.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/IConfig.h"
#include "VOReduRozo/DBHelper/IFileInfo.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/syncfolder/DefaultSyncFolder.h"
#include "VOReduRozo/engine/EngineEvents.h"
#include "VOReduRozo/engine/NetConfigChoice.h"
#include "VOReduRozo/engine/ServerEndpoint.h"
#include "VOReduRozo/engine/ServerIds.h"
#include "VOReduRozo/testing/AnotherDrive.h"
#include "VOReduRozo/testing/FakeRemote.h"
#include "framework/ZRCoreStartup.h"
#include "framework/ZRMsg.h"
#include "framework/testing/PumpMessages.h"

namespace {

// The account number in every ticket the fixture builds. The engine keys the account's Config row
// by its decimal text, "10001", and Row() reads it back that way.
constexpr uint32_t kAccount = 10001;
// The root folder id the scripted login reply gives. The engine stores it as the row's parent id
// and as the id of the root's file record, and RecordSyncedFile parents its files to it.
constexpr uint32_t kRootId = 7;
// Every event the fixture subscribes to in SetUp and drops in TearDown. An event left out never
// reaches heard_, so a WaitFor on it would pump the full 20 seconds and fail.
const DWORD kEvents[] = {EVT_ENGINE_LOGIN_FAILED, EVT_ENGINE_LOGIN_RESULT, EVT_SPACE_INFO, EVT_BIND_STATE,
                         EVT_TRAY_BALLOON,        EVT_SYNC_DIR_LOST};

// A task that does nothing. It only tests whether thread 1 still takes posts after a logout.
struct NothingTask : Task {
  void Run() override {}
};

// One event as OnEvent stored it. heard_ keeps these in arrival order, which
// StartingReportsTheSpaceAfterTheBindNotice relies on.
struct Heard {
  DWORD id;
  int64_t value;  // the number, or for 351 the used space
};

// Each test gets a fresh temporary folder, app data folder, message bus, scripted remote and
// engine. The fake reads loginResult_, loginStatus_ and serverVersion_ when the engine calls it,
// so a test sets them before Login().
class EngineObjectTest : public ::testing::Test {
 protected:
  // Record databases are closed before the app data folder changes, so no database a previous test
  // opened stays bound to its folder.
  void SetUp() override {
    CloseRecordDatabases();
    SetAppDataFolder(folder_.Child(L"App"));
    ASSERT_EQ(S_OK, StartZRCore());
    ASSERT_EQ(S_OK, StartZRMsgBus());
    ASSERT_EQ(S_OK, GetZRMsg(&bus_));
    // Handlers are added before the engine exists, so no event the engine posts can arrive before
    // the test listens for it.
    for (DWORD id : kEvents) ASSERT_EQ(S_OK, bus_->AddContextHandler(this, id, &EngineObjectTest::OnEvent));

    // The scripted login fills the reply from the fixture's fields plus fixed figures (total 1000,
    // used 10). Its return value is the transport result: 0 goes on to the status, and any other
    // value makes the GUI hear 344 carrying that number.
    remote_.login = [this](DiskNetWork::CLogInResult& reply) {
      reply.status = loginStatus_;
      reply.root_dir_id = kRootId;
      reply.version = serverVersion_;
      reply.total_space = 1000;
      reply.used_space = 10;
      return loginResult_.load();
    };
    // Keeps the interval and the callback the engine hands over, so a test can call OnHeartbeat
    // and OnHeartbeatError itself in place of the transport thread. 0 reports a successful start.
    remote_.startHeartbeat = [this](DiskNetWork::CHeartbeatCallBack* callback, uint32_t seconds) {
      heartbeatSeconds_ = seconds;
      heartbeat_ = callback;
      return uint8_t(0);
    };
    // The shell and folder hooks become notes. Tests count namespace entries and offline
    // detections by the prefixes "+ns ", "-ns " and "offline ".
    EngineEnvironment environment;
    environment.programFolder = folder_.path() + L"\\";
    environment.remote = [this] { return &remote_; };
    environment.defaultSyncFolder = [this] { return folder_.Child(L"DefaultSync"); };
    environment.addNamespaceEntry = [this](const NamespaceEntry& entry) { Note(L"+ns " + entry.target); };
    environment.removeNamespaceEntry = [this](const NamespaceEntry& entry) { Note(L"-ns " + entry.target); };
    // Only the root is noted, so tests can tell which folder was compared with the records.
    environment.offlineDetection = [this](const std::wstring& root, const std::wstring&) { Note(L"offline " + root); };
    // 0 is S_OK. Only the first engine can be made; CallsThatNeedALoginFailWithoutOne shows a
    // second CreateInstance failing.
    ASSERT_EQ(0, CKTSycnDisk::CreateInstance(environment));
    engine_ = CKTSycnDisk::GetInstance();
    ASSERT_NE(nullptr, engine_);
  }

  // Logout comes before Release so thread 1 has ended and dropped the references its posted work
  // held. After the final Release, GetInstance must be null again. Resetting the current account
  // keeps the next test from starting with this one's account.
  void TearDown() override {
    if (engine_) {
      engine_->Logout();
      engine_->Release();
    }
    EXPECT_EQ(nullptr, CKTSycnDisk::GetInstance());
    for (DWORD id : kEvents) bus_->RemoveContextHandler(this, id, &EngineObjectTest::OnEvent);
    bus_->Release();
    ShutdownZRCore();
    PumpPendingMessages();
    CloseRecordDatabases();
    CurrentLogin::GetInstance()->SetAccount(L"");
  }

  // Runs on whichever thread pumps the bus, which is the test thread inside WaitFor and the
  // PumpMessages calls.
  static void OnEvent(void* context, DWORD id, LPARAM param) {
    auto* self = static_cast<EngineObjectTest*>(context);
    // A 351 parameter is a heap record this handler owns and frees. Only its used space is kept.
    if (id == EVT_SPACE_INFO) {
      std::unique_ptr<SpaceInfoRecord> record(reinterpret_cast<SpaceInfoRecord*>(param));
      self->heard_.push_back({id, static_cast<int64_t>(record->used)});
    } else if (id == EVT_TRAY_BALLOON) {
      // Balloon records are owned and freed here too. Only text balloons are kept, in notices_.
      std::unique_ptr<TrayBalloonRecord> record(reinterpret_cast<TrayBalloonRecord*>(param));
      if (record->kind == kBalloonText) self->notices_.push_back(record->text.str());
    } else {
      // Other events carry their number in the parameter. The cast through int keeps the sign, so
      // -1 is stored as -1 rather than 4294967295.
      self->heard_.push_back({id, static_cast<int64_t>(static_cast<int>(param))});
    }
  }

  // The hooks run on engine threads, so notes_ is guarded. Notes() returns a copy, so counting
  // runs without holding the lock.
  void Note(const std::wstring& what) {
    std::lock_guard<std::mutex> hold(notesLock_);
    notes_.push_back(what);
  }
  std::vector<std::wstring> Notes() {
    std::lock_guard<std::mutex> hold(notesLock_);
    return notes_;
  }
  // Counts notes that begin with `prefix`. For example, "offline " counts every detection, while
  // "offline " + sync counts only those of that folder.
  size_t NotesStartingWith(const std::wstring& prefix) {
    const auto notes = Notes();
    return std::count_if(notes.begin(), notes.end(),
                         [&](const std::wstring& n) { return n.compare(0, prefix.size(), prefix) == 0; });
  }

  // heard_ is only touched on the pumping thread, so Count and Last need no lock. Last returns
  // null when no such event came.
  size_t Count(DWORD id) const {
    return std::count_if(heard_.begin(), heard_.end(), [id](const Heard& h) { return h.id == id; });
  }
  const Heard* Last(DWORD id) const {
    for (auto it = heard_.rbegin(); it != heard_.rend(); ++it) {
      if (it->id == id) return &*it;
    }
    return nullptr;
  }
  // Pumps the bus until `count` events of `id` arrived (or a failure 344, when waiting for
  // something else).
  bool WaitFor(DWORD id, size_t count = 1) {
    // Stops early on a 344 when waiting for anything else, so a failed login does not wait out the
    // 20 seconds. The result still needs the count reached, so such an early stop returns false.
    return PumpMessagesUntil(
        [&] { return Count(id) >= count || (id != EVT_ENGINE_LOGIN_FAILED && Count(EVT_ENGINE_LOGIN_FAILED) > 0); },
        20000) &&
           Count(id) >= count;
  }

  // The ticket carries the account and three fixed credential bytes. The result is Login's own: 0
  // once the work is posted to thread 1, -1 when that cannot happen.
  HRESULT Login() {
    KTSSO::KT_VUTICKET ticket;
    ticket.account.account_number = kAccount;
    const uint8_t credential[] = {0xA1, 0xB2, 0xC3};
    ticket.SetTicketBytes(credential, sizeof credential);
    return engine_->Login(ticket);
  }
  // Signs in and starts syncing into `folder`; false when the GUI did not hear 354.
  bool LoginAndStart(const std::wstring& folder) {
    // 345 also comes for a non-zero server status. A test therefore reaches the start step only
    // while loginStatus_ is left at 0.
    if (Login() != 0 || !WaitFor(EVT_ENGINE_LOGIN_RESULT)) return false;
    return engine_->StartSyncDiskAsync(0, folder) == 0 && WaitFor(EVT_BIND_STATE);
  }
  // Waits for everything posted to thread 1 so far.
  bool DrainSyncThread() {
    // A manual-reset event that a marker task sets on thread 1. Relying on thread 1 running posted
    // tasks in order, everything posted before the marker has run once it fires.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct SetOnRun : Task {
      HANDLE event;
      explicit SetOnRun(HANDLE e) : event(e) {}
      void Run() override { SetEvent(event); }
    };
    // False when thread 1 does not exist (the post fails) or the marker does not run within 20
    // seconds. The handle is closed in both cases.
    const bool ok = PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("test"), new SetOnRun(done)) &&
                    WaitForSingleObject(done, 20000) == WAIT_OBJECT_0;
    CloseHandle(done);
    return ok;
  }

  IConfig* config() { return GetConfigDatabase()->GetConfig(); }
  // Reads the row keyed by "10001". When there is no row, the returned record stays as
  // default-constructed.
  ConfigRecord Row() {
    ConfigRecord row;
    config()->GetConfigRecord(std::to_wstring(kAccount), row);
    return row;
  }

  // Everything a test makes lives under this folder: the app data folder, the sync folders and the
  // default folder.
  ScopedTempDir folder_;
  IZRMsg* bus_ = nullptr;
  FakeRemote remote_;
  // Atomic because thread 1 reads it inside the scripted login while the test thread writes it
  // between cases.
  std::atomic<uint8_t> loginResult_{0};
  uint16_t loginStatus_ = 0;
  uint64_t serverVersion_ = 0;
  std::atomic<uint32_t> heartbeatSeconds_{0};
  // Written on thread 1 by startHeartbeat and read by the test thread.
  std::atomic<DiskNetWork::CHeartbeatCallBack*> heartbeat_{nullptr};
  // A fixture member, not a local: the engine keeps asking for the change list after the test body
  // has returned.
  std::atomic<int> changeLists_{0};
  CKTSycnDisk* engine_ = nullptr;
  std::vector<Heard> heard_;
  std::vector<std::wstring> notices_;  // the texts of text balloons
  std::mutex notesLock_;
  std::vector<std::wstring> notes_;
};

// Without a login there is no thread 1, so every call that posts to it returns E_FAIL and the
// state stays idle.
TEST_F(EngineObjectTest, CallsThatNeedALoginFailWithoutOne) {
  EXPECT_EQ(E_FAIL, engine_->PauseAsync());
  EXPECT_EQ(E_FAIL, engine_->ContinueAsync());
  EXPECT_EQ(E_FAIL, engine_->StartSyncDiskAsync(0, folder_.Child(L"Sync")));
  EXPECT_EQ(E_FAIL, engine_->ForceCreateDirAndFinishLoginAsync());
  EXPECT_EQ(kEngineIdle, engine_->login_state());
  EXPECT_EQ(E_FAIL, CKTSycnDisk::CreateInstance(EngineEnvironment()));
}

// Each case gives a transport result and a server status and lists what the GUI should hear. With
// result 0 and status 0, the GUI hears 345 with 0, the state is logged in and one 351 comes.
// Status 27 still gives 345, carrying 27, but the state stays logging in. Result 9 gives 344
// carrying 9.
TEST_F(EngineObjectTest, TheLoginOutcomeReachesTheGui) {
  struct Case {
    uint8_t result;
    uint16_t status;
    DWORD event;
    int value;
    LONG state;
  };
  const Case cases[] = {
      {0, 0, EVT_ENGINE_LOGIN_RESULT, 0, kEngineLoggedIn},
      {0, 27, EVT_ENGINE_LOGIN_RESULT, 27, kEngineLoggingIn},  // service not applied for
      {9, 0, EVT_ENGINE_LOGIN_FAILED, 9, kEngineLoggingIn},    // transport result, passed on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "result " << int(c.result) << " status " << c.status);
    // Cleared per case so Last and Count see only this case. Each Login after the first logs out
    // the previous login before signing in again.
    heard_.clear();
    loginResult_ = c.result;
    loginStatus_ = c.status;
    ASSERT_EQ(0, Login());
    ASSERT_TRUE(WaitFor(c.event));
    // Draining thread 1 and pumping let any late space report arrive before the 351 count is
    // checked. Without this, a zero count could pass only because the report had not come yet.
    ASSERT_TRUE(DrainSyncThread());
    PumpPendingMessages();
    EXPECT_EQ(c.value, Last(c.event)->value);
    EXPECT_EQ(c.state, engine_->login_state());
    EXPECT_EQ(c.result == 0 && c.status == 0 ? 1u : 0u, Count(EVT_SPACE_INFO));
  }
}

// A login alone writes the account's row (number and server root id) and sets the current login's
// account and total space. The sync folder and the 354 wait for the finish-login step.
TEST_F(EngineObjectTest, ALoginSetsUpTheAccountWithTheServersRootFolder) {
  ASSERT_EQ(0, Login());
  ASSERT_TRUE(WaitFor(EVT_SPACE_INFO));
  // 10 is the used space in the scripted login reply.
  EXPECT_EQ(10, Last(EVT_SPACE_INFO)->value);
  const ConfigRecord row = Row();
  EXPECT_EQ(L"10001", row.strVUNumber);
  EXPECT_EQ(kRootId, ServerId(row.ucParentId));
  EXPECT_EQ(L"10001", CurrentLogin::GetInstance()->GetAccount());
  EXPECT_EQ(1000u, CurrentLogin::GetInstance()->GetTotalSpace());
  // The sync folder is the finish-login step's.
  EXPECT_TRUE(row.strLocalPath.empty());
  EXPECT_EQ(0u, Count(EVT_BIND_STATE));
}

// The program brings its tray up when it hears that the account is bound (after the wizard's
// first sign-in); the space figures of the start come after that notice, so the tray has them at
// once and not only at the next heartbeat.
TEST_F(EngineObjectTest, StartingReportsTheSpaceAfterTheBindNotice) {
  // Draining and pumping make sure the space report of the start, if any, is in heard_ before it
  // is searched for after the bind notice.
  ASSERT_TRUE(LoginAndStart(folder_.Child(L"Sync")));
  ASSERT_TRUE(DrainSyncThread());
  PumpPendingMessages();
  const auto bind = std::find_if(heard_.begin(), heard_.end(), [](const Heard& h) { return h.id == EVT_BIND_STATE; });
  ASSERT_NE(heard_.end(), bind);
  EXPECT_NE(heard_.end(), std::find_if(bind, heard_.end(), [](const Heard& h) { return h.id == EVT_SPACE_INFO; }))
      << "a space report follows the bind notice";
}

// A second start on a running sync must not start anything again. The checks are one 354, one
// heartbeat start (command 173) at 30 seconds, one namespace entry and one offline detection.
TEST_F(EngineObjectTest, StartingTwiceStartsSyncingOnce) {
  const std::wstring sync = folder_.Child(L"Sync");
  ASSERT_TRUE(LoginAndStart(sync));
  ASSERT_EQ(0, engine_->StartSyncDiskAsync(0, sync));
  ASSERT_TRUE(DrainSyncThread());
  PumpPendingMessages();

  EXPECT_EQ(1u, Count(EVT_BIND_STATE));
  EXPECT_TRUE(engine_->started());
  EXPECT_EQ(30u, heartbeatSeconds_.load());
  const std::vector<int> commands = remote_.Commands();
  EXPECT_EQ(1, std::count(commands.begin(), commands.end(), 173));
  EXPECT_EQ(1u, NotesStartingWith(L"+ns " + sync));
  // Stored version 0 is not below the server's 0: offline detection, not a change list.
  EXPECT_EQ(1u, NotesStartingWith(L"offline " + sync));
  EXPECT_EQ(0, std::count(commands.begin(), commands.end(), 166));

  // The cache folder is made inside the sync root. The row and the root's file record both carry
  // the root's path, and sync_root() reports it.
  EXPECT_TRUE(DirectoryExists(FilePath(sync + L"\\.Lumo.Cache")));
  const ConfigRecord row = Row();
  EXPECT_EQ(sync, row.strLocalPath);
  // The login count becomes 1 on the first start of this fresh database.
  EXPECT_EQ(1u, row.uiLoginCount);
  FileRecord root;
  uint8_t rootId[kRecordIdSize];
  SetServerId(rootId, kRootId);
  ASSERT_TRUE(GetMainDatabase()->GetFileInfo()->GetFileRecord(rootId, root));
  EXPECT_EQ(sync, root.strLocalPath);
  EXPECT_EQ(engine_->sync_root(), sync);
}

// An empty folder with no folder in the row takes the environment's default folder, which is
// created.
TEST_F(EngineObjectTest, AnAccountWithoutAFolderGetsTheDefaultOne) {
  ASSERT_TRUE(LoginAndStart(L""));
  EXPECT_EQ(folder_.Child(L"DefaultSync"), Row().strLocalPath);
  EXPECT_TRUE(DirectoryExists(FilePath(folder_.Child(L"DefaultSync"))));
}

// Server version 5 is above the stored 0, so the engine asks for the change list. The fake answers
// 1 every time, so the engine keeps asking until TearDown's logout. The test only waits for the
// first request.
TEST_F(EngineObjectTest, ANewerServerVersionAsksForTheChangeList) {
  // The engine asks again after a failed change list until the logout in TearDown, after this
  // body has returned: the count must outlive the body, or those calls write into the stack.
  remote_.getChangeList = [this](const DiskNetWork::CVersionReq&, DiskNetWork::CGetChangeListResp&) {
    ++changeLists_;
    return uint8_t(1);
  };
  serverVersion_ = 5;
  ASSERT_TRUE(LoginAndStart(folder_.Child(L"Sync")));
  EXPECT_TRUE(PumpMessagesUntil([&] { return changeLists_.load() > 0; }, 20000));
}

// The test thread stands in for the transport thread. Only the server-closed error (8) makes the
// next heartbeat ask for offline detection; error 5 does not.
TEST_F(EngineObjectTest, AHeartbeatAfterTheServerClosedRunsOfflineDetectionOnce) {
  const std::wstring sync = folder_.Child(L"Sync");
  ASSERT_TRUE(LoginAndStart(sync));
  ASSERT_NE(nullptr, heartbeat_.load());
  const size_t before = NotesStartingWith(L"offline ");
  DiskNetWork::CServiceNotify good;
  good.status = 0;
  good.used_space = 77;

  heartbeat_.load()->OnHeartbeatError(5);  // another transport failure: dropped
  heartbeat_.load()->OnHeartbeat(good);
  ASSERT_TRUE(DrainSyncThread());
  EXPECT_EQ(before, NotesStartingWith(L"offline "));

  // After error 8, two good heartbeats still give one detection, not two: the pending request is
  // used up by the first.
  heartbeat_.load()->OnHeartbeatError(8);  // NET_SERVER_CLOSE
  heartbeat_.load()->OnHeartbeat(good);
  heartbeat_.load()->OnHeartbeat(good);
  ASSERT_TRUE(DrainSyncThread());
  EXPECT_EQ(before + 1, NotesStartingWith(L"offline "));
  // The used space 77 from the heartbeat reaches the GUI as a 351.
  ASSERT_TRUE(PumpMessagesUntil([&] { return Last(EVT_SPACE_INFO)->value == 77; }));
}

// Logout returns only after thread 1 has finished, so everything is checked at once. The state is
// idle, syncing is stopped, thread 1 takes no posts, PauseAsync fails, the namespace entry was
// removed once, and the last commands are the heartbeat stop, the logout and the disconnect.
TEST_F(EngineObjectTest, LogoutUndoesWhatTheLoginStarted) {
  const std::wstring sync = folder_.Child(L"Sync");
  ASSERT_TRUE(LoginAndStart(sync));
  engine_->Logout();
  EXPECT_EQ(kEngineIdle, engine_->login_state());
  EXPECT_FALSE(engine_->started());
  EXPECT_FALSE(PostTaskToThread(SYNC_MGR_THREAD, ZR_LOCATION("test"), new NothingTask()));
  EXPECT_EQ(E_FAIL, engine_->PauseAsync());
  EXPECT_EQ(1u, NotesStartingWith(L"-ns " + sync));
  const std::vector<int> commands = remote_.Commands();
  // LoginAndStart having succeeded, at least three commands were recorded, so end() - 3 stays in
  // range.
  const std::vector<int> tail(commands.end() - 3, commands.end());
  EXPECT_EQ((std::vector<int>{-173, 130, 4}), tail);  // heartbeat stopped, logout, disconnect
  // The folder is free again: it can be moved away.
  EXPECT_TRUE(MoveFileW(sync.c_str(), folder_.Child(L"Moved").c_str()));
}

// Logging in over a running login logs the first one out: command 130 appears once and command 128
// appears twice. The new login is not started until its own StartSyncDiskAsync.
TEST_F(EngineObjectTest, ASecondLoginEndsTheFirst) {
  ASSERT_TRUE(LoginAndStart(folder_.Child(L"Sync")));
  ASSERT_EQ(0, Login());
  ASSERT_TRUE(WaitFor(EVT_ENGINE_LOGIN_RESULT, 2));
  ASSERT_TRUE(DrainSyncThread());
  const std::vector<int> commands = remote_.Commands();
  EXPECT_EQ(2, std::count(commands.begin(), commands.end(), 128));
  EXPECT_EQ(1, std::count(commands.begin(), commands.end(), 130));
  EXPECT_FALSE(engine_->started());  // the new login waits for its own finish step
}

// A new path stored while syncing is not written to the row at once. Thread 1 moves the folder,
// then stores it and switches the root. The raised sync version is ignored, because SetCurVUConfig
// keeps the engine's own columns.
TEST_F(EngineObjectTest, TheSyncFolderMovesWhenTheGuiChangesIt) {
  const std::wstring sync = folder_.Child(L"Sync");
  ASSERT_TRUE(LoginAndStart(sync));
  ASSERT_TRUE(ScopedTempDir::WriteText(sync + L"\\keep.txt", "kept"));
  const std::wstring moved = folder_.Child(L"Elsewhere");
  ConfigRecord row = Row();
  const uint64_t version = row.ullSyncVersion;
  row.strLocalPath = moved;
  row.ullSyncVersion = version + 100;  // the engine's own column: not taken from the GUI
  EXPECT_TRUE(engine_->SetCurVUConfig(row));
  EXPECT_EQ(sync, Row().strLocalPath);  // stored once the folder is there
  // The root switches before the row is stored, so thread 1 is drained before the row is read.
  ASSERT_TRUE(PumpMessagesUntil([&] { return engine_->sync_root() == moved; }));
  ASSERT_TRUE(DrainSyncThread());
  EXPECT_EQ(moved, Row().strLocalPath);
  EXPECT_EQ(version, Row().ullSyncVersion);
  EXPECT_TRUE(FileExists(moved + L"\\keep.txt"));
  EXPECT_FALSE(DirectoryExists(FilePath(sync)));
  EXPECT_EQ(1u, NotesStartingWith(L"+ns " + moved));
  EXPECT_EQ(0u, Count(EVT_ENGINE_LOGIN_FAILED));
}

// The target already exists and holds someone else's file, so the move fails. The GUI hears 344,
// and the old folder stays root and row with syncing still on. The other file is left alone.
TEST_F(EngineObjectTest, AFolderThatCannotBeMovedKeepsTheOldRoot) {
  const std::wstring sync = folder_.Child(L"Sync");
  ASSERT_TRUE(LoginAndStart(sync));
  const std::wstring occupied = folder_.Child(L"Occupied");
  ASSERT_TRUE(CreateDirectoryW(occupied.c_str(), nullptr));
  ASSERT_TRUE(ScopedTempDir::WriteText(occupied + L"\\theirs.txt", "someone else's"));
  ConfigRecord row = Row();
  row.strLocalPath = occupied;
  EXPECT_TRUE(engine_->SetCurVUConfig(row));
  ASSERT_TRUE(WaitFor(EVT_ENGINE_LOGIN_FAILED));
  ASSERT_TRUE(DrainSyncThread());
  EXPECT_EQ(sync, Row().strLocalPath);
  EXPECT_EQ(sync, engine_->sync_root());
  EXPECT_TRUE(FileExists(occupied + L"\\theirs.txt"));
  EXPECT_TRUE(DirectoryExists(FilePath(sync)));
  EXPECT_TRUE(engine_->started());
}

// A record of a synced file in the sync folder, as the engine keeps one.
FileRecord RecordSyncedFile(const std::wstring& root, uint32_t id, const std::wstring& name) {
  FileRecord file;
  SetServerId(file.ucID, id);
  SetServerId(file.ucParentID, kRootId);
  file.strServerName = name;
  file.strLocalPath = root + L"\\" + name;
  file.ullVersion = 3;
  EXPECT_TRUE(GetMainDatabase()->GetFileInfo()->AddFileRecord(file));
  return file;
}

// Skipped when there is no second drive letter. Across drives the move copies and then deletes, so
// the open file makes the delete stop part-way.
TEST_F(EngineObjectTest, AMoveToAnotherDriveWithAFileHeldOpenEndsInTheNewFolder) {
  // Another drive copies and then deletes; an editor holds one file open (others may read it,
  // not delete it), so the delete stops part-way. Going back to the half-emptied old folder would
  // read every file that went as deleted by the user.
  const std::wstring sync = folder_.Child(L"Sync");
  ASSERT_TRUE(LoginAndStart(sync));
  const std::wstring moved = PathOnAnotherDrive(folder_.path());
  if (moved.empty()) GTEST_SKIP() << "no second drive letter (Wine's Z:)";
  const std::wstring target = moved + L"\\Elsewhere";
  ASSERT_TRUE(CreateDirectoryW((sync + L"\\sub").c_str(), nullptr));
  ASSERT_TRUE(ScopedTempDir::WriteText(sync + L"\\keep.txt", "kept"));
  ASSERT_TRUE(ScopedTempDir::WriteText(sync + L"\\sub\\deep.txt", "deeper"));
  ASSERT_TRUE(ScopedTempDir::WriteText(sync + L"\\held.docx", "open in an editor"));
  const FileRecord keep = RecordSyncedFile(sync, 42, L"keep.txt");
  const FileRecord held = RecordSyncedFile(sync, 43, L"held.docx");
  // Read sharing only: the copy can read the file, but the delete of the original fails.
  HANDLE editor = CreateFileW((sync + L"\\held.docx").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, editor);

  ConfigRecord row = Row();
  row.strLocalPath = target;
  EXPECT_TRUE(engine_->SetCurVUConfig(row));
  // Stops at the switch or at a 344. A failure then shows up in the assertions below, with the
  // test's own messages.
  const bool switched = PumpMessagesUntil([&] { return engine_->sync_root() == target || Count(EVT_ENGINE_LOGIN_FAILED); }, 20000);
  ASSERT_TRUE(DrainSyncThread());
  PumpPendingMessages();
  // The handle is closed only after thread 1 is drained, so it is held for the whole move.
  CloseHandle(editor);

  ASSERT_TRUE(switched);
  EXPECT_EQ(0u, Count(EVT_ENGINE_LOGIN_FAILED));
  EXPECT_EQ(target, engine_->sync_root());
  EXPECT_EQ(target, Row().strLocalPath);
  EXPECT_EQ("kept", ScopedTempDir::ReadText(target + L"\\keep.txt"));
  EXPECT_EQ("deeper", ScopedTempDir::ReadText(target + L"\\sub\\deep.txt"));
  EXPECT_EQ("open in an editor", ScopedTempDir::ReadText(target + L"\\held.docx"));
  // What could not be deleted stays in the old folder, and the user hears of it.
  EXPECT_TRUE(FileExists(sync + L"\\held.docx"));
  EXPECT_FALSE(FileExists(sync + L"\\keep.txt"));
  // (The task manager's own notices of the files it synced may come too.)
  const auto told = std::find_if(notices_.begin(), notices_.end(),
                                 [](const std::wstring& text) { return text.find(L"未能删除") != std::wstring::npos; });
  ASSERT_NE(notices_.end(), told);
  EXPECT_NE(std::wstring::npos, told->find(sync));
  // The records went along with the folder: they name the files at the new place.
  FileRecord read;
  ASSERT_TRUE(GetMainDatabase()->GetFileInfo()->GetFileRecord(keep.ucID, read));
  EXPECT_EQ(target + L"\\keep.txt", read.strLocalPath);
  ASSERT_TRUE(GetMainDatabase()->GetFileInfo()->GetFileRecord(held.ucID, read));
  EXPECT_EQ(1u, NotesStartingWith(L"offline " + target));
}

// No sharing at all, so the copy cannot read locked.db and the move fails before anything is
// deleted. The half-made target is gone, the GUI hears 344, and the old folder, its files and its
// records stay as they were.
TEST_F(EngineObjectTest, AFolderThatCannotBeCopiedWholeStaysWithItsRecords) {
  const std::wstring sync = folder_.Child(L"Sync");
  ASSERT_TRUE(LoginAndStart(sync));
  const std::wstring moved = PathOnAnotherDrive(folder_.path());
  if (moved.empty()) GTEST_SKIP() << "no second drive letter (Wine's Z:)";
  const std::wstring target = moved + L"\\Elsewhere";
  ASSERT_TRUE(ScopedTempDir::WriteText(sync + L"\\keep.txt", "kept"));
  ASSERT_TRUE(ScopedTempDir::WriteText(sync + L"\\locked.db", "no one else reads this"));
  const FileRecord keep = RecordSyncedFile(sync, 42, L"keep.txt");
  HANDLE owner = CreateFileW((sync + L"\\locked.db").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, owner);

  ConfigRecord row = Row();
  row.strLocalPath = target;
  EXPECT_TRUE(engine_->SetCurVUConfig(row));
  const bool failed = WaitFor(EVT_ENGINE_LOGIN_FAILED);
  ASSERT_TRUE(DrainSyncThread());
  CloseHandle(owner);

  ASSERT_TRUE(failed);
  EXPECT_EQ(sync, engine_->sync_root());
  EXPECT_EQ(sync, Row().strLocalPath);
  EXPECT_TRUE(engine_->started());
  EXPECT_TRUE(FileExists(sync + L"\\keep.txt"));
  EXPECT_TRUE(FileExists(sync + L"\\locked.db"));
  EXPECT_FALSE(DirectoryExists(FilePath(target)));
  FileRecord read;
  EXPECT_TRUE(GetMainDatabase()->GetFileInfo()->GetFileRecord(keep.ucID, read));
}

// A folder stored while signed in but not syncing is written to the row at once. The next start in
// that folder must not keep the old folder's records, which would read a.txt as deleted there.
TEST_F(EngineObjectTest, AFolderStoredWhileNotSyncingStartsWithoutTheOldFoldersRecords) {
  const std::wstring sync = folder_.Child(L"Sync");
  ASSERT_TRUE(LoginAndStart(sync));
  ASSERT_TRUE(ScopedTempDir::WriteText(sync + L"\\a.txt", "synced"));
  const FileRecord file = RecordSyncedFile(sync, 42, L"a.txt");
  ConfigRecord row = Row();
  row.ullSyncVersion = 3;
  ASSERT_TRUE(config()->SetConfigRecord(row, kConfigSyncVersion));
  engine_->Logout();

  // Signed in again, and before syncing starts the user picks another folder.
  heard_.clear();
  ASSERT_EQ(0, Login());
  ASSERT_TRUE(WaitFor(EVT_ENGINE_LOGIN_RESULT));
  const std::wstring other = folder_.Child(L"Other");
  ASSERT_TRUE(CreateDirectoryW(other.c_str(), nullptr));
  ASSERT_TRUE(ScopedTempDir::WriteText(other + L"\\b.txt", "someone's"));
  row = Row();
  row.strLocalPath = other;
  EXPECT_TRUE(engine_->SetCurVUConfig(row));
  EXPECT_EQ(other, Row().strLocalPath);
  // An empty folder means the row's folder, which is now Other.
  ASSERT_EQ(0, engine_->StartSyncDiskAsync(0, L""));
  ASSERT_TRUE(WaitFor(EVT_BIND_STATE));

  EXPECT_EQ(other, engine_->sync_root());
  // a.txt is not in the new folder, and its record, read there, would say the user deleted it.
  FileRecord gone;
  // The records are dropped and the sync version goes back to 0, while the old folder's file stays
  // on disk.
  EXPECT_FALSE(GetMainDatabase()->GetFileInfo()->GetFileRecord(file.ucID, gone));
  EXPECT_EQ(0u, Row().ullSyncVersion);
  EXPECT_TRUE(FileExists(sync + L"\\a.txt"));
}

// After the whole folder went away during a logout, the forced start re-creates it, forgets the
// records and resets the sync version. Nothing is deleted on the server (command 142 never sent).
TEST_F(EngineObjectTest, AReMadeSyncFolderTakesItsTreeFromTheServerAgain) {
  const std::wstring sync = folder_.Child(L"Sync");
  ASSERT_TRUE(LoginAndStart(sync));
  // A file the records know, then the whole folder gone while nobody was signed in.
  FileRecord file;
  SetServerId(file.ucID, 42);
  SetServerId(file.ucParentID, kRootId);
  file.strServerName = L"a.txt";
  file.strLocalPath = sync + L"\\a.txt";
  file.ullVersion = 3;
  ASSERT_TRUE(GetMainDatabase()->GetFileInfo()->AddFileRecord(file));
  ConfigRecord row = Row();
  row.ullSyncVersion = 3;
  ASSERT_TRUE(config()->SetConfigRecord(row, kConfigSyncVersion));
  engine_->Logout();
  ASSERT_TRUE(DeletePath(FilePath(sync), true));

  heard_.clear();
  ASSERT_EQ(0, Login());
  ASSERT_TRUE(WaitFor(EVT_ENGINE_LOGIN_RESULT));
  ASSERT_EQ(0, engine_->ForceCreateDirAndFinishLoginAsync());
  ASSERT_TRUE(WaitFor(EVT_BIND_STATE));
  EXPECT_TRUE(DirectoryExists(FilePath(sync)));
  FileRecord gone;
  EXPECT_FALSE(GetMainDatabase()->GetFileInfo()->GetFileRecord(file.ucID, gone));
  EXPECT_EQ(0u, Row().ullSyncVersion);
  const std::vector<int> commands = remote_.Commands();
  EXPECT_EQ(0, std::count(commands.begin(), commands.end(), 142));  // nothing deleted on the server
}

// Per case, what the GUI hears: one of two files gone is an ordinary start with one comparison.
// Both files gone gives kSyncFolderEmptied. The folder gone gives kSyncFolderMissing.
TEST_F(EngineObjectTest, AFolderThatLostWhatWasSyncedWaitsForTheUser) {
  struct Case {
    const char* what;
    bool deleteFolder;
    int filesDeleted;  // of the two
    int lost;          // the kind the GUI hears, 0 for a start as usual
  } cases[] = {
      {"one of two files deleted", false, 1, 0},
      {"both files moved out", false, 2, kSyncFolderEmptied},
      {"the folder deleted", true, 2, kSyncFolderMissing},
  };
  const std::wstring sync = folder_.Child(L"Sync");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two files synced, then the engine stopped.
    heard_.clear();
    ASSERT_TRUE(LoginAndStart(sync));
    for (uint32_t id : {42u, 43u}) {
      FileRecord file;
      SetServerId(file.ucID, id);
      SetServerId(file.ucParentID, kRootId);
      file.strServerName = std::to_wstring(id) + L".txt";
      file.strLocalPath = sync + L"\\" + file.strServerName;
      file.ullVersion = 3;
      ASSERT_TRUE(ScopedTempDir::WriteText(file.strLocalPath, "synced"));
      ASSERT_TRUE(GetMainDatabase()->GetFileInfo()->AddFileRecord(file));
    }
    engine_->Logout();
    ASSERT_TRUE(DeleteFileW((sync + L"\\42.txt").c_str()));
    if (c.filesDeleted == 2) {
      ASSERT_TRUE(DeleteFileW((sync + L"\\43.txt").c_str()));
    }
    if (c.deleteFolder) {
      ASSERT_TRUE(DeletePath(FilePath(sync), true));
    }

    heard_.clear();
    const size_t compared = NotesStartingWith(L"offline ");
    ASSERT_EQ(0, Login());
    ASSERT_TRUE(WaitFor(EVT_ENGINE_LOGIN_RESULT));
    // The start is posted even for a lost folder. The outcome shows only in what the GUI hears.
    ASSERT_EQ(0, engine_->StartSyncDiskAsync(0, sync));
    if (c.lost == 0) {
      ASSERT_TRUE(WaitFor(EVT_BIND_STATE));
      EXPECT_EQ(0u, Count(EVT_SYNC_DIR_LOST));
      EXPECT_EQ(compared + 1, NotesStartingWith(L"offline "));
    } else {
      // Nothing compared, nothing started: the folder is as it was until the user decides.
      ASSERT_TRUE(WaitFor(EVT_SYNC_DIR_LOST));
      ASSERT_TRUE(DrainSyncThread());
      PumpPendingMessages();
      EXPECT_EQ(c.lost, Last(EVT_SYNC_DIR_LOST)->value);
      EXPECT_EQ(0u, Count(EVT_BIND_STATE));
      EXPECT_FALSE(engine_->started());
      EXPECT_EQ(compared, NotesStartingWith(L"offline "));
      // A deleted folder stays missing until the user decides, and an emptied one still exists.
      EXPECT_EQ(c.deleteFolder, !DirectoryExists(FilePath(sync)));
      FileRecord kept;
      // The record of 43.txt survives until the forced start.
      EXPECT_TRUE(GetMainDatabase()->GetFileInfo()->GetFileRecordByPath(sync + L"\\43.txt", kept));

      // The user goes on: the records go, the server's tree comes down again.
      ASSERT_EQ(0, engine_->ForceCreateDirAndFinishLoginAsync());
      ASSERT_TRUE(WaitFor(EVT_BIND_STATE));
      EXPECT_TRUE(DirectoryExists(FilePath(sync)));
      EXPECT_FALSE(GetMainDatabase()->GetFileInfo()->GetFileRecordByPath(sync + L"\\43.txt", kept));
      EXPECT_EQ(0u, Row().ullSyncVersion);
    }
    const std::vector<int> commands = remote_.Commands();
    EXPECT_EQ(0, std::count_if(commands.begin(), commands.end(), [](int command) {
                return command == 142 || command == 144;  // nothing deleted on the server
              }));
    // The next case starts from nothing synced.
    ASSERT_TRUE(GetMainDatabase()->GetFileInfo()->DelAllFileRecord());
    engine_->Logout();
    DeletePath(FilePath(sync), true);
  }
}

// The rename goes through the host because Windows refuses while the watch holds the folder. While
// it is gone, syncing pauses and nothing is compared. Once it is back, it is compared and syncing
// goes on.
TEST_F(EngineObjectTest, ASyncFolderTakenAwayPausesSyncingUntilItIsBack) {
  const std::wstring sync = folder_.Child(L"Sync"), away = folder_.Child(L"Away");
  ASSERT_TRUE(LoginAndStart(sync));
  FileRecord file;
  SetServerId(file.ucID, 42);
  SetServerId(file.ucParentID, kRootId);
  file.strServerName = L"42.txt";
  file.strLocalPath = sync + L"\\42.txt";
  file.ullVersion = 3;
  ASSERT_TRUE(ScopedTempDir::WriteText(file.strLocalPath, "synced"));
  ASSERT_TRUE(GetMainDatabase()->GetFileInfo()->AddFileRecord(file));
  const size_t compared = NotesStartingWith(L"offline ");

  // Taken away (Windows refuses while the watch holds it; a drive taken away does it anyway).
  std::string error;
  ASSERT_TRUE(RenameThroughHost(sync, away, &error)) << error;
  EXPECT_TRUE(PumpMessagesUntil([&] { return engine_->sync_folder_gone(); }, 20000));
  EXPECT_EQ(compared, NotesStartingWith(L"offline "));
  // Back: watched again and compared, syncing goes on.
  ASSERT_TRUE(RenameThroughHost(away, sync, &error)) << error;
  EXPECT_TRUE(PumpMessagesUntil(
      [&] { return !engine_->sync_folder_gone() && NotesStartingWith(L"offline ") > compared; }, 20000));
  EXPECT_TRUE(engine_->started());
  EXPECT_EQ(0u, Count(EVT_SYNC_DIR_LOST));

  // Away again, and an empty folder made at its place: syncing stops, the user is asked.
  ASSERT_TRUE(RenameThroughHost(sync, away, &error)) << error;
  EXPECT_TRUE(PumpMessagesUntil([&] { return engine_->sync_folder_gone(); }, 20000));
  ASSERT_TRUE(CreateDirectoryW(sync.c_str(), nullptr));
  ASSERT_TRUE(WaitFor(EVT_SYNC_DIR_LOST));
  EXPECT_EQ(kSyncFolderEmptied, Last(EVT_SYNC_DIR_LOST)->value);
  ASSERT_TRUE(DrainSyncThread());
  EXPECT_FALSE(engine_->started());
  FileRecord kept;
  EXPECT_TRUE(GetMainDatabase()->GetFileInfo()->GetFileRecord(file.ucID, kept));
  const std::vector<int> commands = remote_.Commands();
  EXPECT_EQ(0, std::count_if(commands.begin(), commands.end(), [](int command) {
              return command == 142 || command == 144;  // nothing deleted on the server
            }));
}

// SetCommonConfig accepts the default-constructed record but refuses one for account 555. There is
// no row for 555, and SetCurVUConfig fails with nobody signed in.
TEST_F(EngineObjectTest, ConfigRowsKeepToTheirAccounts) {
  ConfigRecord common;
  common.uiProxyType = 3;
  EXPECT_TRUE(engine_->SetCommonConfig(common, kAllColumns));
  ConfigRecord read;
  ASSERT_TRUE(engine_->GetCommonConfig(read));
  EXPECT_EQ(3u, read.uiProxyType);

  ConfigRecord other;
  other.strVUNumber = L"555";
  EXPECT_FALSE(engine_->SetCommonConfig(other, kAllColumns));
  EXPECT_FALSE(engine_->GetVUConfig(555, read));
  EXPECT_FALSE(engine_->SetCurVUConfig(other));  // nobody signed in
}

// The connection settings have one owner, the common row that the settings pages write: the
// engine applies it at once while signed in and again at the next sign-in, whatever the
// account's own row says.
TEST_F(EngineObjectTest, TheCommonRowsProxyIsAppliedAtOnceAndAtTheNextSignIn) {
  ASSERT_TRUE(LoginAndStart(folder_.Child(L"Sync")));
  ConfigRecord common;
  common.uiProxyType = 3;  // HTTP
  common.strProxyServer = L"proxy.example";
  common.uiProxyPort = 3128;
  ASSERT_TRUE(engine_->SetCommonConfig(common, kAllColumns));
  ASSERT_TRUE(DrainSyncThread());
  const auto last_proxy = [this](const char* when) {
    const std::vector<FakeRemote::ProxyCall> proxies = remote_.Proxies();
    ASSERT_FALSE(proxies.empty()) << when;
    EXPECT_EQ(0, proxies.back().type) << when;  // the protocol client's HTTP proxy
    EXPECT_EQ(L"proxy.example", proxies.back().host) << when;
    EXPECT_EQ(3128, proxies.back().port) << when;
  };
  last_proxy("at once");
  EXPECT_EQ(1u, Row().uiProxyType) << "the account's row is not where the setting lives";

  engine_->Logout();
  ASSERT_EQ(0, Login());
  // heard_ was not cleared, so the second sign-in's 345 is the second one.
  ASSERT_TRUE(WaitFor(EVT_ENGINE_LOGIN_RESULT, 2));
  last_proxy("at the next sign-in");
}

// Per case: a USB fixed drive never counts, and another fixed drive wins only with strictly more
// free space (11 GB over 10 GB). A non-fixed drive never counts, even with 90 GB against 1 byte.
// With no fixed drive the answer falls back to C.
TEST(DefaultSyncFolderTest, TheFixedDriveWithTheMostFreeSpaceWins) {
  const uint64_t GB = 1ull << 30;
  struct Case {
    const char* name;
    std::vector<DriveFacts> drives;
    wchar_t expected;
  };
  const Case cases[] = {
      {"a USB drive never counts", {{L'C', true, false, 10 * GB}, {L'D', true, true, 500 * GB}, {L'E', true, false, 10 * GB}},
       L'C'},
      {"strictly more free space", {{L'C', true, false, 10 * GB}, {L'D', true, false, 11 * GB}}, L'D'},
      {"removable and network drives do not count", {{L'A', false, false, 90 * GB}, {L'E', true, false, 1}}, L'E'},
      {"no fixed drive at all", {{L'D', false, false, 90 * GB}}, L'C'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, ChooseSyncDrive(c.drives));
  }
}

// A fixed drive whose bus cannot be asked may be a USB one: it is read as one.
TEST(DefaultSyncFolderTest, AFixedDriveWhoseBusCannotBeAskedCountsAsUsb) {
  // Every bus query fails here. The hook is reset right after the read so later tests see the real
  // query again.
  SetStorageBusTypeQueryForTesting([](wchar_t, int*) { return false; });
  const std::vector<DriveFacts> drives = ReadMachineDrives();
  SetStorageBusTypeQueryForTesting(nullptr);
  bool saw_fixed = false;
  for (const DriveFacts& drive : drives) {
    if (!drive.fixed) continue;
    saw_fixed = true;
    EXPECT_TRUE(drive.usb) << static_cast<char>(drive.letter);
  }
  EXPECT_TRUE(saw_fixed) << "C: is a fixed drive";
}

// Per proxy type, what the protocol client and the transfer manager get. Type 1 and type 2 without
// a system proxy both give kind 3, transfer type 0, no host and port 80. Type 2 with one gives the
// system's host and port. Types 3 to 5 give kinds 0, 1 and 2 with the row's server. Type 9 gives
// kind 3 but keeps the row's server.
TEST(NetConfigChoiceTest, ProxyTypesBecomeProxyKinds) {
  struct Case {
    uint32_t proxyType;
    bool systemProxy;
    int protocolKind;
    uint32_t transferType;
    const wchar_t* host;
    uint32_t port;
  };
  const Case cases[] = {
      {1, false, 3, 0, L"", 80},           {2, true, 0, 5, L"sys", 3128},    {2, false, 3, 0, L"", 80},
      {3, false, 0, 3, L"proxy", 8080},    {4, false, 1, 2, L"proxy", 8080}, {5, false, 2, 1, L"proxy", 8080},
      {9, false, 3, 0, L"proxy", 8080},
  };
  ConfigRecord row;
  row.strProxyServer = L"proxy";
  // As a worked number: 0x10000 + 8080 is 73616, whose low 16 bits give 8080 back, as the cases
  // expect.
  row.uiProxyPort = 0x10000 + 8080;  // only the low 16 bits are a port
  row.uiNeedUserPwd = 1;
  row.strProxyUsername = L"user";
  row.strProxyPassword = L"pw";
  SystemProxyInfo system;
  system.host = L"sys";
  system.port = 3128;
  system.enabled = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "proxy type " << c.proxyType << (c.systemProxy ? " with" : " without"));
    row.uiProxyType = c.proxyType;
    const NetConfigChoice choice = ChooseNetConfig(row, c.systemProxy ? &system : nullptr);
    EXPECT_EQ(c.protocolKind, choice.protocolKind);
    EXPECT_EQ(c.transferType, choice.transfer.type);
    EXPECT_EQ(c.host, choice.transfer.host);
    EXPECT_EQ(c.port, choice.transfer.port);
    // Only types 3 and above pass the row's password on. With uiNeedUserPwd 0, even type 3 gives
    // no user.
    const bool rowServer = c.proxyType >= 3;
    EXPECT_EQ(rowServer ? L"pw" : L"", choice.transfer.password);
  }
  row.uiProxyType = 3;
  row.uiNeedUserPwd = 0;
  EXPECT_TRUE(ChooseNetConfig(row, nullptr).transfer.user.empty());
}

// A valid port in the text wins, and a scheme and path around the host are stripped. 65535, a
// non-number or an empty port leave the port as the caller set it, keeping only the host.
TEST(ServerEndpointTest, APortInTheHostTextWins) {
  struct Case {
    const wchar_t* text;
    const wchar_t* host;
    uint32_t port;
  };
  const Case cases[] = {
      {L"heartbeat.example.com", L"heartbeat.example.com", 80},
      {L"127.0.0.1:18080", L"127.0.0.1", 18080},
      {L"http://127.0.0.1:18080/path", L"127.0.0.1", 18080},
      {L"host:65535", L"host", 80},  // not a port the settings take
      {L"host:x1", L"host", 80},
      {L"host:", L"host", 80},
  };
  for (const Case& c : cases) {
    std::wstring host;
    // The preset 80 is what remains when the text has no port that is taken.
    uint32_t port = 80;
    SplitServerEndpoint(c.text, &host, &port);
    EXPECT_EQ(c.host, host) << c.text;
    EXPECT_EQ(c.port, port) << c.text;
  }
}

// The log line shows only that a password is set, as "(set)", while other columns appear as
// name=value.
TEST(NetConfigChoiceTest, TheRecordsLogLineNeverShowsThePassword) {
  ConfigRecord row;
  row.strVUNumber = L"10001";
  row.strProxyPassword = L"s3cret-word";
  const std::wstring line = DescribeConfigRecord(row);
  EXPECT_EQ(std::wstring::npos, line.find(L"s3cret"));
  EXPECT_NE(std::wstring::npos, line.find(L"ProxyPassword=(set)"));
  EXPECT_NE(std::wstring::npos, line.find(L"VUNumber=10001"));
}

}  // namespace
