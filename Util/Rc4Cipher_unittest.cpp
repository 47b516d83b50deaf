#include "Util/Rc4Cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string ToHex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

TEST(Rc4Test, KnownVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
      {"Wiki", "pedia", "1021BF0420"},
      {"Secret", "Attack at dawn", "45A01F645FC35B383552544B9BF5"},
  };
  for (const Case& c : cases) {
    const int length = static_cast<int>(strlen(c.plain));
    std::vector<uint8_t> out(length);
    ASSERT_EQ(kRc4Ok, EncryptBuffer(c.key, static_cast<int>(strlen(c.key)), c.plain, out.data(), length, length));
    EXPECT_EQ(c.cipher, ToHex(out)) << c.key;

    // Deciphering in place (the configuration file's use) restores the text.
    ASSERT_EQ(kRc4Ok, DecryptBuffer(c.key, static_cast<int>(strlen(c.key)), out.data(), out.data(), length, length));
    EXPECT_EQ(c.plain, std::string(out.begin(), out.end()));
  }
}

TEST(Rc4Test, KeysLongerThanTheStateAreUsedUpToItsSize) {
  // Key bytes beyond 256 never reach the schedule: two keys differing only there agree.
  std::vector<uint8_t> a(300, 0x5A), b(300, 0x5A);
  b[299] = 0x00;
  uint8_t out_a[8], out_b[8];
  const uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(kRc4Ok, EncryptBuffer(a.data(), 300, in, out_a, 8, 8));
  ASSERT_EQ(kRc4Ok, EncryptBuffer(b.data(), 300, in, out_b, 8, 8));
  EXPECT_EQ(0, memcmp(out_a, out_b, 8));
}

TEST(Rc4Test, ArgumentsAreCheckedInOrder) {
  const char key[] = "k";
  uint8_t in[4] = {}, out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  struct Case {
    const void* key;
    int key_length;
    const void* input;
    void* output;
    int output_size;
    int length;
    int expected;
  };
  const Case cases[] = {
      {nullptr, 0, nullptr, nullptr, 0, 0, kRc4NoKey},
      {key, 0, nullptr, nullptr, 0, 0, kRc4KeyTooShort},
      {key, -5, in, out, 4, 4, kRc4KeyTooShort},
      {key, 1, nullptr, nullptr, 0, 0, kRc4NoInput},
      {key, 1, in, nullptr, 0, 0, kRc4OutputSizeTooSmall},
      {key, 1, in, nullptr, 4, 0, kRc4NoOutput},
      {key, 1, in, out, 4, 0, kRc4LengthTooShort},
      {key, 1, in, out, 4, -1, kRc4LengthTooShort},
      {key, 1, in, out, 3, 4, kRc4OutputSmallerThanLength},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, EncryptBuffer(c.key, c.key_length, c.input, c.output, c.output_size, c.length));
    EXPECT_EQ(c.expected, DecryptBuffer(c.key, c.key_length, c.input, c.output, c.output_size, c.length));
  }
  // A refused call writes nothing.
  for (uint8_t b : out) EXPECT_EQ(0xEE, b);
}

}  // namespace
