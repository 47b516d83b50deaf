#include "Util/Digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Util/FileHash.h"

namespace {

std::string Hex(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  return s;
}

std::string Md5Hex(const std::string& text) {
  uint8_t out[kMd5DigestSize];
  ComputeMd5(text.data(), text.size(), out);
  return Hex(out, sizeof(out));
}

std::string Sha1Hex(const std::string& text) {
  uint8_t out[kSha1DigestSize];
  ComputeSha1(text.data(), text.size(), out);
  return Hex(out, sizeof(out));
}

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 12345;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return v;
}

struct Vector {
  std::string input;
  const char* md5;
  const char* sha1;
};

TEST(DigestTest, PublishedVectors) {
  const Vector vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& v : vectors) {
    SCOPED_TRACE(v.input.substr(0, 40));
    EXPECT_EQ(v.md5, Md5Hex(v.input));
    EXPECT_EQ(v.sha1, Sha1Hex(v.input));
  }
}

// Padding is where hand-written digests break: lengths around 55, 56, 63 and 64 bytes.
TEST(DigestTest, PaddingBoundaries) {
  struct Case {
    size_t length;
    const char* md5;
    const char* sha1;
  };
  const Case cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65", "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {56, "3b0c8ac703f828b04c6c197006d17218", "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {63, "b06521f39153d618550606be297466d5", "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
      {64, "014842d480b571495a4a0363793f7367", "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(c.md5, Md5Hex(std::string(c.length, 'a')));
    EXPECT_EQ(c.sha1, Sha1Hex(std::string(c.length, 'a')));
  }
}

TEST(DigestTest, UpdateInPiecesEqualsOneBuffer) {
  const std::vector<uint8_t> data = Pattern(1000);
  uint8_t md5_whole[kMd5DigestSize], sha1_whole[kSha1DigestSize];
  ComputeMd5(data.data(), data.size(), md5_whole);
  ComputeSha1(data.data(), data.size(), sha1_whole);
  const size_t piece_sizes[] = {1, 3, 63, 64, 65, 127, 500};
  for (size_t piece : piece_sizes) {
    SCOPED_TRACE(piece);
    Md5Context md5;
    Md5Init(&md5);
    Sha1Context sha1;
    for (size_t at = 0; at < data.size(); at += piece) {
      const size_t n = std::min(piece, data.size() - at);
      Md5Update(&md5, data.data() + at, n);
      Sha1Update(&sha1, data.data() + at, n);
    }
    uint8_t md5_out[kMd5DigestSize], sha1_out[kSha1DigestSize];
    Md5Final(&md5, md5_out);
    Sha1Final(&sha1, sha1_out);
    EXPECT_EQ(Hex(md5_whole, 16), Hex(md5_out, 16));
    EXPECT_EQ(Hex(sha1_whole, 20), Hex(sha1_out, 20));
  }
}

TEST(DigestTest, ShaInstructionPathAgreesWithPortablePath) {
  const std::vector<uint8_t> data = Pattern(64 * 37);
  uint32_t fast[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  uint32_t portable[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  Sha1Blocks(fast, data.data(), 37);
  Sha1BlocksPortable(portable, data.data(), 37);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(portable[i], fast[i]) << i;
}

TEST(DigestTest, BytesToHexIsUpperCaseHighNibbleFirst) {
  const uint8_t bytes[] = {0x00, 0xAB, 0x0F, 0xF0};
  EXPECT_EQ(L"00AB", BytesToHexW(bytes, 2));
  EXPECT_EQ(L"00AB0FF0", BytesToHexW(bytes, 4));
  EXPECT_EQ(L"", BytesToHexW(bytes, 0));
  EXPECT_EQ(L"", BytesToHexW(nullptr, 3));
}

}  // namespace
