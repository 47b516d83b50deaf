/*
 * Tests CKTSeqIDGen on a FakeMachineProbe: a MAC alone, a MAC followed by disk facts from a
 * scripted drive, and, in the fixture, machines without a readable MAC whose id lives in Global.db
 * under two temporary folders. The fixture reads the files back to check what was stored, counts
 * GUIDs made, and changes the fake's next GUID to show when the store, not a new GUID, answers.
 */
#include "services/identity/SeqIDGen.h"

#include <gtest/gtest.h>

#include "Util/SuiteFolders.h"
#include "Util/testing/ScopedTempDir.h"
#include "services/identity/HddFetcher.h"
#include "services/identity/MachineId.h"
#include "services/identity/testing/FakeMachineProbe.h"

namespace {

std::string Hex(const MachineId16& id) { return LowerHexText(id.data(), id.size()); }

TEST(SeqIDGenTest, MacAloneIsTheDigestOfItsLowerCaseText) {
  FakeMachineProbe probe;
  probe.adapters = {FakeMachineProbe::Adapter("a", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E})};
  MachineId16 id = {};
  ASSERT_TRUE(KTMacID::CKTSeqIDGen(probe).GetSeqID(&id));
  EXPECT_EQ("66efb1a45c262d043508813dc97c1d0b", Hex(id));  // MD5 of "001a2b3c4d5e"
  EXPECT_EQ(0, probe.guids_made);
}

TEST(SeqIDGenTest, DiskFactsFollowTheMacInTheDigest) {
  FakeMachineProbe probe;
  probe.transports = {L"001A2B3C4D5E"};  // no adapter table: the transports give the MAC
  probe.adapter_table_readable = false;
  std::vector<uint8_t> identify(512, 0);
  // Writes the text with the two bytes of each 16-bit word swapped: index first_word*2 + (i^1)
  // puts "WD" of word 10 as byte 20 = 'D', byte 21 = 'W'. As the digest comment shows, words 10,
  // 23 and 27 end up as serial, firmware and model.
  auto put = [&](int first_word, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) identify[first_word * 2 + (i ^ 1)] = static_cast<uint8_t>(text[i]);
  };
  put(10, "WD-123");
  put(23, "FW1");
  put(27, "Disk Model");
  // The drive's answer is 16 zero bytes followed by the 512-byte identify block.
  std::vector<uint8_t> answer(16, 0);
  answer.insert(answer.end(), identify.begin(), identify.end());
  auto& drive = probe.devices[L"\\\\.\\PhysicalDrive0"];
  drive.answers[CHddFetcher::kSmartGetVersion] = std::vector<uint8_t>(24, 0);
  drive.answers[CHddFetcher::kSmartReceiveDriveData] = answer;
  MachineId16 id = {};
  ASSERT_TRUE(KTMacID::CKTSeqIDGen(probe).GetSeqID(&id));
  EXPECT_EQ("d703273e78b292834c2c71d95bc38ae4", Hex(id));  // MD5 of "001a2b3c4d5eWD-123Disk ModelFW1"
}

// A machine without a readable MAC address: its id lives in the store of two temporary folders.
class SeqIdStoreTest : public ::testing::Test {
 protected:
  // Adapter table and transports unreadable, so ids come from the store or a new GUID; the
  // all-users and user folders are the temporary ones.
  SeqIdStoreTest() {
    probe_.adapter_table_readable = false;
    probe_.transports_readable = false;
    probe_.all_users_folder = dir_.Child(L"AllUsers");
    probe_.user_folder = dir_.Child(L"User");
  }
  std::wstring Primary() const { return dir_.Child(L"AllUsers\\Morvane\\Desktop\\Global.db"); }
  std::wstring Secondary() const { return dir_.Child(L"User\\Morvane\\DeskUpdate\\Global.db"); }
  MachineId16 Generate(bool expect_ok = true) {
    MachineId16 id = {};
    EXPECT_EQ(expect_ok, KTMacID::CKTSeqIDGen(probe_).GetSeqID(&id));
    return id;
  }
  static std::vector<uint8_t> Bytes(const MachineId16& id) { return std::vector<uint8_t>(id.begin(), id.end()); }

