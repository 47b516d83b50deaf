#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "network/transport/Protocol.h"
#include "network/codec/ProtocolCodes.h"
#include "network/client/RemoteInterfaceClient.h"
#include "network/testing/RemoteInterfaceTestFixture.h"
#include "network/testing/ReplyPackets.h"
#include "network/transport/ConnectionMgr.h"

namespace DiskNetWork {
namespace {

using testing_support::RemoteClientTest;

// The engine's side: records every call, and counts calls that come after it was let go.
class RecordingHeartbeat : public CHeartbeatCallBack {
 public:
  void OnHeartbeat(CServiceNotify notify) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (released_) ++late_calls_;
    notifies_.push_back(notify);
    changed_.notify_all();
  }
  void OnHeartbeatError(int32_t net_result) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (released_) ++late_calls_;
    errors_.push_back(net_result);
    changed_.notify_all();
  }
  // Waits (bounded) until `done` holds over the recorded calls.
  bool WaitFor(const std::function<bool(const std::vector<CServiceNotify>&, const std::vector<int32_t>&)>& done,
               int timeout_ms = 10000) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                             [&] { return done(notifies_, errors_); });
  }
  void Release() {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
  }
  int late_calls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return late_calls_;
  }
  std::vector<CServiceNotify> notifies() const {
    std::lock_guard<std::mutex> guard(lock_);
    return notifies_;
  }
  std::vector<int32_t> errors() const {
    std::lock_guard<std::mutex> guard(lock_);
    return errors_;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<CServiceNotify> notifies_;
  std::vector<int32_t> errors_;
  bool released_ = false;
  int late_calls_ = 0;
};

// Counts the requests the client hands to the transport, by flags word.
struct SubmitCounter {
  std::mutex lock;
  std::map<uint32_t, int> by_flags;
  int Count(uint32_t flags) {
    std::lock_guard<std::mutex> guard(lock);
    return by_flags[flags];
  }
  CRemotInterface::SubmitInterceptor Watch() {
    return [this](const std::shared_ptr<CProtocol>& protocol, const std::shared_ptr<CNetWorkCallback>&) {
      std::lock_guard<std::mutex> guard(lock);
      ++by_flags[protocol->flags()];
      return false;
    };
  }
};

bool AtLeastNotifies(size_t n, const std::vector<CServiceNotify>& notifies, const std::vector<int32_t>&) {
  return notifies.size() >= n;
}

TEST_F(RemoteClientTest, WithoutAHeartbeatEndpointNothingStarts) {
  ASSERT_TRUE(settings_.SetString(settings::Scope::kProduct, L"HeartbeatServerHost", L""));
  client_.reset(new CRemotInterface());
  client_->SetConfig(&config_);
  SubmitCounter submits;
  client_->SetSubmitInterceptorForTesting(submits.Watch());
  ASSERT_TRUE(client_->Connect());
  RecordingHeartbeat engine;
  EXPECT_EQ(NET_ERROR, client_->StartHeartbeat(&engine, 30));
  EXPECT_FALSE(client_->heartbeat_running());
  EXPECT_TRUE(client_->StopHeartbeat());  // no thread: nothing is sent
  EXPECT_TRUE(client_->StopHeartbeat());
  EXPECT_EQ(0, submits.Count(CProtocol::kHeartbeatFlag));
  EXPECT_EQ(0, submits.Count(CProtocol::kFinalHeartbeatFlag));
}

TEST_F(RemoteClientTest, TheFirstHeartbeatGoesAtOnceAndCarriesTheAccountsFigures) {
  ASSERT_TRUE(ConnectAndLogin());
  ASSERT_TRUE(server()->admin().Mkdir(account_, "/a/b"));
  CVersionReq changes_req;
  CGetChangeListResp changes;
  ASSERT_EQ(0, client_->GetChangeList(&changes_req, &changes));
  RecordingHeartbeat engine;
  ASSERT_EQ(0, client_->StartHeartbeat(&engine, 30));
  ASSERT_TRUE(engine.WaitFor([](const std::vector<CServiceNotify>& n, const std::vector<int32_t>&) {
    return !n.empty();
  }));
  const CServiceNotify first = engine.notifies()[0];
  EXPECT_EQ(account_, first.uin);
  EXPECT_EQ(0, first.status);
  EXPECT_EQ(changes.version, first.version);
  EXPECT_EQ(30, first.heartbeat_slice_time);
  EXPECT_EQ(30u, client_->heartbeat_interval());
  EXPECT_TRUE(client_->StopHeartbeat());
  engine.Release();
  EXPECT_FALSE(client_->heartbeat_running());
  EXPECT_TRUE(engine.errors().empty());
}

