#include "services/identity/MachineId.h"

#include <gtest/gtest.h>

#include "Util/testing/ScopedTempDir.h"
#include "Util/testing/TestProgram.h"
#include "services/identity/testing/FakeMachineProbe.h"

namespace {

TEST(MachineIdTest, MacMachineIdDigestsTheFirstSurvivorsEightBytes) {
  FakeMachineProbe probe;
  // Two physical adapters 00-11-... and 00-22-...: the swap pass puts the second first.
  probe.adapters = {FakeMachineProbe::Adapter("a", {0, 0x11, 1, 2, 3, 4}),
                    FakeMachineProbe::Adapter("b", {0, 0x22, 1, 2, 3, 4})};
  char text[33];
  ASSERT_TRUE(GetMacMachineIDText(text, probe));
  EXPECT_STREQ("b05ebb863f9ef2d447f0d2f7d1424690", text);  // MD5 of 00 22 01 02 03 04 00 00
}

TEST(MachineIdTest, NoUsableAdapterGivesNoMacMachineIdAndZeros) {
  struct Case {
    const char* what;
    std::vector<AdapterRow> adapters;
  };
  const Case cases[] = {
      {"no adapters", {}},
      // Every entry would be dropped, so the zero address stays in the list; it is still no id.
      {"only a zero address", {FakeMachineProbe::Adapter("z", {0, 0, 0, 0, 0, 0})}},
  };
  for (const Case& c : cases) {
    FakeMachineProbe probe;
    probe.adapters = c.adapters;
    uint8_t id[16];
    memset(id, 0xEE, sizeof id);
    EXPECT_FALSE(GetMacMachineID(id, probe)) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(16, 0), std::vector<uint8_t>(id, id + 16)) << c.what;
    char text[33];
    memset(text, 'x', sizeof text);
    EXPECT_FALSE(GetMacMachineIDText(text, probe)) << c.what;
    EXPECT_EQ(std::string(33, '\0'), std::string(text, 33)) << c.what;
  }
}

TEST(MachineIdTest, SequenceIdTextsAreThirtyTwoLowerCaseDigits) {
  FakeMachineProbe probe;
  probe.adapters = {FakeMachineProbe::Adapter("a", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E})};
  wchar_t wide[33];
  char narrow[33];
  ASSERT_TRUE(GetSeqIDText(wide, probe));
  ASSERT_TRUE(GetSeqIDTextA(narrow, probe));
  EXPECT_STREQ(L"66efb1a45c262d043508813dc97c1d0b", wide);
  EXPECT_STREQ("66efb1a45c262d043508813dc97c1d0b", narrow);
}

TEST(MachineIdTest, SequenceIdFailureLeavesZeros) {
  FakeMachineProbe probe;
  probe.transports_readable = false;
  probe.guid_available = false;
  ScopedTempDir dir;
  probe.all_users_folder = dir.Child(L"a");
  probe.user_folder = dir.Child(L"u");
  wchar_t wide[33];
  wmemset(wide, L'x', 33);
  EXPECT_FALSE(GetSeqIDText(wide, probe));
  EXPECT_EQ(std::wstring(33, L'\0'), std::wstring(wide, 33));
}

TEST(LowerHexTextTest, TwoDigitsPerByte) {
  const uint8_t bytes[] = {0x00, 0x0F, 0xA0, 0xFF};
  EXPECT_EQ("000fa0ff", LowerHexText(bytes, 4));
  EXPECT_EQ("", LowerHexText(bytes, 0));
}

// The real machine under Wine: the queries answer (or fail) without hanging or crashing, and
// ipconfig runs by its absolute path with its output collected from the pipe.
TEST(SystemMachineProbeTest, QueriesAnswerAndIpconfigRuns) {
  IMachineProbe& probe = SystemMachineProbe();
  std::vector<AdapterRow> rows;
  probe.ReadAdapterTable(&rows);
  probe.QueryNetBiosAdapters();
  std::string output;
  // Wine under load now and then fails a start (the probe's failure keeps the start's error).
  ASSERT_TRUE(WithWineStartRetries([&] { return probe.RunIpconfigAll(&output) ? TRUE : FALSE; }));
  EXPECT_NE(std::string::npos, output.find("IP")) << output;
  EXPECT_FALSE(probe.AppDataFolder(true).empty());
  EXPECT_FALSE(probe.AppDataFolder(false).empty());
  GUID a = {}, b = {};
  ASSERT_TRUE(probe.NewGuid(&a));
  ASSERT_TRUE(probe.NewGuid(&b));
  EXPECT_NE(0, memcmp(&a, &b, sizeof a));
}

}  // namespace
