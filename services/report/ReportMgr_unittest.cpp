/*
 * Checks the report manager and its senders against a fake report library that records every call
 * it receives. The tests cover where the product version, supply id and switch bitmap come from,
 * the exact bytes of each packet part, when a report is skipped, and that concurrent sends stay
 * whole. Each test builds a manager that ReportTestEnvironment points at its own registry,
 * configuration file and machine probe. Start binds the fake library's exports, and the Send
 * functions of ReportSend.h then drive that library through the manager's send lock.
 */
#include "services/report/ReportMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Util/SuiteRegistry.h"
#include "services/report/CommandReportSink.h"
#include "services/report/ReportSend.h"
#include "services/report/testing/FakeReportLibrary.h"
#include "services/report/testing/ReportTestEnvironment.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Turns text into its bytes without a terminating zero; the expected packets add the zero
// themselves after the length word.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
// Joins two byte runs so that an expected packet can be spelled out field by field.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every test has its own configuration file, machine registry, settings and machine; the
// manager is a fresh one (not the process's instance).
class ReportTest : public ::testing::Test {
 protected:
  // Runs after every member is built, pointing the fresh manager at the test registry,
  // configuration file and probe.
  ReportTest() { environment_.Configure(&manager_); }

  // Binds the fake library directly, so no DLL is loaded; the Shutdown test calls it twice and
  // sees a single library Init.
  void Start() { manager_.InitWithExports(library_.exports()); }

  ReportTestEnvironment environment_;
  // Binds while the members are being built, so environment_ has to stay declared above it.
  FakeMachineProbe& probe_ = environment_.probe();
  ScopedTempDir& dir_ = environment_.dir();
  FakeReportLibrary library_;
  CReportMgr manager_;
};

TEST_F(ReportTest, ProductVersionAndSupplyIdComeFromTheSuitesKey) {
  struct Row {
    const char* what;
    std::wstring version;
    DWORD type;
    uint64_t expected;
  };
  // The built-in version 0x00050000058800CC is what ParseReportVersion makes of "5.0.1416.204": 5
  // and 0 fill the high word, 1416 (0x588) and 204 (0xCC) the low one. An unreadable value falls
  // back to that built-in version; only a text that is not four numbers gives 0.
  const Row rows[] = {
      {"missing: the built-in version", L"", REG_NONE, 0x00050000058800CCull},
      {"a version", L"3.6.12.1", REG_SZ, 0x00030006000C0001ull},
      {"an expandable string", L"1.2.3.4", REG_EXPAND_SZ, 0x0001000200030004ull},
      {"not four numbers", L"3.6", REG_SZ, 0},
      {"longer than 520 bytes: unreadable, the built-in version", L"1.2.3.4" + std::wstring(300, L' '), REG_SZ,
       0x00050000058800CCull},
  };
  for (const Row& row : rows) {
    environment_.ClearMachineRegistry();
    if (row.type != REG_NONE) environment_.SetMachineString(kSuiteRegistryKey, L"Version", row.version, row.type);
    // A fresh manager for each row, so that each Init reads this row's registry state.
    CReportMgr manager;
    // Empty exports: the library never starts, yet Init still reads the registry and the
    // configuration, which is all this test needs.
    manager.InitWithExports(ReportLibraryExports());
    EXPECT_EQ(row.expected, manager.product_version()) << row.what;
    EXPECT_EQ(0u, manager.supply_id()) << row.what;
  }
  // The supply id is read as a DWORD; without one, as in every row above, it stays 0.
  const DWORD supply = 1234;
  environment_.SetMachineValue(kSuiteRegistryKey, L"SupplyID", REG_DWORD, &supply, sizeof supply);
  CReportMgr manager;
  manager.InitWithExports(ReportLibraryExports());
  EXPECT_EQ(1234u, manager.supply_id());
}