  ScopedTempDir dir_;
  FakeMachineProbe probe_;
  const MachineId16 kGuidBytes = {4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16};  // the fake's GUID in memory
};

TEST_F(SeqIdStoreTest, ANewGuidIsMadeOnceAndKept) {
  EXPECT_EQ(kGuidBytes, Generate());
  EXPECT_EQ(std::string(kGuidBytes.begin(), kGuidBytes.end()), ScopedTempDir::ReadText(Primary()));
  // A different next GUID would change the id, so an unchanged result shows the second call read
  // the store.
  probe_.next_guid.Data1 = 0xFFFFFFFF;
  EXPECT_EQ(kGuidBytes, Generate());
  EXPECT_EQ(1, probe_.guids_made);
}

TEST_F(SeqIdStoreTest, AStoreOfFifteenBytesCountsAsMissingAndIsReplaced) {
  ASSERT_TRUE(CreateDirectoryChain(dir_.Child(L"AllUsers\\Morvane\\Desktop")));
  // A 15-byte file fails the exact 16-byte read, so a new GUID is made and the file is rewritten
  // with exactly 16 bytes.
  ASSERT_TRUE(ScopedTempDir::WriteFile(Primary(), std::vector<uint8_t>(15, 0x77)));
  EXPECT_EQ(kGuidBytes, Generate());
  EXPECT_EQ(Bytes(kGuidBytes), [&] {
    const std::string text = ScopedTempDir::ReadText(Primary());
    return std::vector<uint8_t>(text.begin(), text.end());
  }());
}

// No shared file but a per-user one: it is copied to the shared place, deleted, and its id
// returned without making a GUID.
TEST_F(SeqIdStoreTest, APerUserStoreMovesToTheSharedPlaceAndKeepsTheId) {
  const MachineId16 kept = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8,
                            0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0};
  ASSERT_TRUE(CreateDirectoryChain(dir_.Child(L"User\\Morvane\\DeskUpdate")));
  ASSERT_TRUE(ScopedTempDir::WriteFile(Secondary(), Bytes(kept)));
  EXPECT_EQ(kept, Generate());
  EXPECT_EQ(0, probe_.guids_made);
  EXPECT_FALSE(ScopedTempDir::Exists(Secondary()));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), ScopedTempDir::ReadText(Primary()));
  EXPECT_EQ(kept, Generate());  // and read from there ever after
}

// With no all-users folder the primary path is empty, so the id is written to and read back from
// the per-user file.
TEST_F(SeqIdStoreTest, WithoutTheSharedPlaceThePerUserStoreServes) {
  probe_.all_users_folder.clear();
  EXPECT_EQ(kGuidBytes, Generate());
  EXPECT_TRUE(ScopedTempDir::Exists(Secondary()));
  probe_.next_guid.Data1 = 0xFFFFFFFF;
  EXPECT_EQ(kGuidBytes, Generate());
}

TEST_F(SeqIdStoreTest, NoMacNoStoreAndNoGuidFails) {
  probe_.guid_available = false;
  EXPECT_EQ(MachineId16{}, Generate(false));
}

// Nothing can be stored, so each call makes a GUID; the results match only because the fake's next
// GUID is unchanged.
TEST_F(SeqIdStoreTest, WithoutAnyPlaceTheNewIdStillServesThisCall) {
  probe_.all_users_folder.clear();
  probe_.user_folder.clear();
  EXPECT_EQ(kGuidBytes, Generate());
  EXPECT_EQ(kGuidBytes, Generate());
  EXPECT_EQ(2, probe_.guids_made);
}

}  // namespace
