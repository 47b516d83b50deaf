// The Advanced page's OK with the real engine and sign-on wrapper behind the controller: the
// sync folder moves to the new place, and a move the engine refuses leaves the folder, the
// stored row and what the controller and the page name as they were, tells the user, and is
// not reported as a failed login.
#include <winsock2.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Util/FileUtil.h"
#include "Util/SuiteFolders.h"
#include "Util/ThreadTable.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/engine/CKTSycnDisk.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/IConfig.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/engine/EngineEvents.h"
#include "VOReduRozo/testing/EngineTestSupport.h"
#include "VOReduRozo/testing/FakeRemote.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/SettingWindowTest.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/WindowPinger.h"
#include "VOReduRozoGUI/xu/Edit.h"
#include "framework/ZRCoreStartup.h"
#include "framework/ZRMsg.h"
#include "framework/testing/PumpMessages.h"
#include "network/codec/ProtocolCodes.h"
#include "services/report/ReportRecords.h"
#include "services/report/testing/FakeReportLibrary.h"
#include "services/report/testing/ReportTestEnvironment.h"
#include "services/sso/SSOWrapper.h"
#include "services/sso/testing/SignOnDoubles.h"

namespace {
namespace setting_folder_move_test {

constexpr uint32_t kAccount = 10001;

class SettingFolderMoveTest : public SettingWindowTest {
 protected:
  void SetUp() override {
    SettingWindowTest::SetUp();
    CloseRecordDatabases();
    SetAppDataFolder(folder_.Child(L"App"));
    ASSERT_EQ(S_OK, StartZRCore());
    ASSERT_EQ(S_OK, StartZRMsgBus());
    ASSERT_EQ(S_OK, GetZRMsg(&bus_));
    for (DWORD id : kEvents) ASSERT_EQ(S_OK, bus_->AddContextHandler(this, id, &SettingFolderMoveTest::OnEvent));
    remote_.login = [](DiskNetWork::CLogInResult& reply) {
      reply.status = 0;
      reply.root_dir_id = 7;
      reply.total_space = 1000;
      return uint8_t(0);
    };
    remote_.startHeartbeat = [](DiskNetWork::CHeartbeatCallBack*, uint32_t) { return uint8_t(0); };
    EngineEnvironment environment;
    environment.programFolder = folder_.path() + L"\\";
    environment.remote = [this] { return &remote_; };
    environment.defaultSyncFolder = [this] { return folder_.Child(L"DefaultSync"); };
    environment.addNamespaceEntry = [](const NamespaceEntry&) {};
    environment.removeNamespaceEntry = [](const NamespaceEntry&) {};
    environment.offlineDetection = [](const std::wstring&, const std::wstring&) {};
    ASSERT_EQ(0, CKTSycnDisk::CreateInstance(environment));
    engine_object_ = CKTSycnDisk::GetInstance();
    SyncDiskSetting().SetPortsForTesting(MakeEnginePort(engine_object_), nullptr);

    // Signed in and syncing into "Sync", as the controller sees it after its login road.
    KTSSO::KT_VUTICKET ticket;
    ticket.account.account_number = kAccount;
    const uint8_t credential[] = {0xA1, 0xB2, 0xC3};
    ticket.SetTicketBytes(credential, sizeof credential);
    ASSERT_EQ(0, engine_object_->Login(ticket));
    ASSERT_TRUE(WaitFor(EVT_ENGINE_LOGIN_RESULT));
    ASSERT_EQ(0, engine_object_->StartSyncDiskAsync(0, sync_));
    ASSERT_TRUE(WaitFor(EVT_BIND_STATE));
    ASSERT_TRUE(ScopedTempDir::WriteText(sync_ + L"\\keep.txt", "kept"));
    ConfigRecord& current = SyncDiskSetting().current_config();
    ASSERT_TRUE(engine_object_->GetVUConfig(kAccount, current));
    ASSERT_EQ(sync_, current.strLocalPath);
    SyncDiskSetting().set_login_state(kGuiSyncing);

    // From here on the engine's outcomes reach the controller as in the program, and its login
    // statistics go to a recording report library.
    report_environment_.Configure(&reports_);
    reports_.InitWithExports(report_library_.exports());
    SyncDiskSetting().SetReportMgrForTesting(&reports_);
    wrapper_ = std::make_unique<CSSOWrapper>(&SyncDiskSetting(), &network_, [this](std::wstring* shared) {
      *shared = folder_.Child(L"Shared");
      return true;
    });
    wrapper_->SubscribeEvents();
  }