TEST_F(ReportTest, SwitchesFromTheSharedConfigurationFile) {
  struct Probe {
    uint32_t id;
    bool on;
  };
  struct Case {
    const char* what;
    bool stored;
    uint32_t count;
    Bytes bitmap;
    size_t bytes;  // the manager's bitmap size
    std::vector<Probe> probes;
  };
  // Bit n of the bitmap is switch 5000 + n. Twelve switches need two bytes, and the stored byte
  // 0x01 turns on only 5000; the second byte keeps its default, so 5008 to 5015 stay on while 5016
  // lies outside the map. A count of 0xFFFFFFFF is cut to kMaxSwitchBytes, and the two stored zero
  // bytes switch off 5000 to 5015. 4464 would wrap to bit 65000, inside that large map, but ids
  // below 5000 are off before any bit is read.
  const Case cases[] = {
      {"nothing stored: 5000 to 5159 on", false, 0, {}, 20,
       {{5000, true}, {5159, true}, {5160, false}, {4999, false}, {5231, false}, {5233, false}}},
      {"twelve switches in a one-byte stream: the second byte stays on", true, 12, {0x01}, 2,
       {{5000, true}, {5001, false}, {5007, false}, {5008, true}, {5015, true}, {5016, false}, {4999, false}}},
      {"a stored count of 0: the default", true, 0, {0x00}, 20, {{5000, true}, {5159, true}}},
      {"a stream longer than the count allows: the default", true, 8, {0x00, 0x00}, 20, {{5000, true}}},
      {"5232 switched off", true, 240, Bytes(30, 0xFF), 30, {{5231, true}, {5232, false}, {5233, true}}},
      {"a huge count is capped", true, 0xFFFFFFFF, {0x00, 0x00}, CReportMgr::kMaxSwitchBytes,
       {{5000, false}, {5015, false}, {5016, true}, {4999, false}, {4464, false}}},
  };
  for (const Case& c : cases) {
    Bytes bitmap = c.bitmap;
    // 5232 is bit 232, which is bit 0 of byte 29, the last of the 30 bytes that a count of 240
    // allows.
    if (std::string(c.what) == "5232 switched off") bitmap[(5232 - 5000) / 8] &= ~(1 << ((5232 - 5000) % 8));
    environment_.ClearSwitches();
    // Unstored cases leave the file without switches, which gives the 20-byte default.
    if (c.stored) environment_.StoreSwitches(c.count, bitmap);
    CReportMgr manager;
    manager.InitWithExports(ReportLibraryExports());
    EXPECT_EQ(c.bytes, manager.switches().size()) << c.what;
    for (const Probe& probe : c.probes) EXPECT_EQ(probe.on, manager.IsSwitchOn(probe.id) != FALSE) << c.what << " " << probe.id;
  }
}

// The whole login report as the library receives it.
TEST_F(ReportTest, LoginReportPacketByteForByte) {
  // The same text as the built-in version, so the product version is 0x00050000058800CC either
  // way.
  environment_.SetMachineString(kSuiteRegistryKey, L"Version", L"5.0.1416.204");
  const DWORD supply = 7;
  environment_.SetMachineValue(kSuiteRegistryKey, L"SupplyID", REG_DWORD, &supply, sizeof supply);
  // The browser version is read from this key and packed like the product version: 8.0.7601.17514
  // gives the words 0x0008, 0x0000, 0x1DB1 and 0x446A.
  environment_.SetMachineString(L"SOFTWARE\\Microsoft\\Internet Explorer", L"Version", L"8.0.7601.17514");
  Start();
  LoginStatRecord login;
  login.account = 10001;
  login.result1 = 1;
  login.result2 = 2;
  login.duration_ms = 1500;
  login.pending = 1;
  EXPECT_EQ(1, SendLoginStat(manager_, login));

  EXPECT_EQ("report.halvix.morvane.com", library_.last_host);
  EXPECT_EQ(443u, library_.last_port);
  // Client 1 is this test's only client; its four calls make one packet.
  const auto calls = library_.CallsOf(1);
  ASSERT_EQ(4u, calls.size());
  EXPECT_EQ("SetHeader", calls[0].what);
  EXPECT_EQ((Bytes{0x5C, 0xD8, 0x00, 0x00, 0x01, 0x00, 0x6F, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), calls[0].bytes);
  EXPECT_EQ("AddCommonPart", calls[1].what);
  // Each string is a u16 of its length plus one, here 0x21 = 33 for 32 characters, then the text
  // and a zero. The fields follow WriteStatRecord's order for the machine record.
  const Bytes common = Bytes{0x00, 0x21} + Text("000102030405060708090a0b0c0d0e0f") + Bytes{0x00} +
                       Bytes{0x00, 0x05, 0x00, 0x00, 0x05, 0x88, 0x00, 0xCC} +  // product version
                       Bytes{0x00, 0x00, 0x00, 0x07} +                          // supply id
                       Bytes{0, 0, 0, 0, 0, 0, 0, 0} +                          // account
                       Bytes{0x00, 0x06, 0x00, 0x01, 0x1D, 0xB1, 0x00, 0x01} +  // Windows 6.1.7601 SP1
                       Bytes{0x00, 0x09, 0x08, 0x04} +                          // x64, language 0x0804
                       Bytes{0x00, 0x08, 0x00, 0x00, 0x1D, 0xB1, 0x44, 0x6A} +  // browser 8.0.7601.17514
                       Bytes(16, 0) +                                           // two zero words
                       Bytes{0x00, 0x21} + Text("08801c5eeecfb31ea8ef395a46577bfc") + Bytes{0x00};  // MAC id
  EXPECT_EQ(common, calls[1].bytes);
  EXPECT_EQ("AddDataPart", calls[2].what);
  // The login record: account 10001 (0x2711) widened to eight bytes, the two result bytes, 1500 ms
  // as 0x000005DC, then pending.
  EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0x27, 0x11, 0x01, 0x02, 0x00, 0x00, 0x05, 0xDC, 0x01}), calls[2].bytes);
  EXPECT_EQ("Commit", calls[3].what);
  // The send released the one client it made once Commit was done.
  EXPECT_EQ(1, library_.clients_released);
}

