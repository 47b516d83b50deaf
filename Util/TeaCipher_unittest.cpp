#include "Util/TeaCipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const uint8_t kKey[16] = {0x3c, 0x91, 0xe0, 0x7a, 0x5b, 0xd2, 0x4f, 0x18,
                          0xa6, 0x07, 0x2e, 0xc9, 0xd4, 0x3b, 0x81, 0xf5};

std::string ToHex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// Random bytes 0xA0, 0xA1, ... so the enciphered bytes are fixed.
TeaRandomSource CountingSource() {
  auto next = std::make_shared<uint8_t>(0xA0);
  return [next] { return (*next)++; };
}

std::vector<uint8_t> Encrypt(const std::string& plain, const TeaRandomSource& random = CountingSource()) {
  std::vector<uint8_t> out(plain.size() + 32);
  uint32_t length = static_cast<uint32_t>(out.size());
  EXPECT_TRUE(TeaEncryptBufferWith(reinterpret_cast<const uint8_t*>(plain.data()), static_cast<uint32_t>(plain.size()),
                                   kKey, out.data(), &length, random));
  out.resize(length);
  return out;
}

bool Decrypt(const std::vector<uint8_t>& cipher, std::string* plain, uint32_t room = 1 << 16) {
  std::vector<uint8_t> out(room + 1, 0);
  uint32_t length = room;
  if (!TeaDecryptBuffer(cipher.data(), static_cast<uint32_t>(cipher.size()), kKey, out.data(), &length)) return false;
  plain->assign(out.begin(), out.begin() + length);
  return true;
}

TEST(TeaBlockTest, ThirtyTwoRoundsGiveThePublishedVector) {
  const uint32_t zero_key[4] = {};
  uint32_t v[2] = {0, 0};
  TeaEncipherBlock(zero_key, v, 32);
  EXPECT_EQ(0x41ea3a0au, v[0]);
  EXPECT_EQ(0x94baa940u, v[1]);
  TeaDecipherBlock(zero_key, v, 32);
  EXPECT_EQ(0u, v[0]);
  EXPECT_EQ(0u, v[1]);
}

TEST(TeaBlockTest, SixteenRoundVectors) {
  struct Case {
    uint32_t key[4];
    uint32_t plain[2];
    uint32_t cipher[2];
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {0, 0}, {0xa889f798, 0x182d8083}},
      {{0x3c91e07a, 0x5bd24f18, 0xa6072ec9, 0xd43b81f5}, {0x01234567, 0x89abcdef}, {0xc8a0daee, 0xc7a7baeb}},
  };
  for (const Case& c : cases) {
    uint32_t v[2] = {c.plain[0], c.plain[1]};
    TeaEncipherBlock(c.key, v, 16);
    EXPECT_EQ(c.cipher[0], v[0]);
    EXPECT_EQ(c.cipher[1], v[1]);
    TeaDecipherBlock(c.key, v, 16);
    EXPECT_EQ(c.plain[0], v[0]);
    EXPECT_EQ(c.plain[1], v[1]);
  }
}

TEST(TeaBufferTest, FramedVectorsWithAFixedRandomSource) {
  struct Case {
    std::string plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"", "bd122969d7c17170cd5eba8817a00e36"},  // pad 6
      {"abcdef", "63f7be17965f88266fcb69b0b461c31a"},  // pad 0
      {"abcdefg", "c5ed5b7e1f12ff6b1e592c6e7ae4948205e8902e3a74b521"},  // pad 7
      {"Lumo protocol body", "de76539571fc876363d922baf4beea021d91e9c0bbff264da03eb60d4120ecc4"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> cipher = Encrypt(c.plain);
    EXPECT_EQ(c.cipher, ToHex(cipher.data(), cipher.size())) << c.plain;
    std::string plain;
    ASSERT_TRUE(Decrypt(cipher, &plain)) << c.plain;
    EXPECT_EQ(c.plain, plain);
  }
}

