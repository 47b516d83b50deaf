#include "Util/RabbitCipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Published key streams (48 bytes each), bytes in stream order.
struct StreamVector {
  const char* key;
  const char* iv;  // null: key set-up only
  const char* stream;
};

const StreamVector kVectors[] = {
    {"00000000000000000000000000000000", nullptr,
     "02F74A1C26456BF5ECD6A536F05457B1A78AC689476C697B390C9CC515D8E88896D6731688D168DA51D40C70C3A116F4"},
    {"ACC351DCF162FC3BFE363D2E29132891", nullptr,
     "9C51E28784C37FE9A127F63EC8F32D3D19FC5485AA53BF96885B40F461CD76F55E4C4D20203BE58A5043DBFB737454E5"},
    {"43009BC001ABE9E933C7E08715749583", nullptr,
     "9B60D002FD5CEB32ACCD41A0CD0DB10CAD3EFF4C1192707B5A01170FCA9FFC952874943AAD4741923F7FFC8BDEE54996"},
    {"00000000000000000000000000000000", "0000000000000000",
     "EDB70567375DCD7CD89554F85E27A7C68D4ADC7032298F7BD4EFF504ACA6295F668FBF478ADB2BE51E6CDE292B82DE2A"},
    {"00000000000000000000000000000000", "597E26C175F573C3",
     "6D7D012292CCDCE0E2120058B94ECD1F2E6F93EDFF99247B012521D1104E5FA7A79B0212D0BD56233938E793C312C1EB"},
    {"00000000000000000000000000000000", "2717F4D21A56EBA6",
     "4D1051A123AFB670BF8D8505C8D85A44035BC3ACC667AEAE5B2CF44779F2C896CB5115F034F03D31171CA75F89FCCB9F"},
};

TEST(RabbitTest, KeyStreamsMatchThePublishedVectorsWhateverTheChunking) {
  for (const StreamVector& v : kVectors) {
    const std::vector<uint8_t> key = Hex(v.key), expected = Hex(v.stream);
    // Odd chunk sizes cross block boundaries, which is where a stream cipher loses its place.
    for (size_t chunk : {size_t(1), size_t(5), size_t(16), size_t(17), size_t(48)}) {
      CRabbit rabbit;
      rabbit.KeySetup(key.data());
      if (v.iv) rabbit.IvSetup(Hex(v.iv).data());
      std::vector<uint8_t> stream(expected.size(), 0);
      for (size_t at = 0; at < stream.size(); at += chunk) {
        const size_t n = std::min(chunk, stream.size() - at);
        rabbit.Process(stream.data() + at, stream.data() + at, n);
      }
      EXPECT_EQ(expected, stream) << "key " << v.key << " iv " << (v.iv ? v.iv : "-") << " chunk " << chunk;
    }
  }
}

TEST(RabbitTest, EveryRecordBlockUsesTheFirstKeyStreamBlock) {
  const std::vector<uint8_t> key = Hex(kVectors[1].key);
  const std::vector<uint8_t> first_block = Hex(std::string(kVectors[1].stream).substr(0, 32));
  std::vector<uint8_t> data(32, 0);
  ASSERT_TRUE(RabbitEncryptBlocks(key.data(), data.data(), data.size()));
  EXPECT_EQ(first_block, std::vector<uint8_t>(data.begin(), data.begin() + 16));
  EXPECT_EQ(first_block, std::vector<uint8_t>(data.begin() + 16, data.end()));

  // The same call deciphers.
  const std::string text = "(12) 10:11:12.013 Lumo_Main: hi";
  std::vector<uint8_t> record(48, 0);
  std::copy(text.begin(), text.end(), record.begin());
  std::vector<uint8_t> copy = record;
  ASSERT_TRUE(RabbitEncryptBlocks(key.data(), copy.data(), copy.size()));
  EXPECT_NE(record, copy);
  ASSERT_TRUE(RabbitEncryptBlocks(key.data(), copy.data(), copy.size()));
  EXPECT_EQ(record, copy);
}

TEST(RabbitTest, LengthsThatAreNotWholeBlocksAreRefusedUntouched) {
  const uint8_t key[16] = {};
  std::vector<uint8_t> data(20, 0x41);
  EXPECT_FALSE(RabbitEncryptBlocks(key, data.data(), data.size()));
  EXPECT_EQ(std::vector<uint8_t>(20, 0x41), data);
  EXPECT_FALSE(RabbitEncryptBlocks(key, data.data(), 15));
  EXPECT_TRUE(RabbitEncryptBlocks(key, nullptr, 0));
}

}  // namespace