TEST_F(ReportTest, SyncAndCommandReportsCarryTheirIdsAndRecords) {
  Start();
  SyncStatRecord sync;
  // A distinct value in each field shows that every field lands at its own width and place.
  sync.size = 0x0102030405060708ull;
  sync.event_type = 1;
  sync.task_kind = 3;
  sync.result = 1;
  sync.flag1 = 0xAA;
  sync.flag2 = 0xBB;
  sync.duration_ms = 0x11223344;
  sync.counter15 = 0x55667788;
  // The fake's Commit answer becomes the send's result.
  library_.commit_result = 7;
  EXPECT_EQ(7, SendStatReport(manager_, sync));
  auto calls = library_.CallsOf(1);
  ASSERT_EQ(4u, calls.size());
  EXPECT_EQ(0x70, calls[0].bytes[6]);
  EXPECT_EQ(0x14, calls[0].bytes[7]);
  // Unset counters 6 to 8 and 10 to 12 appear as three zero u32 words after each flag byte, and
  // counter 14 appears as four zero bytes.
  const Bytes data = Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 1, 0xAA} + Bytes(12, 0) +
                     Bytes{0xBB} + Bytes(12, 0) + Bytes{0x11, 0x22, 0x33, 0x44} + Bytes(4, 0) +
                     Bytes{0x55, 0x66, 0x77, 0x88};
  EXPECT_EQ(data, calls[2].bytes);

  // The list is checked before the manager is touched, so no client is made.
  EXPECT_EQ(0, SendCommandStatReport(manager_, {}));
  EXPECT_EQ(1, library_.clients_created);  // an empty list sends nothing
  // Through the sink the record arrives as report 5233's data part, on the test's second client: a
  // count of 1, then the record's six u32 words.
  MakeCommandReportSink(manager_)->SendCommandStats({{0, 0, 128, 0, 0, 40}});
  calls = library_.CallsOf(2);
  ASSERT_EQ(4u, calls.size());
  EXPECT_EQ(0x71, calls[0].bytes[6]);
  EXPECT_EQ((Bytes{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40}),
            calls[2].bytes);
}

TEST_F(ReportTest, ASwitchedOffReportCreatesNoClient) {
  // Switches 5000 to 5239 are all on except 5232.
  Bytes bitmap(30, 0xFF);
  bitmap[(5232 - 5000) / 8] &= ~(1 << ((5232 - 5000) % 8));
  environment_.StoreSwitches(240, bitmap);
  Start();
  // The switch is tested under the lock before any connection is made, so the fake sees no client
  // at all.
  EXPECT_EQ(0, SendStatReport(manager_, SyncStatRecord()));
  EXPECT_EQ(0, library_.clients_created);
  EXPECT_EQ(1, SendLoginStat(manager_, LoginStatRecord()));  // 5231 is still on
}

TEST_F(ReportTest, WithoutAClientTheSendTakesAndLeavesTheLockAndAnswersZero) {
  Start();
  // With no client, the send makes no library call and answers 0.
  library_.create_clients = false;
  EXPECT_EQ(0, SendLoginStat(manager_, LoginStatRecord()));
  EXPECT_TRUE(library_.calls.empty());
  // The lock was left: another thread can send.
  library_.create_clients = true;
  uint8_t result = 0;
  // A critical section can be re-entered by the thread that owns it, so only a second thread shows
  // that the lock was really left; otherwise this send would block and the join would hang.
  std::thread other([&] { result = SendLoginStat(manager_, LoginStatRecord()); });
  other.join();
  EXPECT_EQ(1, result);
}

TEST_F(ReportTest, MachineFactsAreGatheredOnceAndAFailingGuidIsZeros) {
  library_.guid_available = false;
  Start();
  SendLoginStat(manager_, LoginStatRecord());
  SendLoginStat(manager_, LoginStatRecord());
  // Two sends but one GUID request: the common record is built at the first EnsureReady and then
  // reused, and a failed GUID becomes 32 zero characters.
  EXPECT_EQ(1, library_.guid_calls);
  ASSERT_NE(nullptr, manager_.machine_record());
  EXPECT_EQ(std::string(32, '0'), manager_.machine_record()->guid_text);
}

