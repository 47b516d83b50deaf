#include "Util/NetworkState.h"

#include <gtest/gtest.h>

#include <iphlpapi.h>

#include <cstddef>
#include <vector>

namespace {

RouteTableAnswer g_answer = RouteTableAnswer::kDefaultRoute;
int g_reads = 0;
DWORD g_now = 0;

RouteTableAnswer FakeTable() {
  ++g_reads;
  return g_answer;
}
DWORD FakeClock() { return g_now; }

class NetworkStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reads = 0;
    g_now = 1000;
    g_answer = RouteTableAnswer::kDefaultRoute;
    SetNetworkProbeForTesting(&FakeTable, &FakeClock);
  }
  void TearDown() override { SetNetworkProbeForTesting(nullptr, nullptr); }
};

TEST_F(NetworkStateTest, AnswersFromTheRouteTable) {
  const struct {
    RouteTableAnswer answer;
    bool connected;
  } cases[] = {
      {RouteTableAnswer::kDefaultRoute, true},
      {RouteTableAnswer::kNoDefaultRoute, false},
      {RouteTableAnswer::kUnreadable, true},  // an unreadable table counts as connected
  };
  for (const auto& c : cases) {
    SetNetworkProbeForTesting(&FakeTable, &FakeClock);  // empties the cache
    g_answer = c.answer;
    EXPECT_EQ(c.connected, IsNetworkConnected());
  }
}

TEST_F(NetworkStateTest, ReusesTheAnswerFor500Milliseconds) {
  EXPECT_TRUE(IsNetworkConnected());
  g_answer = RouteTableAnswer::kNoDefaultRoute;
  g_now += 499;
  EXPECT_TRUE(IsNetworkConnected());
  EXPECT_EQ(1, g_reads);
  g_now += 1;
  EXPECT_FALSE(IsNetworkConnected());
  EXPECT_EQ(2, g_reads);
}

TEST_F(NetworkStateTest, TheCacheSurvivesTheTickCountWrap) {
  g_now = 0xFFFFFF00u;
  EXPECT_TRUE(IsNetworkConnected());
  g_answer = RouteTableAnswer::kNoDefaultRoute;
  g_now = 0x00000010u;  // 272 ms later, after the wrap
  EXPECT_TRUE(IsNetworkConnected());
  EXPECT_EQ(1, g_reads);
  g_now = 0x00000200u;  // 768 ms after the first read
  EXPECT_FALSE(IsNetworkConnected());
}

TEST(ScanRouteTableTest, FindsTheDefaultRouteWithinTheBuffer) {
  std::vector<uint8_t> buffer(offsetof(MIB_IPFORWARDTABLE, table) + 3 * sizeof(MIB_IPFORWARDROW), 0);
  auto* table = reinterpret_cast<MIB_IPFORWARDTABLE*>(buffer.data());
  for (int i = 0; i < 3; ++i) {
    table->table[i].dwForwardDest = 0x0A000000u + DWORD(i);
    table->table[i].dwForwardMask = 0xFFFFFF00u;
  }
  table->dwNumEntries = 3;
  EXPECT_EQ(RouteTableAnswer::kNoDefaultRoute, ScanRouteTable(buffer.data(), buffer.size()));
  table->table[2].dwForwardDest = 0;
  table->table[2].dwForwardMask = 0;
  EXPECT_EQ(RouteTableAnswer::kDefaultRoute, ScanRouteTable(buffer.data(), buffer.size()));
  table->dwNumEntries = 2;  // the default route is past the count
  EXPECT_EQ(RouteTableAnswer::kNoDefaultRoute, ScanRouteTable(buffer.data(), buffer.size()));
  table->dwNumEntries = 1000000;  // a count beyond the buffer reads only what is there
  EXPECT_EQ(RouteTableAnswer::kDefaultRoute, ScanRouteTable(buffer.data(), buffer.size()));
  EXPECT_EQ(RouteTableAnswer::kNoDefaultRoute,
            ScanRouteTable(buffer.data(), buffer.size() - sizeof(MIB_IPFORWARDROW)));
  EXPECT_EQ(RouteTableAnswer::kUnreadable, ScanRouteTable(buffer.data(), 2));
}

// The system's table read here on its own terms: the size asked first, then the table with room
// for routes added in between.
RouteTableAnswer ReadTheTableDirectly() {
  ULONG size = 0;
  if (GetIpForwardTable(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER) return RouteTableAnswer::kUnreadable;
  std::vector<uint8_t> buffer(size + 16 * sizeof(MIB_IPFORWARDROW));
  size = ULONG(buffer.size());
  if (GetIpForwardTable(reinterpret_cast<MIB_IPFORWARDTABLE*>(buffer.data()), &size, FALSE) != NO_ERROR) {
    return RouteTableAnswer::kUnreadable;
  }
  return ScanRouteTable(buffer.data(), buffer.size());
}

TEST(NetworkStateSystemTest, TheSystemTableGivesTheAnswerOfADirectRead) {
  const RouteTableAnswer direct = ReadTheTableDirectly();
  EXPECT_EQ(direct, QuerySystemRouteTable());
  SetNetworkProbeForTesting(nullptr, nullptr);
  EXPECT_EQ(direct != RouteTableAnswer::kNoDefaultRoute, IsNetworkConnected());
}

}  // namespace
