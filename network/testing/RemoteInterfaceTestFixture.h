// Shared by the protocol client's tests: one development server for the test program, a fresh
// account per test, short transport time-outs through the settings, and a client pointed at the
// server. The report sink records what the client hands to the report service.
#ifndef NETWORK_REMOTEINTERFACETESTFIXTURE_H_
#define NETWORK_REMOTEINTERFACETESTFIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Util/testing/ScopedTestSettings.h"
#include "network/client/RemoteInterfaceClient.h"
#include "network/client/ReportSink.h"
#include "tools/devserver/testing/DevServerProcess.h"

namespace DiskNetWork {
namespace testing_support {

// Keeps each batch as its own entry. All flattens the batches in arrival order, and ReportCount
// counts batches, not records.
class RecordingReportSink : public ICommandReportSink {
 public:
  void SendCommandStats(const std::vector<CommandStatRecord>& records) override {
    std::lock_guard<std::mutex> guard(lock_);
    reports_.push_back(records);
  }
  std::vector<CommandStatRecord> All() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<CommandStatRecord> all;
    for (const auto& report : reports_) all.insert(all.end(), report.begin(), report.end());
    return all;
  }
  size_t ReportCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return reports_.size();
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::vector<CommandStatRecord>> reports_;
};

// The config is zeroed and filled with the account and login bytes 0xA0+i before the hex is
// checked, so a false return still leaves those fields set. For example, "0aff" gives key_bytes
// {0x0A, 0xFF} and key_length 2. An odd length or more than kMaxKeyBytes bytes returns false.
inline bool HexToConfig(uint32_t account, const std::string& hex, RemoteConfigBlock* config) {
  memset(config, 0, sizeof *config);
  config->account = account;
  for (size_t i = 0; i < sizeof config->login_bytes; ++i) config->login_bytes[i] = static_cast<uint8_t>(0xA0 + i);
  if (hex.size() % 2 != 0 || hex.size() / 2 > RemoteConfigBlock::kMaxKeyBytes) return false;
  for (size_t i = 0; i < hex.size() / 2; ++i)
    config->key_bytes[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  config->key_length = static_cast<uint32_t>(hex.size() / 2);
  return true;
}

class RemoteClientTest : public ::testing::Test {
 protected:
  // One server for the whole suite, stopped (and its data folder removed) after the last test.
  static std::unique_ptr<devserver::DevServerProcess>& server_slot() {
    static std::unique_ptr<devserver::DevServerProcess> slot;
    return slot;
  }
  static devserver::DevServerProcess* server() { return server_slot().get(); }
  // A failed start is only recorded here. Each test's SetUp then fails on the running check.
  static void SetUpTestSuite() {
    server_slot().reset(new devserver::DevServerProcess());
    devserver::DevServerProcess::Options options;
    options.heartbeat_slice = 30;
    if (!server_slot()->Start(options)) ADD_FAILURE() << "development server: " << server_slot()->last_error();
  }
  static void TearDownTestSuite() { server_slot().reset(); }

  void SetUp() override {
    // The null check comes first, so a server that was never created fails the assertion instead
    // of being dereferenced.
    ASSERT_TRUE(server() && server()->running());
    // Faults injected by an earlier test on the shared server are cleared before every test, and
    // again in TearDown.
    ASSERT_TRUE(server()->admin().ClearFaults());
    ASSERT_TRUE(server()->admin().SetHeartbeatSlice(30));
    ASSERT_TRUE(settings_.SetDword(settings::Scope::kProduct, L"NetTimeoutMs", 1000));
    ASSERT_TRUE(settings_.SetString(settings::Scope::kProduct, L"MainServerHost", server()->host_port_w()));
    ASSERT_TRUE(settings_.SetString(settings::Scope::kProduct, L"HeartbeatServerHost", L"127.0.0.1"));
    ASSERT_TRUE(settings_.SetDword(settings::Scope::kProduct, L"HeartbeatServerPort", server()->port()));
    // The counter persists across tests, so accounts run 20001, 20002 and so on, and each test
    // gets one the shared server has not seen. An empty credential means AddAccount failed.
    static uint32_t next_account = 20001;
    account_ = next_account++;
    credential_ = server()->AddAccount(account_, "secret");
    ASSERT_FALSE(credential_.empty());
    ASSERT_TRUE(HexToConfig(account_, credential_, &config_));
    client_.reset(new CRemotInterface());
    client_->SetConfig(&config_);
    client_->SetReportSink(sink_);
  }

  // The client goes first so that it is no longer connected when the faults are cleared. The
  // faults are cleared only if the server is still up.
  void TearDown() override {
    client_.reset();
    if (server() && server()->running()) server()->admin().ClearFaults();
  }

  // Succeeds only when Connect succeeds, Login returns 0 and the reply status is 0.
  bool ConnectAndLogin() {
    if (!client_->Connect()) return false;
    CLogInResult login;
    return client_->Login(&login) == 0 && login.status == 0;
  }

  ScopedTestSettings settings_;
  uint32_t account_ = 0;
  std::string credential_;
  RemoteConfigBlock config_;
  std::shared_ptr<RecordingReportSink> sink_ = std::make_shared<RecordingReportSink>();
  std::unique_ptr<CRemotInterface> client_;
};

}  // namespace testing_support
}  // namespace DiskNetWork

#endif  // NETWORK_REMOTEINTERFACETESTFIXTURE_H_
