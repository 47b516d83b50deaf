// The whole report road through the real library: the manager loads vesk.dll from the test
// program's folder, as the program loads it from its own, and the stand-in records what it was
// handed.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "services/report/ReportSend.h"
#include "services/report/testing/ReportTestEnvironment.h"
#include "services/report/vesk/VeskRecordFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sets an environment variable of this process for one scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
    SetEnvironmentVariableW(name, value.c_str());
  }
  // The variable is removed, not restored, and name_ keeps the caller's pointer, so names must
  // outlive the object, as the literals used here do.
  ~ScopedEnvironment() { SetEnvironmentVariableW(name_, nullptr); }

 private:
  const wchar_t* name_;
};

class VeskTest : public ::testing::Test {
 protected:
  VeskTest() { environment_.Configure(&manager_); }
  ~VeskTest() override { manager_.Shutdown(); }

  std::vector<VeskPacket> Recorded() {
    std::vector<VeskPacket> packets;
    // EXPECT, not ASSERT: gtest's ASSERT macros only work in functions that return void.
    EXPECT_TRUE(ReadVeskRecordFile(record_file_, &packets));
    return packets;
  }

  ReportTestEnvironment environment_;
  // Members are made in order: the file lives in the environment's temporary folder, and both
  // variables are set before manager_ exists.
  std::wstring record_file_ = environment_.dir().Child(L"reports.bin");
  ScopedEnvironment record_{L"LUMO_VESK_RECORD_FILE", record_file_};
  ScopedEnvironment guid_{L"LUMO_VESK_GUID", L"00112233445566778899AABBCCDDEEFF"};
  CReportMgr manager_;
};

TEST_F(VeskTest, ReportsTravelThroughTheLibraryInTheirOrder) {
  ASSERT_TRUE(manager_.Init(L""));  // "vesk.dll" beside the running program
  ASSERT_TRUE(manager_.started());
  LoginStatRecord login;
  login.account = 10001;
  login.duration_ms = 250;
  EXPECT_EQ(1, SendLoginStat(manager_, login));
  EXPECT_EQ(1, SendStatReport(manager_, SyncStatRecord()));
  EXPECT_EQ(1, SendCommandStatReport(manager_, {{0, 0, 173, 0, 0, 12}}));

  const std::vector<VeskPacket> packets = Recorded();
  // One record per send, in the order sent.
  ASSERT_EQ(3u, packets.size());
  const uint16_t ids[] = {5231, 5232, 5233};
  for (size_t i = 0; i < packets.size(); ++i) {
    const VeskPacket& packet = packets[i];
    EXPECT_EQ("report.halvix.morvane.com", packet.host);
    EXPECT_EQ(443u, packet.port);
    ASSERT_EQ(3u, packet.calls.size());
    EXPECT_EQ(VeskCallKind::kSetHeader, packet.calls[0].kind);
    EXPECT_EQ(VeskCallKind::kAddCommonPart, packet.calls[1].kind);
    EXPECT_EQ(VeskCallKind::kAddDataPart, packet.calls[2].kind);
    // Bytes 6 and 7 hold the report id least significant byte first: 5231 is 0x146F, giving 0x6F
    // then 0x14.
    const Bytes header = {0x5C, 0xD8, 0, 0, 1, 0, static_cast<uint8_t>(ids[i]), static_cast<uint8_t>(ids[i] >> 8),
                          0,    0,    0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(header, packet.calls[0].bytes);
    // The common part begins with the library's machine GUID as text.
    const std::string guid_text("\x00\x21" "00112233445566778899aabbccddeeff", 34);
    EXPECT_EQ(Bytes(guid_text.begin(), guid_text.end()),
              Bytes(packet.calls[1].bytes.begin(), packet.calls[1].bytes.begin() + 34));
  }
  // Account 10001 is 0x2711 and duration 250 is 0xFA, both stored most significant byte first.
  EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 0, 0x27, 0x11, 0, 0, 0, 0, 0, 0xFA, 0}), packets[0].calls[2].bytes);
  EXPECT_EQ(4u + 24u, packets[2].calls[2].bytes.size());
}

TEST_F(VeskTest, TheLibraryLoadsByItsAbsolutePathAndDeliversNothingWithoutARecordFile) {
  wchar_t program[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring path(program);
  // Keeps the folder part of the program's path, up to and including the last backslash.
  path = path.substr(0, path.find_last_of(L'\\') + 1) + L"vesk.dll";
  ASSERT_TRUE(manager_.Init(path));
  ASSERT_TRUE(manager_.started());
  // The library reads the variable at every commit, so removing it after Init is enough: Commit
  // answers 0 and the file is never created.
  SetEnvironmentVariableW(L"LUMO_VESK_RECORD_FILE", nullptr);
  EXPECT_EQ(0, SendLoginStat(manager_, LoginStatRecord()));
  EXPECT_FALSE(ScopedTempDir::Exists(record_file_));
}

TEST(VeskRecordFileTest, RecordsReadBackAndDamageIsNoticed) {
  ScopedTempDir dir;
  VeskPacket packet;
  packet.host = "h";
  packet.port = 443;
  packet.calls = {{VeskCallKind::kSetHeader, {1, 2}}, {VeskCallKind::kAddDataPart, {}}};
  Bytes file = EncodeVeskPacket(packet);
  const Bytes second = EncodeVeskPacket(packet);
  file.insert(file.end(), second.begin(), second.end());
  ASSERT_TRUE(ScopedTempDir::WriteFile(dir.Child(L"r.bin"), file));
  std::vector<VeskPacket> packets;
  ASSERT_TRUE(ReadVeskRecordFile(dir.Child(L"r.bin"), &packets));
  ASSERT_EQ(2u, packets.size());
  EXPECT_EQ("h", packets[1].host);
  EXPECT_EQ((Bytes{1, 2}), packets[1].calls[0].bytes);
  // Dropping the last byte cuts the second record short, so reading fails while the first record
  // stays in packets.
  file.pop_back();
  ASSERT_TRUE(ScopedTempDir::WriteFile(dir.Child(L"r.bin"), file));
  EXPECT_FALSE(ReadVeskRecordFile(dir.Child(L"r.bin"), &packets));
  EXPECT_EQ(1u, packets.size());
}

}  // namespace