  void TearDown() override {
    SettingWindow().Close();
    wrapper_.reset();
    SyncDiskSetting().SetReportMgrForTesting(nullptr);
    reports_.Shutdown();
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
    CurrentLogin::GetInstance()->SetAccount(L"");
    SettingWindowTest::TearDown();
  }

  static void OnEvent(void* context, DWORD id, LPARAM param) {
    auto* self = static_cast<SettingFolderMoveTest*>(context);
    if (id == EVT_TRAY_BALLOON) delete reinterpret_cast<TrayBalloonRecord*>(param);
    if (id == EVT_SPACE_INFO) delete reinterpret_cast<SpaceInfoRecord*>(param);
    self->heard_.push_back(id);
  }
  size_t Count(DWORD id) const { return std::count(heard_.begin(), heard_.end(), id); }
  bool WaitFor(DWORD id) {
    return PumpMessagesUntil([&] { return Count(id) > 0 || Count(EVT_ENGINE_LOGIN_FAILED) > 0; }, 20000) &&
           Count(id) > 0;
  }
  // The login statistics reports sent since the set-up.
  size_t LoginReports() const {
    size_t count = 0;
    for (const FakeReportLibrary::Call& call : report_library_.calls) {
      ReportPacketHeader header;
      if (call.what != "SetHeader" || call.bytes.size() != sizeof header) continue;
      std::memcpy(&header, call.bytes.data(), sizeof header);
      if (header.packet_id == kLoginStatReportId) ++count;
    }
    return count;
  }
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
  std::wstring FolderTheAdvancedPageShows() {
    SettingWindow().Show();
    Select(L"Tab_Advanced");
    const std::wstring shown = Find<xu::Edit>(L"EditDir")->GetText();
    SettingWindow().Close();
    return shown;
  }

