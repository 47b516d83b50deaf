#include "Util/PngWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
  return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
}

TEST(PngWriterTest, WritesAReadableStoredPicture) {
  const uint32_t width = 3, height = 2;
  std::vector<uint8_t> rgb;
  for (uint32_t i = 0; i < width * height * 3; ++i) rgb.push_back(static_cast<uint8_t>(i * 11));
  const std::vector<uint8_t> png = EncodePng(width, height, rgb);
  ASSERT_GT(png.size(), 8u + 25 + 12);
  const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(signature, std::vector<uint8_t>(png.begin(), png.begin() + 8));
  EXPECT_EQ(13u, U32At(png, 8));
  EXPECT_EQ(std::string("IHDR"), std::string(png.begin() + 12, png.begin() + 16));
  EXPECT_EQ(width, U32At(png, 16));
  EXPECT_EQ(height, U32At(png, 20));
  EXPECT_EQ(8, png[24]);  // bit depth
  EXPECT_EQ(2, png[25]);  // RGB
  EXPECT_EQ(0x1216F14Du, U32At(png, 29));  // the CRC of this IHDR, as zlib computes it
  // The last chunk is IEND with its well-known CRC.
  const std::vector<uint8_t> end = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  EXPECT_EQ(end, std::vector<uint8_t>(png.end() - 12, png.end()));
  // IDAT: a zlib stream of one stored block holding each row after its filter byte.
  const size_t idat = 33;
  EXPECT_EQ(std::string("IDAT"), std::string(png.begin() + idat + 4, png.begin() + idat + 8));
  const size_t data = idat + 8;
  EXPECT_EQ(0x78, png[data]);
  EXPECT_EQ(1, png[data + 2]);  // final stored block
  const size_t stored = png[data + 3] | (png[data + 4] << 8);
  ASSERT_EQ((width * 3 + 1) * height, stored);
  std::vector<uint8_t> raw(png.begin() + data + 7, png.begin() + data + 7 + stored);
  EXPECT_EQ(0, raw[0]);
  EXPECT_EQ(std::vector<uint8_t>(rgb.begin(), rgb.begin() + 9), std::vector<uint8_t>(raw.begin() + 1, raw.begin() + 10));
  EXPECT_EQ(0, raw[10]);
}

TEST(PngWriterTest, RefusesAnEmptyOrShortPicture) {
  EXPECT_TRUE(EncodePng(0, 1, {1, 2, 3}).empty());
  EXPECT_TRUE(EncodePng(2, 2, std::vector<uint8_t>(11, 0)).empty());
}

}  // namespace