// The heartbeat's request object lives for the whole run and takes every reply: once a reply
// has been read it is released, never kept until the next one.
TEST_F(RemoteClientTest, AHeartbeatReplyIsReleasedOnceRead) {
  ASSERT_TRUE(client_->Connect());
  std::mutex lock;
  std::condition_variable answered;
  bool done = false;
  size_t keys_after_reply = 99;
  const uint32_t account = account_;
  // The first heartbeat is answered here, synchronously, instead of by the transport.
  client_->SetSubmitInterceptorForTesting(
      [&](const std::shared_ptr<CProtocol>& protocol, const std::shared_ptr<CNetWorkCallback>& callback) {
        if (protocol->flags() != CProtocol::kHeartbeatFlag) return false;
        {
          std::lock_guard<std::mutex> guard(lock);
          if (done) return false;
        }
        CKeyValueBody body;
        body.SetU16(KEY_STATUS, 0);
        body.SetU32(KEY_UIN, account);
        body.SetU64(KEY_USED_SPACE, 5);
        body.SetU64(KEY_VERSION, 9);
        const std::string wire = lumo_test::ReplyPacketWithBody(protocol->sequence(), CMD_HEART_BEAT_REQ, 0, body);
        HttpReply reply;
        reply.status = 200;
        reply.content_length = static_cast<uint32_t>(wire.size());
        auto packet = PacketTraits<VUDiskBinPacket>::FromReplyBody(std::vector<uint8_t>(wire.begin(), wire.end()));
        EXPECT_TRUE(protocol->ParseResponse(reply, packet.get()));
        EXPECT_EQ(4u, protocol->reply_body().Count());
        callback->OnComplete(protocol);
        std::lock_guard<std::mutex> guard(lock);
        keys_after_reply = protocol->reply_body().Count();
        done = true;
        answered.notify_all();
        return true;
      });
  RecordingHeartbeat engine;
  ASSERT_EQ(0, client_->StartHeartbeat(&engine, 30));
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(answered.wait_for(guard, std::chrono::seconds(10), [&] { return done; }));
    EXPECT_EQ(0u, keys_after_reply);
  }
  ASSERT_EQ(1u, engine.notifies().size());
  EXPECT_EQ(9u, engine.notifies()[0].version);
  EXPECT_TRUE(client_->StopHeartbeat());
  engine.Release();
}

TEST_F(RemoteClientTest, TheServersIntervalReplacesTheCallersFromTheNextWait) {
  ASSERT_TRUE(ConnectAndLogin());
  ASSERT_TRUE(server()->admin().SetHeartbeatSlice(1));
  RecordingHeartbeat engine;
  ASSERT_EQ(0, client_->StartHeartbeat(&engine, 30));
  // With 30 s only the first would come; with the server's 1 s two more follow quickly.
  EXPECT_TRUE(engine.WaitFor(std::bind(AtLeastNotifies, 3, std::placeholders::_1, std::placeholders::_2), 15000));
  EXPECT_EQ(1u, client_->heartbeat_interval());
  client_->StopHeartbeat();
  engine.Release();
  EXPECT_EQ(0, engine.late_calls());
}

TEST_F(RemoteClientTest, APushOfTheServerReachesTheEngine) {
  ASSERT_TRUE(ConnectAndLogin());
  RecordingHeartbeat engine;
  ASSERT_EQ(0, client_->StartHeartbeat(&engine, 30));
  ASSERT_TRUE(engine.WaitFor(std::bind(AtLeastNotifies, 1, std::placeholders::_1, std::placeholders::_2)));
  const uint64_t before = engine.notifies()[0].version;
  ASSERT_TRUE(server()->admin().Mkdir(account_, "/pushed"));
  // No heartbeat is due for 30 s: a newer version can only come as a push (command 174).
  EXPECT_TRUE(engine.WaitFor([before](const std::vector<CServiceNotify>& n, const std::vector<int32_t>&) {
    return n.size() >= 2 && n.back().version > before;
  }));
  client_->StopHeartbeat();
  engine.Release();
}

TEST_F(RemoteClientTest, AServerCloseOnTheHeartbeatIsReportedAsError8) {
  ASSERT_TRUE(ConnectAndLogin());
  ASSERT_TRUE(server()->admin().SetFault(CMD_HEART_BEAT_REQ, "close"));
  RecordingHeartbeat engine;
  ASSERT_EQ(0, client_->StartHeartbeat(&engine, 30));
  EXPECT_TRUE(engine.WaitFor([](const std::vector<CServiceNotify>&, const std::vector<int32_t>& e) {
    return !e.empty();
  }));
  EXPECT_EQ(std::vector<int32_t>{NET_SERVER_CLOSE}, engine.errors());
  EXPECT_TRUE(engine.notifies().empty());
  client_->StopHeartbeat();
  engine.Release();
  bool counted = false;
  for (const CommandStatRecord& r : sink_->All())
    counted |= r.command == CMD_HEART_BEAT_REQ && r.net_result == NET_SERVER_CLOSE;
  EXPECT_TRUE(counted);
}

