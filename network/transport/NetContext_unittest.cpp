/*
 * Tests for CNetContext. They check how the time-out and re-send settings are read and bounded,
 * that the exchange deadline is computed in 64 bits, and how the waiter table behaves. A callback
 * that records each net result it is given shows which waiter was told and how often.
 */
#include "network/transport/NetContext.h"

#include <gtest/gtest.h>

#include <vector>

#include "Util/testing/ScopedTestSettings.h"
#include "network/transport/Protocol.h"
#include "network/codec/ProtocolCodes.h"

namespace DiskNetWork {
namespace {

TEST(NetContextSettingsTest, TimeoutAndResendCountComeFromTheSettings) {
  struct Case {
    bool set;
    DWORD timeout;
    DWORD resend;
    uint32_t expected_timeout;
    uint32_t expected_resend;
  } cases[] = {
      {false, 0, 0, 30000, 0},
      {true, 1500, 3, 1500, 3},
      {true, 0, 0, 30000, 0},            // a zero time-out would end every exchange at once
      {true, 0xFFFFFFFF, 1000, 30000, 100},  // beyond a day, and a bounded re-send count
  };
  // Each case gets its own ScopedTestSettings. When set is false nothing is written, so the
  // expected values are the fallbacks of the default constructor.
  for (const Case& c : cases) {
    ScopedTestSettings settings;
    if (c.set) {
      ASSERT_TRUE(settings.SetDword(settings::Scope::kProduct, L"NetTimeoutMs", c.timeout));
      ASSERT_TRUE(settings.SetDword(settings::Scope::kProduct, L"NetResendCount", c.resend));
    }
    // The default constructor reads the settings while this scope is live.
    CNetContext context;
    EXPECT_EQ(c.expected_timeout, context.timeout_ms()) << c.timeout;
    EXPECT_EQ(c.expected_resend, context.resend_limit()) << c.resend;
  }
}

// The longest exchange the settings allow lasts a day per wait over 101 waits: beyond 32 bits.
TEST(NetContextSettingsTest, TheExchangeDeadlineDoesNotWrap) {
  // The expected values follow timeout * (resend + 1) + 5000: 30000 * 1 + 5000 = 35000, and 1000 *
  // 4 + 5000 = 9000.
  struct Case {
    uint32_t timeout;
    uint32_t resend;
    uint64_t deadline;
  } cases[] = {
      {30000, 0, 35000},
      {1000, 3, 9000},
      {CNetContext::kMaxTimeoutMs, CNetContext::kMaxResendLimit, 86400000ull * 101 + 5000},
  };
  for (const Case& c : cases) {
    CNetContext context(c.timeout, c.resend);
    EXPECT_EQ(c.deadline, context.ExchangeDeadlineMs()) << c.timeout << " x " << c.resend;
  }
}

// Records net_result on each call, in order. The vector has no guard, which is enough here because
// every completion runs on the test thread.
class CountingCallback : public CNetWorkCallback {
 public:
  void OnComplete(std::shared_ptr<CProtocol> protocol) override { results.push_back(protocol->net_result()); }
  std::vector<int32_t> results;
};

TEST(NetContextWaiterTest, CompletionsReachTheirWaiterOnce) {
  CNetContext context(1000, 0);
  // Command 164 is an ordinary request. For 173, it is the heartbeat flag set below, not the
  // command number, that decides whether Complete keeps the entry.
  auto command = std::make_shared<CProtocol>(164);
  command->set_sequence(context.NextSequence());
  auto heartbeat = std::make_shared<CProtocol>(173);
  heartbeat->set_flags(CProtocol::kHeartbeatFlag);
  heartbeat->set_sequence(context.NextSequence());
  EXPECT_NE(command->sequence(), heartbeat->sequence());
  auto command_waiter = std::make_shared<CountingCallback>();
  auto heartbeat_waiter = std::make_shared<CountingCallback>();
  context.Register(command, command_waiter);
  context.Register(heartbeat, heartbeat_waiter);

  command->set_net_result(NET_OK);
  EXPECT_TRUE(context.Complete(command));
  // The first Complete erased the entry, so the second finds no waiter and calls nothing.
  EXPECT_FALSE(context.Complete(command));  // an ordinary request completes once

  // A heartbeat stays registered while its results are below NET_ERROR...
  heartbeat->set_net_result(NET_HTTP_BIZHEADER_ERROR);
  // Both heartbeat completions return true, and the same entry answers each time.
  EXPECT_TRUE(context.Complete(heartbeat));
  heartbeat->set_net_result(NET_OK);
  EXPECT_TRUE(context.Complete(heartbeat));
  // ...and a re-send under a new sequence leaves the old entry.
  const uint32_t old_sequence = heartbeat->sequence();
  heartbeat->set_sequence(context.NextSequence());
  // Register drops the entry under the old sequence because the object is the same, which leaves a
  // count of 1.
  context.Register(heartbeat, heartbeat_waiter);
  EXPECT_EQ(1u, context.WaiterCount());
  heartbeat->set_net_result(NET_SERVER_CLOSE);
  // This result is outside the range that keeps a heartbeat, so the entry is removed and the next
  // Complete returns false.
  EXPECT_TRUE(context.Complete(heartbeat));
  EXPECT_FALSE(context.Complete(heartbeat));
  EXPECT_NE(old_sequence, heartbeat->sequence());

  EXPECT_EQ(std::vector<int32_t>{NET_OK}, command_waiter->results);
  // The heartbeat waiter was told three times, in call order, while the command waiter was told
  // once.
  EXPECT_EQ((std::vector<int32_t>{NET_HTTP_BIZHEADER_ERROR, NET_OK, NET_SERVER_CLOSE}), heartbeat_waiter->results);
  EXPECT_EQ(0u, context.WaiterCount());
}

TEST(NetContextWaiterTest, CompleteAllAndUnregister) {
  CNetContext context(1000, 0);
  auto first = std::make_shared<CProtocol>(164);
  auto second = std::make_shared<CProtocol>(166);
  first->set_sequence(context.NextSequence());
  second->set_sequence(context.NextSequence());
  auto first_waiter = std::make_shared<CountingCallback>();
  auto second_waiter = std::make_shared<CountingCallback>();
  context.Register(first, first_waiter);
  context.Register(second, second_waiter);
  // After Unregister, CompleteAll reaches only the second waiter, and it empties the table.
  context.Unregister(first->sequence());
  context.CompleteAll(NET_USER_CLOSED);
  EXPECT_TRUE(first_waiter->results.empty());
  EXPECT_EQ(std::vector<int32_t>{NET_USER_CLOSED}, second_waiter->results);
  EXPECT_EQ(0u, context.WaiterCount());
}

}  // namespace
}  // namespace DiskNetWork
