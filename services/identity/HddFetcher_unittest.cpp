#include "services/identity/HddFetcher.h"

#include <gtest/gtest.h>

#include <cstring>

#include "services/identity/testing/FakeMachineProbe.h"

namespace {

// 512 bytes of IDENTIFY data with the three texts in their words, high byte first.
std::vector<uint8_t> IdentifyData(const std::string& serial, const std::string& firmware, const std::string& model) {
  std::vector<uint8_t> data(512, 0);
  auto put = [&](int first_word, int words, const std::string& text) {
    std::string padded = text;
    padded.resize(words * 2, ' ');
    for (size_t i = 0; i < padded.size(); ++i) data[first_word * 2 + (i ^ 1)] = static_cast<uint8_t>(padded[i]);
  };
  put(10, 10, serial);
  put(23, 4, firmware);
  put(27, 20, model);
  return data;
}

std::vector<uint8_t> WithHeader(size_t header, const std::vector<uint8_t>& identify) {
  std::vector<uint8_t> answer(header, 0);
  answer.insert(answer.end(), identify.begin(), identify.end());
  return answer;
}

struct DiskFacts {
  bool found;
  std::string serial, model, firmware;
};

DiskFacts Fetch(FakeMachineProbe& probe) {
  DiskFacts facts;
  facts.found = CHddFetcher(probe).GetDiskInfo(&facts.serial, &facts.model, &facts.firmware);
  return facts;
}

TEST(HddFetcherTest, SmartAnswerOfTheFirstDriveThatAnswers) {
  FakeMachineProbe probe;
  auto& drive = probe.devices[L"\\\\.\\PhysicalDrive1"];
  drive.answers[CHddFetcher::kSmartGetVersion] = std::vector<uint8_t>(24, 0);
  drive.answers[CHddFetcher::kSmartReceiveDriveData] = WithHeader(16, IdentifyData("WD-123", "FW1", "Disk Model"));
  const DiskFacts facts = Fetch(probe);
  ASSERT_TRUE(facts.found);
  EXPECT_EQ("WD-123", facts.serial);
  EXPECT_EQ("Disk Model", facts.model);
  EXPECT_EQ("FW1", facts.firmware);
  // Drive 0 was tried first; drive 1 was opened for reading and writing with read/write sharing.
  EXPECT_EQ(L"\\\\.\\PhysicalDrive0", probe.opened_paths.at(0));
  EXPECT_EQ(static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE), drive.opened_access);
  EXPECT_EQ(static_cast<DWORD>(FILE_SHARE_READ | FILE_SHARE_WRITE), drive.opened_share);
  // The IDENTIFY request names drive 1: head register 0xB0, command 0xEC, 512 bytes wanted.
  ASSERT_EQ(2u, drive.requests.size());
  const std::vector<uint8_t>& request = drive.requests[1].input;
  ASSERT_EQ(32u, request.size());
  uint32_t buffer_size = 0;
  memcpy(&buffer_size, request.data(), 4);
  EXPECT_EQ(512u, buffer_size);
  EXPECT_EQ(0xB0, request[9]);
  EXPECT_EQ(0xEC, request[10]);
  EXPECT_EQ(1, request[12]);
}

TEST(HddFetcherTest, ShortOrFailedAnswersPassToTheNextMethod) {
  FakeMachineProbe probe;
  auto& smart = probe.devices[L"\\\\.\\PhysicalDrive0"];
  smart.answers[CHddFetcher::kSmartGetVersion] = std::vector<uint8_t>(24, 0);
  smart.answers[CHddFetcher::kSmartReceiveDriveData] = std::vector<uint8_t>(100, 0);  // too short for IDENTIFY data
  auto& scsi = probe.devices[L"\\\\.\\Scsi2:"];
  scsi.answers[CHddFetcher::kScsiMiniport] = WithHeader(28 + 16, IdentifyData("SCSI-SN", "F2", "Scsi Disk"));
  const DiskFacts facts = Fetch(probe);
  ASSERT_TRUE(facts.found);
  EXPECT_EQ("SCSI-SN", facts.serial);
  EXPECT_EQ("Scsi Disk", facts.model);
  // The miniport request: the SRB_IO_CONTROL header, then the IDENTIFY request for target 0.
  const std::vector<uint8_t>& request = scsi.requests.at(0).input;
  ASSERT_GE(request.size(), 28u + 32u);
  EXPECT_EQ(0, memcmp(&request[4], "SCSIDISK", 8));
  uint32_t control = 0, length = 0;
  memcpy(&control, &request[16], 4);
  memcpy(&length, &request[24], 4);
  EXPECT_EQ(0x1B0501u, control);
  EXPECT_EQ(529u, length);
  EXPECT_EQ(0xA0, request[28 + 9]);
}

