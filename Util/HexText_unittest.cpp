#include "Util/HexText.h"

#include <gtest/gtest.h>

namespace {

TEST(HexTextTest, BytesAndTextConvertBothWays) {
  const std::vector<uint8_t> bytes = {0x00, 0xAB, 0x7F, 0xFF};
  EXPECT_EQ("00AB7FFF", BytesToHexA(bytes.data(), bytes.size()));
  EXPECT_EQ("", BytesToHexA(nullptr, 3));
  const struct {
    const char* text;
    bool ok;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"00AB7FFF", true, bytes}, {"00ab7fff", true, bytes}, {"", true, {}},
      {"0", false, {}},          {"0G", false, {}},         {"00 1", false, {}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out = {9};
    EXPECT_EQ(c.ok, HexToBytes(c.text, &out)) << c.text;
    EXPECT_EQ(c.bytes, out) << c.text;
  }
}

}  // namespace
