// The Advanced page's OK with the real engine behind the controller: the sync folder moves to
// the new place, and a move the engine refuses leaves the folder, the stored row and what the
// page shows as they were.
#include <winsock2.h>

#include <memory>
#include <mutex>
#include <vector>

#include "Util/FileUtil.h"
#include "Util/SuiteFolders.h"
#include "Util/ThreadTable.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/CKTSycnDisk.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/IConfig.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/EngineEvents.h"
#include "VOReduRozo/testing/EngineTestSupport.h"
#include "VOReduRozo/testing/FakeRemote.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/SettingWindowTest.h"
#include "VOReduRozoGUI/xu/Edit.h"
#include "framework/ZRCoreStartup.h"
#include "framework/ZRMsg.h"
#include "framework/testing/PumpMessages.h"

namespace {

constexpr uint32_t kAccount = 10001;

class SettingFolderMoveTest : public SettingWindowTest {
 protected:
  void SetUp() override {
    SettingWindowTest::SetUp();
    // Record databases still open are closed before the app-data folder moves into this test's
    // temporary folder.
    CloseRecordDatabases();
    SetAppDataFolder(folder_.Child(L"App"));
    // The core and the message bus come up, and the handlers are registered, before the engine
    // exists, so the events it raises while signing in are heard.
    ASSERT_EQ(S_OK, StartZRCore());
    ASSERT_EQ(S_OK, StartZRMsgBus());
    ASSERT_EQ(S_OK, GetZRMsg(&bus_));
    for (DWORD id : kEvents) ASSERT_EQ(S_OK, bus_->AddContextHandler(this, id, &SettingFolderMoveTest::OnEvent));
    // The fake server accepts any sign-in with root folder 7 and 1000 bytes of space, and starting
    // the heartbeat succeeds.
    remote_.login = [](DiskNetWork::CLogInResult& reply) {
      reply.status = 0;
      reply.root_dir_id = 7;
      reply.total_space = 1000;
      return uint8_t(0);
    };
    remote_.startHeartbeat = [](DiskNetWork::CHeartbeatCallBack*, uint32_t) { return uint8_t(0); };
    EngineEnvironment environment;
    // The program folder is given with its trailing backslash.
    environment.programFolder = folder_.path() + L"\\";
    environment.remote = [this] { return &remote_; };
    environment.defaultSyncFolder = [this] { return folder_.Child(L"DefaultSync"); };
    // Shell namespace entries and offline detection do nothing here, so the test changes nothing
    // in the shell.
    environment.addNamespaceEntry = [](const NamespaceEntry&) {};
    environment.removeNamespaceEntry = [](const NamespaceEntry&) {};
    environment.offlineDetection = [](const std::wstring&, const std::wstring&) {};
    ASSERT_EQ(0, CKTSycnDisk::CreateInstance(environment));
    engine_object_ = CKTSycnDisk::GetInstance();
    // The settings controller reaches this engine through the port; the second port stays unset.
    SyncDiskSetting().SetPortsForTesting(MakeEnginePort(engine_object_), nullptr);

    // Signed in and syncing into "Sync", as the controller sees it after its login road.
    KTSSO::KT_VUTICKET ticket;
    ticket.account.account_number = kAccount;
    const uint8_t credential[] = {0xA1, 0xB2, 0xC3};
    // The fake login never sees the ticket, so its bytes only need to be there.
    ticket.SetTicketBytes(credential, sizeof credential);
    ASSERT_EQ(0, engine_object_->Login(ticket));
    ASSERT_TRUE(WaitFor(EVT_ENGINE_LOGIN_RESULT));
    ASSERT_EQ(0, engine_object_->StartSyncDiskAsync(0, sync_));
    ASSERT_TRUE(WaitFor(EVT_BIND_STATE));
    // A file in the folder shows later whether a move carried the contents along.
    ASSERT_TRUE(ScopedTempDir::WriteText(sync_ + L"\\keep.txt", "kept"));
    // The controller's copy of the account row comes from the engine and must name sync_ before
    // any test moves the folder.
    ConfigRecord& current = SyncDiskSetting().current_config();
    ASSERT_TRUE(engine_object_->GetVUConfig(kAccount, current));
    ASSERT_EQ(sync_, current.strLocalPath);
    SyncDiskSetting().set_login_state(kGuiSyncing);
  }

  void TearDown() override {
    // Teardown runs in reverse: the window closes and the ports are dropped before the engine
    // signs out and is released, the handlers leave the bus before the bus is released, and
    // pending messages are pumped before the databases close.
    SettingWindow().Close();
    SyncDiskSetting().SetPortsForTesting(nullptr, nullptr);
    if (engine_object_) {
      engine_object_->Logout();
      engine_object_->Release();
    }
    for (DWORD id : kEvents) bus_->RemoveContextHandler(this, id, &SettingFolderMoveTest::OnEvent);
    bus_->Release();
    ShutdownZRCore();
    PumpPendingMessages();
    CloseRecordDatabases();
    // The signed-in account is cleared so that the next test starts from none.
    CurrentLogin::GetInstance()->SetAccount(L"");
    SettingWindowTest::TearDown();
  }

