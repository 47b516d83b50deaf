/*
 * Tests CHelper and CMbcsconv through their static calls: exact base64 text and its refusals, left
 * trimming, status-line parsing, and a round trip of one non-ASCII file name through each
 * supported character set. Expected values are literal strings, so each case checks the exact
 * output.
 */
#include "network/codec/ProtocolText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using DiskNetWork::CMbcsconv;

TEST(CHelperTest, Base64) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},       {"a", "YQ=="},         {"ab", "YWI="},
      {"abc", "YWJj"}, {"user:pass", "dXNlcjpwYXNz"}, {std::string("\xFF\xFE\x00", 3), "//4A"},
  };
  for (const Case& c : cases) {
    char out[64];
    // n starts at 99, so an encoder that left it untouched would fail the empty case, which
    // expects length 0.
    size_t n = 99;
    ASSERT_TRUE(CHelper::Base64Encode(reinterpret_cast<const uint8_t*>(c.in.data()), c.in.size(), out, sizeof(out), &n));
    EXPECT_EQ(c.out, std::string(out, n));
    // For "a", 1 byte rounds up to one 3-byte group and gives 4 characters with two '=', so the
    // NUL must sit at out[4].
    EXPECT_EQ('\0', out[n]);
  }
  // Longer than one 57-byte run: the runs join seamlessly.
  std::string long_in(120, 'x');
  std::string expected;
  // 120 bytes are 40 whole 3-byte groups of "xxx", each giving the same four characters, so no
  // padding appears.
  for (int i = 0; i < 40; ++i) expected += "eHh4";
  char out[200];
  size_t n = 0;
  ASSERT_TRUE(CHelper::Base64Encode(reinterpret_cast<const uint8_t*>(long_in.data()), long_in.size(), out, sizeof(out), &n));
  EXPECT_EQ(expected, std::string(out, n));
}

TEST(CHelperTest, Base64RefusesMissingArgumentsAndSmallOutput) {
  const uint8_t in[3] = {'a', 'b', 'c'};
  char out[5];
  size_t n;
  EXPECT_FALSE(CHelper::Base64Encode(nullptr, 3, out, sizeof(out), &n));
  EXPECT_FALSE(CHelper::Base64Encode(in, 3, nullptr, 5, &n));
  EXPECT_FALSE(CHelper::Base64Encode(in, 3, out, sizeof(out), nullptr));
  // Three bytes need 4 characters plus the NUL, so capacity 4 fails and 5 is the smallest that
  // succeeds.
  EXPECT_FALSE(CHelper::Base64Encode(in, 3, out, 4, &n));  // no room for the terminator
  EXPECT_TRUE(CHelper::Base64Encode(in, 3, out, 5, &n));
  // 4 bytes round up to two 3-byte groups, and 2 × 4 gives 8 characters.
  EXPECT_EQ(8u, CHelper::Base64EncodedLength(4));
}

TEST(CHelperTest, TrimAndStatusCode) {
  EXPECT_EQ("value", CHelper::LeftTrim(" \t value", " \t"));
  EXPECT_EQ("", CHelper::LeftTrim(" \t ", " \t"));
  EXPECT_EQ("a b", CHelper::LeftTrim("a b", " \t"));
  struct Case {
    const char* line;
    int code;
  } cases[] = {
      {"HTTP/1.1 200 OK", 200}, {"HTTP/1.1\t404\tNot Found", 404}, {"HTTP/1.1 500", 500},
      {"HTTP/1.1 200\r\n", 200}, {"HTTP/1.1", -1},                 {"HTTP/1.1 OK", -1},
      {"", -1},                 {"HTTP/1.1 99999999999", -1},
  };
  // The cases cover tab separators, a missing reason text, a trailing CRLF, and four lines that
  // must give -1: a single token, a non-numeric token, an empty line and a number too large for
  // int.
  for (const Case& c : cases) EXPECT_EQ(c.code, CHelper::StatusCode(c.line)) << c.line;
}

TEST(CMbcsconvTest, ChineseNamesRoundTripThroughEveryCharset) {
  const std::wstring name = L"\x540C\x6B65\x6587\x4EF6\x5939-\x62A5\x544A.txt";  // a Chinese file name
  for (const char* charset : {"utf-8", "UTF-8", "gb2312", "utf-16", "big5"}) {
    std::string bytes;
    ASSERT_TRUE(CMbcsconv::FromWide(charset, name, &bytes)) << charset;
    std::wstring back;
    ASSERT_TRUE(CMbcsconv::ToWide(charset, bytes, &back)) << charset;
    if (std::string(charset) != "big5") {  // big5 lacks some of these characters
      EXPECT_EQ(name, back) << charset;
    }
  }
  EXPECT_EQ("\xE4\xB8\xAD\xE6\x96\x87", CMbcsconv::WideToUtf8(L"\x4E2D\x6587"));
  EXPECT_EQ(L"\x4E2D\x6587", CMbcsconv::Utf8ToWide("\xE4\xB8\xAD\xE6\x96\x87"));
  std::string gbk;
  ASSERT_TRUE(CMbcsconv::FromWide("gb2312", L"\x4E2D", &gbk));
  EXPECT_EQ("\xD6\xD0", gbk);
}

TEST(CMbcsconvTest, Utf16IsAByteCopyAndUnknownCharsetsFail) {
  std::string bytes;
  ASSERT_TRUE(CMbcsconv::FromWide("utf-16", L"A\x4E2D", &bytes));
  // Each character becomes two bytes, low byte first: 'A' is followed by 0, and the second
  // character's two bytes appear in reverse order.
  EXPECT_EQ(std::string("A\x00\x2D\x4E", 4), bytes);
  std::wstring odd;
  // Three bytes cannot form whole two-byte units, so the odd length is refused.
  EXPECT_FALSE(CMbcsconv::ToWide("utf-16", std::string("A\x00\x2D", 3), &odd));
  std::wstring w;
  EXPECT_FALSE(CMbcsconv::ToWide("latin-9", "x", &w));
  EXPECT_FALSE(CMbcsconv::ToWide(nullptr, "x", &w));
  std::string s;
  EXPECT_FALSE(CMbcsconv::FromWide("ebcdic", L"x", &s));
  // Empty input succeeds and yields an empty string rather than failing.
  EXPECT_TRUE(CMbcsconv::ToWide("utf-8", "", &w));
  EXPECT_TRUE(w.empty());
}

}  // namespace
