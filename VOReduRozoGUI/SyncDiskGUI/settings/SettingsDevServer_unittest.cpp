// The settings window with the real engine and protocol client behind the controller, against
// the development server: the Network page's proxy and download limit reach the protocol client
// (through a recording HTTP proxy) and the transfer manager, at once and at the next sign-in;
// the Account page's sign-out from a server that never answers keeps the window answering and
// ends within a bound.
#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Util/testing/ScopedTempDir.h"
#include "Util/testing/ScopedTestSettings.h"
#include "VOReduRozo/engine/CKTSycnDisk.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/engine/EngineEvents.h"
#include "VOReduRozo/engine/EngineServices.h"
#include "VOReduRozo/testing/EngineTestSupport.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/SettingWindowTest.h"
#include "VOReduRozoGUI/SyncDiskGUI/testing/WindowPinger.h"
#include "VOReduRozoGUI/xu/Combo.h"
#include "VOReduRozoGUI/xu/Edit.h"
#include "framework/ZRCoreStartup.h"
#include "framework/ZRMsg.h"
#include "framework/testing/PumpMessages.h"
#include "network/client/RemoteInterfaceClient.h"
#include "network/codec/ProtocolCodes.h"
#include "network/testing/RecordingConnectProxy.h"
#include "tools/devserver/testing/DevServerProcess.h"
#include "transfer/IDiskTransferMgr.h"

namespace {
namespace settings_dev_server_test {

constexpr uint32_t kAccount = 10001;
constexpr DWORD kWaitMs = 30000;

// The transfer manager as the engine gets it: the settings it is given are recorded (thread 3
// calls; the test thread reads).
class RecordingTransferMgr final : public IDiskTransferMgr {
 public:
  struct Proxy {
    uint32_t type;
    std::wstring host;
    uint32_t port;
  };
  std::vector<Proxy> proxies() {
    std::lock_guard<std::mutex> hold(lock_);
    return proxies_;
  }
  std::vector<int> limits() {
    std::lock_guard<std::mutex> hold(lock_);
    return limits_;
  }

  int QueueUpload(const std::wstring&, int*, CFileUploadCallback*) override { return 1; }
  int RemoveUpload(int, int*) override { return 0; }
  int StartUpload(const std::wstring&, uint32_t, const std::wstring&, const std::wstring&, const std::wstring&,
                  const std::wstring&, int*, uint32_t, uint32_t, CFileUploadCallback*) override {
    return 1;
  }
  int ResumeUpload(const std::wstring&, uint32_t, const std::wstring&, const std::wstring&, const std::wstring&,
                   const std::wstring&, int, int*, uint32_t, uint32_t, CFileUploadCallback*) override {
    return 1;
  }
  int StartUploadFromMemory(const std::wstring&, uint32_t, const std::wstring&, const std::wstring&,
                            const std::wstring&, const void*, uint32_t, int, int*, CFileUploadCallback*) override {
    return 1;
  }
  int StopUpload(int, int*) override { return 0; }
  int SetUploadSetting1(int) override { return 0; }
  int SetUploadSetting2(int) override { return 0; }
  int StartDownload(DownTask*, int*, CFileDownCallback*) override { return 1; }
  int ResumeDownload(DownTask*, int*, CFileDownCallback*) override { return 1; }
  int PauseDownload(int) override { return 0; }
  int StopDownload(int) override { return 0; }
  int SetDownloadSpeedLimit(int limit) override {
    std::lock_guard<std::mutex> hold(lock_);
    limits_.push_back(limit);
    return 0;
  }
  int SetDownloadSpeedMode(int) override { return 0; }
  int SetProxy(DiskTransfer::Download::ProxyInfo* proxy) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (proxy) proxies_.push_back({proxy->type, proxy->host, proxy->port});
    return 0;
  }