  // These two events hand over a record that the handler must delete; each event's id is kept in
  // heard_ in the order it arrived.
  static void OnEvent(void* context, DWORD id, LPARAM param) {
    auto* self = static_cast<SettingFolderMoveTest*>(context);
    if (id == EVT_TRAY_BALLOON) delete reinterpret_cast<TrayBalloonRecord*>(param);
    if (id == EVT_SPACE_INFO) delete reinterpret_cast<SpaceInfoRecord*>(param);
    self->heard_.push_back(id);
  }
  size_t Count(DWORD id) const { return std::count(heard_.begin(), heard_.end(), id); }
  // Pumps for up to 20 seconds, stopping early once a login has failed, and is true only when id
  // was heard; waiting for the failure itself stops at that same point.
  bool WaitFor(DWORD id) {
    return PumpMessagesUntil([&] { return Count(id) > 0 || Count(EVT_ENGINE_LOGIN_FAILED) > 0; }, 20000) &&
           Count(id) > 0;
  }
  // Read straight from the config database, keyed by the account number as text, L"10001".
  ConfigRecord StoredRow() {
    ConfigRecord row;
    GetConfigDatabase()->GetConfig()->GetConfigRecord(std::to_wstring(kAccount), row);
    return row;
  }
  // The Advanced page with `folder` proposed, confirmed with OK.
  void ChooseFolder(const std::wstring& folder) {
    SettingWindow().Show();
    Select(L"Tab_Advanced");
    Find<xu::Edit>(L"EditDir")->SetText(folder);
    PressOK();
  }
  // Opens the page afresh so the text comes from the controller's present state, then closes it
  // again.
  std::wstring FolderTheAdvancedPageShows() {
    SettingWindow().Show();
    Select(L"Tab_Advanced");
    const std::wstring shown = Find<xu::Edit>(L"EditDir")->GetText();
    SettingWindow().Close();
    return shown;
  }

  static constexpr DWORD kEvents[] = {EVT_ENGINE_LOGIN_FAILED, EVT_ENGINE_LOGIN_RESULT, EVT_BIND_STATE,
                                      EVT_TRAY_BALLOON, EVT_SPACE_INFO};
  ScopedTempDir folder_;
  // folder_ is declared first, so it already exists when sync_ is built from it.
  std::wstring sync_ = folder_.Child(L"Sync");
  IZRMsg* bus_ = nullptr;
  FakeRemote remote_;
  CKTSycnDisk* engine_object_ = nullptr;
  std::vector<DWORD> heard_;
};

TEST_F(SettingFolderMoveTest, OKMovesTheSyncFolderThroughTheEngine) {
  const std::wstring moved = folder_.Child(L"Elsewhere");
  ChooseFolder(moved);
  // The engine's sync root changes first; draining the sync thread then lets its database write
  // finish before the stored row is read.
  ASSERT_TRUE(PumpMessagesUntil([&] { return engine_object_->sync_root() == moved; }, 20000));
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  EXPECT_EQ(moved, StoredRow().strLocalPath);
  EXPECT_TRUE(FileExists(moved + L"\\keep.txt"));
  EXPECT_FALSE(DirectoryExists(FilePath(sync_)));
  EXPECT_EQ(moved, SyncDiskSetting().current_config().strLocalPath);
  EXPECT_EQ(moved, FolderTheAdvancedPageShows());
  EXPECT_EQ(0u, Count(EVT_ENGINE_LOGIN_FAILED));
}

TEST_F(SettingFolderMoveTest, ARefusedMoveLeavesEverythingAsItWas) {
  const std::wstring occupied = folder_.Child(L"Occupied");
  // A folder that already holds someone else's file is one the engine refuses, and it reports that
  // as a failed login.
  ASSERT_TRUE(CreateDirectoryW(occupied.c_str(), nullptr));
  ASSERT_TRUE(ScopedTempDir::WriteText(occupied + L"\\theirs.txt", "someone else's"));
  ChooseFolder(occupied);
  ASSERT_TRUE(WaitFor(EVT_ENGINE_LOGIN_FAILED));
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  EXPECT_EQ(sync_, engine_object_->sync_root());
  EXPECT_EQ(sync_, StoredRow().strLocalPath);
  EXPECT_TRUE(FileExists(sync_ + L"\\keep.txt"));
  EXPECT_TRUE(FileExists(occupied + L"\\theirs.txt"));
  EXPECT_FALSE(FileExists(occupied + L"\\keep.txt"));
  // After the refused move the engine is still started on its old folder.
  EXPECT_TRUE(engine_object_->started());
  EXPECT_EQ(sync_, FolderTheAdvancedPageShows()) << "the page shows the folder the engine kept";
  EXPECT_EQ(sync_, SyncDiskSetting().current_config().strLocalPath);
}

}  // namespace