// A storage device descriptor (2048 bytes) with its texts at the offsets it names.
std::vector<uint8_t> Descriptor(const std::string& model, const std::string& firmware, const std::string& serial) {
  std::vector<uint8_t> data(2048, 0);
  uint32_t offset = 64;
  auto put = [&](size_t field, const std::string& text) {
    if (text.empty()) return;
    memcpy(&data[field], &offset, 4);
    memcpy(&data[offset], text.data(), text.size());
    offset += static_cast<uint32_t>(text.size()) + 1;
  };
  put(16, model);
  put(20, firmware);
  put(24, serial);
  return data;
}

TEST(HddFetcherTest, StorageDescriptorTextsAreDecodedAndTheSerialSwapped) {
  FakeMachineProbe probe;
  auto& drive = probe.devices[L"\\\\.\\PhysicalDrive0"];
  // No SMART answer: the first two methods fail on this drive.
  drive.answers[CHddFetcher::kStorageQueryProperty] = Descriptor("Samsung SSD", "1B6Q", "3553335A");  // hex "5S3Z", swapped
  const DiskFacts facts = Fetch(probe);
  ASSERT_TRUE(facts.found);
  EXPECT_EQ("S5Z3", facts.serial);
  EXPECT_EQ("Samsung SSD", facts.model);
  EXPECT_EQ("1B6Q", facts.firmware);
  EXPECT_EQ(0u, drive.opened_access);
}

TEST(HddFetcherTest, StorageDescriptorWithoutUsableSerialIsNoAnswer) {
  struct Case {
    const char* what;
    std::string serial;
    bool found;
  };
  const Case cases[] = {
      // The check reads the serial after its pairs were swapped.
      {"first character alphanumeric", "-A------", true},
      {"only the 20th alphanumeric", "------------------Z---", true},
      {"alphanumeric only before the swap", "A-------", false},
      {"neither", "--------", false},
      {"no serial", "", false},
  };
  for (const Case& c : cases) {
    FakeMachineProbe probe;
    probe.devices[L"\\\\.\\PhysicalDrive0"].answers[CHddFetcher::kStorageQueryProperty] =
        Descriptor("Model", "FW", c.serial);
    EXPECT_EQ(c.found, Fetch(probe).found) << c.what;
  }
}

TEST(HddFetcherTest, DescriptorOffsetsOutsideTheAnswerGiveEmptyTexts) {
  FakeMachineProbe probe;
  std::vector<uint8_t> descriptor = Descriptor("Model", "FW", "SERIAL1");
  const uint32_t outside = 5000;
  memcpy(&descriptor[16], &outside, 4);  // the model's offset points past the answer
  probe.devices[L"\\\\.\\PhysicalDrive0"].answers[CHddFetcher::kStorageQueryProperty] = descriptor;
  const DiskFacts facts = Fetch(probe);
  ASSERT_TRUE(facts.found);
  EXPECT_EQ("", facts.model);
  EXPECT_EQ("ESIRLA", facts.serial);  // "SERIAL1" swapped in pairs, its odd last character dropped
}

TEST(HddFetcherTest, NothingOutsideTheNtFamilyOrWithoutDrives) {
  FakeMachineProbe probe;
  EXPECT_FALSE(Fetch(probe).found);
  EXPECT_EQ(16u * 4u, probe.opened_paths.size());  // four methods over sixteen drives or controllers
  FakeMachineProbe old_windows;
  old_windows.windows_nt = false;
  old_windows.devices[L"\\\\.\\PhysicalDrive0"].answers[CHddFetcher::kStorageQueryProperty] =
      Descriptor("M", "F", "SERIAL");
  EXPECT_FALSE(Fetch(old_windows).found);
  EXPECT_TRUE(old_windows.opened_paths.empty());
}

}  // namespace
