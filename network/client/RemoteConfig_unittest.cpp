#include "network/client/RemoteConfig.h"

#include <gtest/gtest.h>

#include <cstring>

namespace DiskNetWork {
namespace {

RemoteConfigBlock MakeConfig(uint32_t key_length) {
  RemoteConfigBlock config;
  memset(&config, 0, sizeof config);
  config.account = 0x01020304;
  for (int i = 0; i < 16; ++i) config.login_bytes[i] = static_cast<uint8_t>(0x40 + i);
  for (uint32_t i = 0; i < RemoteConfigBlock::kMaxKeyBytes; ++i) config.key_bytes[i] = static_cast<uint8_t>(i * 7);
  config.key_length = key_length;
  return config;
}

TEST(RemoteConfigTest, HeaderTemplateOnTheWire) {
  const VUDiskHeader header = BuildHeaderTemplate(MakeConfig(4));
  uint8_t wire[VUDiskHeader::kSize];
  header.Write(wire);
  const uint8_t version[] = {0x03, 0xE8};
  EXPECT_EQ(0, memcmp(wire + 0, version, 2));
  const uint8_t client_version[] = {0, 0, 0, 0, 0, 0, 0x1D, 0xB0};  // 7600
  EXPECT_EQ(0, memcmp(wire + 2, client_version, 8));
  const uint8_t client_type[] = {0, 0, 0, 100};
  EXPECT_EQ(0, memcmp(wire + 10, client_type, 4));
  const uint8_t account[] = {1, 2, 3, 4};
  EXPECT_EQ(0, memcmp(wire + 20, account, 4));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(0x40 + i, wire[24 + i]);
  EXPECT_EQ(0, wire[40]);
  EXPECT_EQ(0, wire[41]);
  EXPECT_EQ(1, wire[42]);
  EXPECT_EQ(119, wire[43]);
  EXPECT_EQ(0, memcmp(wire + 50, "11111111", 8));
}

TEST(RemoteConfigTest, KeyTextIsUpperCaseHexOfTheValidBytesOnly) {
  struct Case {
    uint32_t key_length;
    size_t text_length;
  } cases[] = {{0, 0}, {3, 6}, {512, 1024}, {513, 1024}, {0xFFFFFFFF, 1024}};
  for (const Case& c : cases) {
    const std::string text = BuildKeyText(MakeConfig(c.key_length));
    EXPECT_EQ(c.text_length, text.size()) << c.key_length;
    if (c.key_length == 3) {
      EXPECT_EQ("00070E", text);
    }
  }
  RemoteConfigBlock config = MakeConfig(2);
  config.key_bytes[0] = 0xAB;
  config.key_bytes[1] = 0xCD;
  EXPECT_EQ("ABCD", BuildKeyText(config));
}

}  // namespace
}  // namespace DiskNetWork