TEST(TeaBufferTest, EncipheredLengths) {
  struct Case {
    uint32_t plain;
    uint32_t cipher;
  };
  const Case cases[] = {{0, 16}, {1, 16}, {6, 16}, {7, 24}, {14, 24}, {15, 32}, {1000, 1016},
                        {kTeaMaxPlainLength, kTeaMaxPlainLength + 16}, {kTeaMaxPlainLength + 1, 0},
                        {0xFFFFFFFF, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.cipher, TeaEncryptedLength(c.plain)) << c.plain;
}

TEST(TeaBufferTest, RoundTripsEveryLengthAcrossBlockBoundaries) {
  std::string text;
  for (int n = 0; n < 70; ++n) {
    const std::vector<uint8_t> cipher = Encrypt(text);
    EXPECT_EQ(TeaEncryptedLength(n), cipher.size());
    std::string plain;
    ASSERT_TRUE(Decrypt(cipher, &plain)) << n;
    EXPECT_EQ(text, plain);
    text += static_cast<char>('A' + n % 26);
  }
}

TEST(TeaBufferTest, TwoEncipheringsDifferAndBothDecipher) {
  const std::string text = "same text twice";
  std::vector<uint8_t> a(64), b(64);
  uint32_t la = 64, lb = 64;
  ASSERT_TRUE(TeaEncryptBuffer(reinterpret_cast<const uint8_t*>(text.data()), 15, kKey, a.data(), &la));
  ASSERT_TRUE(TeaEncryptBuffer(reinterpret_cast<const uint8_t*>(text.data()), 15, kKey, b.data(), &lb));
  a.resize(la);
  b.resize(lb);
  EXPECT_NE(a, b);
  std::string pa, pb;
  ASSERT_TRUE(Decrypt(a, &pa));
  ASSERT_TRUE(Decrypt(b, &pb));
  EXPECT_EQ(text, pa);
  EXPECT_EQ(text, pb);
}

TEST(TeaBufferTest, EncipherRefusesARoomSmallerThanTheEncipheredLength) {
  const std::string text(20, 'x');  // needs 32
  std::vector<uint8_t> out(64, 0xEE);
  uint32_t room = 31;
  EXPECT_FALSE(TeaEncryptBuffer(reinterpret_cast<const uint8_t*>(text.data()), 20, kKey, out.data(), &room));
  for (uint8_t b : out) ASSERT_EQ(0xEE, b);
  room = 32;
  EXPECT_TRUE(TeaEncryptBuffer(reinterpret_cast<const uint8_t*>(text.data()), 20, kKey, out.data(), &room));
  EXPECT_EQ(32u, room);
  EXPECT_EQ(0xEE, out[32]);
}

TEST(TeaBufferTest, DecipherRefusesMalformedTexts) {
  const std::vector<uint8_t> good = Encrypt("0123456789");  // 24 bytes
  std::string plain;
  // Lengths that are not whole blocks, or shorter than two blocks.
  for (size_t length : {size_t(0), size_t(8), size_t(17), size_t(23)}) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + std::min(length, good.size()));
    cut.resize(length, 0);
    EXPECT_FALSE(Decrypt(cut, &plain)) << length;
  }
  // A room one byte short of the plaintext.
  EXPECT_FALSE(Decrypt(good, &plain, 9));
  EXPECT_TRUE(Decrypt(good, &plain, 10));
  EXPECT_EQ("0123456789", plain);
}

TEST(TeaBufferTest, AnyFlippedBitOfTheLastBlockFailsAndLeavesNoPlaintext) {
  const std::string text = "secret body 0123456789";
  const std::vector<uint8_t> good = Encrypt(text);
  for (size_t bit = 0; bit < 64; ++bit) {
    std::vector<uint8_t> bad = good;
    bad[bad.size() - 8 + bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    std::vector<uint8_t> out(64, 0);
    uint32_t room = 64;
    EXPECT_FALSE(TeaDecryptBuffer(bad.data(), static_cast<uint32_t>(bad.size()), kKey, out.data(), &room)) << bit;
    EXPECT_EQ(std::vector<uint8_t>(64, 0), out) << bit;
  }
}

TEST(TeaBufferTest, AWrongKeyDoesNotDecipher) {
  const std::vector<uint8_t> cipher = Encrypt("hello, storage");
  uint8_t other[16];
  std::copy(kKey, kKey + 16, other);
  other[15] ^= 1;
  std::vector<uint8_t> out(64);
  uint32_t room = 64;
  EXPECT_FALSE(TeaDecryptBuffer(cipher.data(), static_cast<uint32_t>(cipher.size()), other, out.data(), &room));
}

}  // namespace