TEST_F(ReportTest, AMachineWithoutAdaptersSendsAnEmptyMachineId) {
  // With no adapters and unreadable transports, the probe yields no MAC, so the id text is empty.
  probe_.adapters.clear();
  probe_.transports_readable = false;
  probe_.all_users_folder = dir_.Child(L"AllUsers");
  probe_.user_folder = dir_.Child(L"User");
  Start();
  EXPECT_EQ(1, SendLoginStat(manager_, LoginStatRecord()));
  const Bytes common = library_.CallsOf(1).at(1).bytes;  // a copy: CallsOf answers a temporary
  // An empty string is written as length 1 and a lone zero, so 0x00 0x01 0x00 ends the common
  // part.
  EXPECT_EQ((Bytes{0x00, 0x01, 0x00}), Bytes(common.end() - 3, common.end()));
  // Forming the sequence id made the kept one.
  EXPECT_TRUE(ScopedTempDir::Exists(dir_.Child(L"AllUsers\\Morvane\\Desktop\\Global.db")));
}

TEST_F(ReportTest, NoLibraryNoReports) {
  struct Case {
    const char* what;
    std::wstring path;
  };
  // Each path leaves the library unloaded: a missing file fails to load, a relative path is
  // refused before loading, and a system library lacks the five exports.
  const Case cases[] = {
      {"missing file", dir_.Child(L"vesk.dll")},
      {"relative path", L"vesk.dll"},
      {"a library without the exports", L"C:\\windows\\system32\\version.dll"},
  };
  for (const Case& c : cases) {
    CReportMgr manager;
    environment_.Configure(&manager);
    EXPECT_TRUE(manager.Init(c.path)) << c.what;
    EXPECT_FALSE(manager.started()) << c.what;
    // Without a started library a send answers 0, and no common record is ever built.
    EXPECT_EQ(0, SendLoginStat(manager, LoginStatRecord())) << c.what;
    EXPECT_EQ(nullptr, manager.machine_record()) << c.what;
    EXPECT_EQ(30u, manager.switches().size()) << c.what;  // the switches are read all the same
    EXPECT_TRUE(manager.Shutdown()) << c.what;
  }
  // No case reached the fake library, which these managers never bound.
  EXPECT_TRUE(library_.init_calls.empty());
}

TEST_F(ReportTest, ShutdownUninitialisesOnceAndStopsReports) {
  Start();
  Start();  // a second Init does nothing
  EXPECT_EQ(std::vector<uint32_t>{1}, library_.init_calls);
  EXPECT_EQ(1, SendLoginStat(manager_, LoginStatRecord()));
  EXPECT_TRUE(manager_.Shutdown());
  // The second Shutdown finds nothing loaded, so UnInit runs only once.
  EXPECT_TRUE(manager_.Shutdown());
  EXPECT_EQ(std::vector<uint32_t>{1000}, library_.uninit_calls);
  EXPECT_EQ(nullptr, manager_.machine_record());
  // After Shutdown, started() is false, so the send stops under the lock before creating a client;
  // the one client counted is the earlier login's.
  EXPECT_EQ(0, SendLoginStat(manager_, LoginStatRecord()));
  EXPECT_EQ(1, library_.clients_created);
}

TEST_F(ReportTest, ConcurrentReportsNeverInterleave) {
  Start();
  // 8 threads of 25 reports, alternating login and sync, make 200 packets of 4 calls each.
  const int kThreads = 8, kReports = 25;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kReports; ++i) {
        if ((t + i) % 2) {
          SendLoginStat(manager_, LoginStatRecord());
        } else {
          SendStatReport(manager_, SyncStatRecord());
        }
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  ASSERT_EQ(static_cast<size_t>(kThreads * kReports * 4), library_.calls.size());
  const char* const order[] = {"SetHeader", "AddCommonPart", "AddDataPart", "Commit"};
  // Each packet is built whole under the send lock, so the calls arrive in groups of four in
  // packet order. i - i % 4 indexes the group's SetHeader, and every call of the group must share
  // that call's client.
  for (size_t i = 0; i < library_.calls.size(); ++i) {
    EXPECT_EQ(order[i % 4], library_.calls[i].what) << i;
    EXPECT_EQ(library_.calls[i - i % 4].client, library_.calls[i].client) << i;
  }
  // Every packet's client was released.
  EXPECT_EQ(kThreads * kReports, library_.clients_released);
}

}  // namespace