  static constexpr DWORD kEvents[] = {EVT_ENGINE_LOGIN_FAILED, EVT_ENGINE_LOGIN_RESULT, EVT_BIND_STATE,
                                      EVT_TRAY_BALLOON, EVT_SPACE_INFO, EVT_LOGIN_RESULT, EVT_SSO_346};
  ScopedTempDir folder_;
  std::wstring sync_ = folder_.Child(L"Sync");
  IZRMsg* bus_ = nullptr;
  FakeRemote remote_;
  CKTSycnDisk* engine_object_ = nullptr;
  std::vector<DWORD> heard_;
  ReportTestEnvironment report_environment_;
  FakeReportLibrary report_library_;
  CReportMgr reports_;
  sso_testing::FakeNetworkMgr network_;
  std::unique_ptr<CSSOWrapper> wrapper_;
};

TEST_F(SettingFolderMoveTest, OKMovesTheSyncFolderThroughTheEngine) {
  const std::wstring moved = folder_.Child(L"Elsewhere");
  ChooseFolder(moved);
  ASSERT_TRUE(PumpMessagesUntil([&] { return engine_object_->sync_root() == moved; }, 20000));
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  EXPECT_EQ(moved, StoredRow().strLocalPath);
  EXPECT_TRUE(FileExists(moved + L"\\keep.txt"));
  EXPECT_FALSE(DirectoryExists(FilePath(sync_)));
  EXPECT_EQ(moved, SyncDiskSetting().current_config().strLocalPath);
  EXPECT_EQ(moved, FolderTheAdvancedPageShows());
  EXPECT_EQ(0u, Count(EVT_ENGINE_LOGIN_FAILED));
  EXPECT_TRUE(windows_.boxes.empty());
  EXPECT_EQ(0u, LoginReports());
}

TEST_F(SettingFolderMoveTest, ARefusedMoveLeavesEverythingAsItWasAndSaysSo) {
  const std::wstring occupied = folder_.Child(L"Occupied");
  ASSERT_TRUE(CreateDirectoryW(occupied.c_str(), nullptr));
  ASSERT_TRUE(ScopedTempDir::WriteText(occupied + L"\\theirs.txt", "someone else's"));
  ChooseFolder(occupied);
  ASSERT_TRUE(WaitFor(EVT_ENGINE_LOGIN_FAILED));
  ASSERT_TRUE(DrainEngineThread(SYNC_MGR_THREAD));
  // Before any page is shown again: the folder "open folder" opens (LocalPath) is the kept one.
  EXPECT_EQ(sync_, SyncDiskSetting().LocalPath());
  ASSERT_EQ(1u, windows_.boxes.size()) << "the user is told";
  EXPECT_EQ(LoadPlatformText(L"MSGBOX_CAPTION"), windows_.boxes[0].caption);
  EXPECT_EQ(LoadPlatformText(L"DIRERROR_TITLE"), windows_.boxes[0].title);
  EXPECT_EQ(LoadPlatformText(L"DIRERROR_DESP_MOVE"), windows_.boxes[0].text);
  EXPECT_EQ(LoadPlatformText(L"DIRERROR_BUTTON"), windows_.boxes[0].buttons.at(0).text);
  EXPECT_EQ(0u, LoginReports()) << "no login failed";
  // A marker after the failure: what the wrapper posted for it has arrived by then.
  ASSERT_TRUE(PostZRMsg(EVT_SSO_346, 0));
  ASSERT_TRUE(PumpMessagesUntil([&] { return Count(EVT_SSO_346) > 0; }, 20000));
  EXPECT_EQ(0u, Count(EVT_LOGIN_RESULT)) << "the windows hear of no login";
  EXPECT_EQ(kGuiSyncing, SyncDiskSetting().login_state());
  EXPECT_EQ(sync_, engine_object_->sync_root());
  EXPECT_EQ(sync_, StoredRow().strLocalPath);
  EXPECT_TRUE(FileExists(sync_ + L"\\keep.txt"));
  EXPECT_TRUE(FileExists(occupied + L"\\theirs.txt"));
  EXPECT_FALSE(FileExists(occupied + L"\\keep.txt"));
  EXPECT_TRUE(engine_object_->started());
  EXPECT_EQ(sync_, FolderTheAdvancedPageShows()) << "the page shows the folder the engine kept";
  EXPECT_EQ(sync_, SyncDiskSetting().current_config().strLocalPath);

  // The move is over: the engine's next failure is not the move's.
  SyncDiskSetting().OnEngineFailure(-1);
  EXPECT_EQ(1u, windows_.boxes.size());
}

// Signing out from the Account page while the server does not answer: the engine's logout waits
// for the request until the protocol client gives it up (an unanswered logout is abandoned after
// 4 s; here thread 1 is held 6 s, as by a request already under way), and all that time the
// window answers messages from another thread within 2 s (a busy machine may delay an answer, a
// blocked thread never gives one). Sign-out then completes: within 15 s of the click.
TEST_F(SettingFolderMoveTest, SigningOutFromAServerThatDoesNotAnswerKeepsTheWindowAnswering) {
  std::atomic<bool> logging_out{false};
  remote_.logout = [&](DiskNetWork::CommResult&) {
    logging_out = true;
    Sleep(6000);
    logging_out = false;
    return uint8_t(DiskNetWork::NET_SERVER_TIMEOUT);
  };
  SettingWindow().Show();
  Select(L"Tab_Account");
  HWND window = SettingWindow().window()->OwnHandle();
  WindowPinger pinger(window, [&] { return logging_out.load(); });
  windows_.answer = 0;  // the box's OK
  const DWORD start = GetTickCount();
  const bool clicked = xu::test::Click(Find(L"BtnLogout"));
  const DWORD took = GetTickCount() - start;
  pinger.Stop();
  ASSERT_TRUE(clicked);
  EXPECT_EQ(0, pinger.unanswered()) << "slowest answer " << pinger.slowest() << " ms";
  EXPECT_LE(10, pinger.answered_during());
  EXPECT_EQ(kGuiSignedOut, SyncDiskSetting().login_state());
  EXPECT_EQ(kEngineIdle, engine_object_->login_state());
  EXPECT_FALSE(engine_object_->started());
  EXPECT_GT(15000u, took);
}

}  // namespace setting_folder_move_test
}  // namespace