TEST_F(RemoteClientTest, AHeartbeatForAnotherAccountIsDroppedAndCounted) {
  ASSERT_TRUE(ConnectAndLogin());
  ASSERT_TRUE(server()->admin().SetFault(CMD_HEART_BEAT_REQ, "wrong-account"));
  RecordingHeartbeat engine;
  ASSERT_EQ(0, client_->StartHeartbeat(&engine, 30));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (client_->queued_stats() == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  client_->StopHeartbeat();
  engine.Release();
  EXPECT_TRUE(engine.notifies().empty());
  EXPECT_TRUE(engine.errors().empty());
  bool counted = false;
  for (const CommandStatRecord& r : sink_->All())
    counted |= r.command == CMD_HEART_BEAT_REQ && r.net_result == NET_PACKET_CHECK_ERROR;
  EXPECT_TRUE(counted);
}

TEST_F(RemoteClientTest, WhileTheHeartbeatRunsCommandStatisticsWaitForIt) {
  ASSERT_TRUE(client_->Connect());
  RecordingHeartbeat engine;
  ASSERT_EQ(0, client_->StartHeartbeat(&engine, 30));
  CLogInResult login;
  ASSERT_EQ(0, client_->Login(&login));
  EXPECT_EQ(0u, sink_->ReportCount());  // queued, not sent one by one
  client_->StopHeartbeat();
  engine.Release();
  bool login_counted = false;
  for (const CommandStatRecord& r : sink_->All()) login_counted |= r.command == CMD_LOGIN_REQ;
  EXPECT_TRUE(login_counted);
  // Without the heartbeat a record goes at once again.
  const size_t reports = sink_->ReportCount();
  ASSERT_EQ(0, client_->Login(&login));
  EXPECT_EQ(reports + 1, sink_->ReportCount());
}

TEST_F(RemoteClientTest, StartWhileRunningClosesTheOldHeartbeatFirst) {
  SubmitCounter submits;
  client_->SetSubmitInterceptorForTesting(submits.Watch());
  ASSERT_TRUE(ConnectAndLogin());
  RecordingHeartbeat engine;
  ASSERT_EQ(0, client_->StartHeartbeat(&engine, 30));
  ASSERT_EQ(0, client_->StartHeartbeat(&engine, 30));
  EXPECT_EQ(1, submits.Count(CProtocol::kFinalHeartbeatFlag));
  EXPECT_EQ(2, submits.Count(CProtocol::kHeartbeatFlag));
  client_->Disconnect();  // stops the heartbeat before the transport goes
  engine.Release();
  EXPECT_FALSE(client_->heartbeat_running());
  EXPECT_EQ(2, submits.Count(CProtocol::kFinalHeartbeatFlag));
  EXPECT_EQ(0, engine.late_calls());
}

// Start and stop many times, with finals that fail or never complete: nothing hangs, and the
// engine hears nothing after StopHeartbeat has returned.
TEST_F(RemoteClientTest, ManyStartStopCyclesNeverHang) {
  std::atomic<int> cycle{0};
  std::atomic<int> lost{0};
  client_->SetSubmitInterceptorForTesting(
      [&](const std::shared_ptr<CProtocol>& protocol, const std::shared_ptr<CNetWorkCallback>& callback) {
        if (protocol->flags() != CProtocol::kFinalHeartbeatFlag) return false;
        if (cycle == 50) {
          ++lost;
          return true;  // a completion that never comes
        }
        if (cycle % 10 == 3) {
          protocol->set_net_result(NET_CONN_INVALID_ERROR);
          callback->OnComplete(protocol);
          return true;
        }
        return false;
      });
  ASSERT_TRUE(ConnectAndLogin());
  for (int i = 0; i < 100; ++i) {
    cycle = i;
    RecordingHeartbeat engine;
    ASSERT_EQ(0, client_->StartHeartbeat(&engine, 30)) << i;
    if (i % 4 == 0) engine.WaitFor(std::bind(AtLeastNotifies, 1, std::placeholders::_1, std::placeholders::_2), 5000);
    ASSERT_TRUE(client_->StopHeartbeat()) << i;
    engine.Release();
    ASSERT_FALSE(client_->heartbeat_running()) << i;
    // Pushes and replies still on their way find the engine gone.
    ASSERT_EQ(0, engine.late_calls()) << i;
  }
  EXPECT_EQ(1, lost.load());
  CLogInResult login;
  EXPECT_EQ(0, client_->Login(&login));  // the client is not frozen
}

}  // namespace
}  // namespace DiskNetWork