 private:
  std::mutex lock_;
  std::vector<Proxy> proxies_;
  std::vector<int> limits_;
};

std::vector<uint8_t> HexBytes(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

class SettingsDevServerTest : public SettingWindowTest {
 protected:
  void SetUp() override {
    SettingWindowTest::SetUp();
    ASSERT_TRUE(server_.Start()) << server_.last_error();
    credential_ = server_.AddAccount(kAccount, "secret");
    ASSERT_FALSE(credential_.empty());
    ASSERT_TRUE(settings_.SetDword(settings::Scope::kProduct, L"NetTimeoutMs", 5000));
    CloseRecordDatabases();
    SetAppDataFolder(folder_.Child(L"App"));
    ASSERT_EQ(S_OK, StartZRCore());
    ASSERT_EQ(S_OK, StartZRMsgBus());
    ASSERT_EQ(S_OK, GetZRMsg(&bus_));
    for (DWORD id : kEvents) ASSERT_EQ(S_OK, bus_->AddContextHandler(this, id, &SettingsDevServerTest::OnEvent));

    EngineEnvironment environment;
    environment.remote = [this] { return &client_; };
    environment.endpoints = [this](std::wstring* host, uint32_t* port, std::wstring* heartbeat_host,
                                   uint32_t* heartbeat_port) {
      *host = server_.host_port_w();
      *heartbeat_host = server_.host_port_w();
      *port = *heartbeat_port = server_.port();
    };
    environment.createTransferMgr = [this]() -> IDiskTransferMgr* { return &transfer_; };
    environment.destroyTransferMgr = [] {};
    environment.defaultSyncFolder = [this] { return folder_.Child(L"DefaultSync"); };
    environment.addNamespaceEntry = [](const NamespaceEntry&) {};
    environment.removeNamespaceEntry = [](const NamespaceEntry&) {};
    environment.offlineDetection = [](const std::wstring&, const std::wstring&) {};
    ASSERT_EQ(0, CKTSycnDisk::CreateInstance(environment));
    engine_object_ = CKTSycnDisk::GetInstance();
    SyncDiskSetting().SetPortsForTesting(MakeEnginePort(engine_object_), nullptr);

    ASSERT_NO_FATAL_FAILURE(SignIn());
    ASSERT_TRUE(CreateDirectoryW(sync_.c_str(), nullptr));
    ASSERT_EQ(0, engine_object_->StartSyncDiskAsync(0, sync_));
    ASSERT_TRUE(WaitFor(EVT_BIND_STATE));
    ConfigRecord& current = SyncDiskSetting().current_config();
    ASSERT_TRUE(engine_object_->GetVUConfig(kAccount, current));
    SyncDiskSetting().set_login_state(kGuiSyncing);
  }

  void TearDown() override {
    SettingWindow().Close();
    SyncDiskSetting().SetPortsForTesting(nullptr, nullptr);
    if (engine_object_) {
      engine_object_->Logout();
      engine_object_->Release();
    }
    // The process-wide seams must not keep this test's client and transfer manager, which go
    // with the fixture: a later engine of the program would call them.
    CKTSycnDisk::DestroyTransferMgr();
    SetEngineRemoteInterface(nullptr);
    for (DWORD id : kEvents) bus_->RemoveContextHandler(this, id, &SettingsDevServerTest::OnEvent);
    bus_->Release();
    ShutdownZRCore();
    PumpPendingMessages();
    CloseRecordDatabases();
    CurrentLogin::GetInstance()->SetAccount(L"");
    client_.Disconnect();
    SettingWindowTest::TearDown();
  }

  // The engine's login with the development server's credential as the ticket.
  void SignIn() {
    KTSSO::KT_VUTICKET ticket;
    ticket.account.account_number = kAccount;
    const std::vector<uint8_t> credential = HexBytes(credential_);
    ticket.SetTicketBytes(credential.data(), static_cast<uint32_t>(credential.size()));
    heard_.clear();
    ASSERT_EQ(0, engine_object_->Login(ticket));
    ASSERT_TRUE(WaitFor(EVT_ENGINE_LOGIN_RESULT)) << "the engine's login failed";
  }

  static void OnEvent(void* context, DWORD id, LPARAM param) {
    auto* self = static_cast<SettingsDevServerTest*>(context);
    if (id == EVT_TRAY_BALLOON) delete reinterpret_cast<TrayBalloonRecord*>(param);
    if (id == EVT_SPACE_INFO) delete reinterpret_cast<SpaceInfoRecord*>(param);
    self->heard_.push_back(id);
  }
  size_t Count(DWORD id) const { return std::count(heard_.begin(), heard_.end(), id); }
  bool WaitFor(DWORD id) {
    return PumpMessagesUntil([&] { return Count(id) > 0 || Count(EVT_ENGINE_LOGIN_FAILED) > 0; }, kWaitMs) &&
           Count(id) > 0;
  }
  // The tunnels the proxy opened to the development server.
  size_t Tunnels() {
    const std::string line = "CONNECT 127.0.0.1:" + std::to_string(server_.port()) + " HTTP/1.1";
    size_t count = 0;
    for (const std::string& request : proxy_.requests()) count += request == line ? 1 : 0;
    return count;
  }

  static constexpr DWORD kEvents[] = {EVT_ENGINE_LOGIN_FAILED, EVT_ENGINE_LOGIN_RESULT, EVT_BIND_STATE,
                                      EVT_TRAY_BALLOON, EVT_SPACE_INFO};
  devserver::DevServerProcess server_;
  std::string credential_;
  ScopedTestSettings settings_;
  lumo_test::RecordingConnectProxy proxy_;
  ScopedTempDir folder_;
  std::wstring sync_ = folder_.Child(L"Sync");
  IZRMsg* bus_ = nullptr;
  DiskNetWork::CRemotInterface client_;
  RecordingTransferMgr transfer_;
  CKTSycnDisk* engine_object_ = nullptr;
  std::vector<DWORD> heard_;
};

TEST_F(SettingsDevServerTest, TheChosenProxyAndLimitReachTheClientAndTheTransfersAtOnceAndAtTheNextSignIn) {
  EXPECT_EQ(0u, Tunnels()) << "no proxy chosen yet";
  SettingWindow().Show();
  Select(L"Tab_Network");
  ASSERT_TRUE(xu::test::Select(Find<xu::Combo>(L"ComboProxy"), 2));  // HTTP
  Find<xu::Edit>(L"EditAddr")->SetText(L"");
  ASSERT_TRUE(xu::test::TypeText(Find<xu::Edit>(L"EditAddr"), L"127.0.0.1"));
  Find<xu::Edit>(L"EditPort")->SetText(L"");
  ASSERT_TRUE(xu::test::TypeText(Find<xu::Edit>(L"EditPort"), std::to_wstring(proxy_.port())));
  ASSERT_TRUE(xu::test::Click(Find(L"RadioDownUser")));
  Find<xu::Edit>(L"EditDownSpeed")->SetText(L"");
  ASSERT_TRUE(xu::test::TypeText(Find<xu::Edit>(L"EditDownSpeed"), L"256"));
  PressOK();

  // At once: the transfer manager gets the proxy and the limit...
  auto transfer_has_them = [&] {
    const std::vector<RecordingTransferMgr::Proxy> proxies = transfer_.proxies();
    const std::vector<int> limits = transfer_.limits();
    return !proxies.empty() && proxies.back().host == L"127.0.0.1" && proxies.back().port == proxy_.port() &&
           !limits.empty() && limits.back() == 256;
  };
  ASSERT_TRUE(PumpMessagesUntil(transfer_has_them, kWaitMs));
  EXPECT_EQ(3u, transfer_.proxies().back().type) << "an HTTP proxy";
  // ...and the protocol client's next exchange (a folder made in the sync folder) goes through
  // the proxy to the server.
  ASSERT_TRUE(CreateDirectoryW((sync_ + L"\\经代理").c_str(), nullptr));
  ASSERT_TRUE(PumpMessagesUntil([&] { return Tunnels() > 0; }, kWaitMs)) << "the proxy saw no tunnel";
  std::string listing;
  ASSERT_TRUE(PumpMessagesUntil(
      [&] {
        Sleep(100);
        return server_.admin().List(kAccount, "/", false, &listing) && listing.find("经代理") != std::string::npos;
      },
      kWaitMs))
      << listing;

  // At the next sign-in the stored row decides again: the client is set to go direct in
  // between, and the login's exchange still goes through the proxy.
  engine_object_->Logout();
  ASSERT_TRUE(client_.SetProxy(3, L"", 0, L"", L""));
  const size_t before = Tunnels();
  ASSERT_NO_FATAL_FAILURE(SignIn());
  EXPECT_GT(Tunnels(), before);
}

// The server takes the logout and never answers it. The window answers every message another
// thread sends it within 2 s all along (a busy machine may delay an answer, a blocked thread
// never gives one), and the sign-out ends within 12 s of the click: the protocol client gives an
// unanswered logout up after about 4 s, and the engine's stop follows.
TEST_F(SettingsDevServerTest, SigningOutFromAServerThatNeverAnswersKeepsTheWindowAnswering) {
  ASSERT_TRUE(server_.admin().SetFault(DiskNetWork::CMD_LOGOUT_REQ, "silence"));
  SettingWindow().Show();
  Select(L"Tab_Account");
  HWND window = SettingWindow().window()->OwnHandle();
  WindowPinger pinger(window);
  windows_.answer = 0;  // the box's OK
  const DWORD start = GetTickCount();
  const bool clicked = xu::test::Click(Find(L"BtnLogout"));
  const DWORD took = GetTickCount() - start;
  pinger.Stop();
  ASSERT_TRUE(clicked);
  EXPECT_EQ(0, pinger.unanswered()) << "slowest answer " << pinger.slowest() << " ms";
  EXPECT_LE(20, pinger.answered()) << "the window was asked all along";
  EXPECT_EQ(kGuiSignedOut, SyncDiskSetting().login_state());
  EXPECT_EQ(kEngineIdle, engine_object_->login_state());
  EXPECT_GT(12000u, took);
  RecordProperty("sign_out_ms", static_cast<int>(took));
}

}  // namespace settings_dev_server_test
}  // namespace
