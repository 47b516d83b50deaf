/*
 * Table tests for the two text decoders. Each case names the rule of DecodeStorageSerial it shows,
 * and IdentifyWith lays out IDENTIFY data the way a drive sends it.
 */
#include "services/identity/DiskText.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DecodeStorageSerialTest, HexPlainAndSwappedTexts) {
  struct Case {
    const char* what;
    std::string text;
    bool swap;
    std::string result;
  };
  // In the zero-byte case the blanks become "00", so "  5744" builds 0x00 first and the text ends
  // before "WD".
  const Case cases[] = {
      {"hex pairs", "5744", false, "WD"},
      {"hex with upper-case digits", "4A4b", false, "JK"},
      {"blanks count as zero digits", "5744  ", false, "WD"},
      {"a zero byte ends the built text", "  5744", false, ""},
      {"hex that builds an unprintable byte is plain text", "0157", false, "0157"},
      {"hex with an odd last digit drops it", "57445", false, "WD"},
      {"plain text", "WD-WX1234", false, "WD-WX1234"},
      {"plain text ends at an unprintable character", std::string("AB\x01" "CD"), false, "AB"},
      {"blanks are cut from both ends", "  S3Z9NX0  ", false, "S3Z9NX0"},
      {"blanks alone read as hex zeros", "   ", false, ""},
      {"plain text of nothing but blanks stays", std::string("   \x01"), false, "   "},
      {"swapped pairs", "WDXW1234", true, "DWWX2143"},
      {"swapped hex", "44575857", true, "WDWX"},
      {"odd length loses its last character when swapped", "ABC", true, "BA"},
      // " 1" would build the unprintable 0x01, so this is plain text: swapped "1 2A B", then cut.
      {"swapped plain text is cut after the swap", " 1A2B ", true, "1 2A B"},
      {"empty", "", true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, DecodeStorageSerial(c.text, c.swap)) << c.what;
}

std::vector<uint8_t> IdentifyWith(int first_word, const std::string& text) {
  // All other bytes stay zero, so any text after the written one ends at a zero byte.
  std::vector<uint8_t> data(512, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    // High byte first within each little-endian word.
    data[first_word * 2 + (i ^ 1)] = static_cast<uint8_t>(text[i]);
  }
  return data;
}

TEST(IdentifyWordsTextTest, WordsAreByteSwappedAndTrailingBlanksCut) {
  // The 21-character text overflows words 10-19 by one byte. Those words hold its first 20
  // characters, whose three trailing blanks are cut while the two leading ones stay.
  std::vector<uint8_t> data = IdentifyWith(10, "  WD-WCC4E1234567    ");
  EXPECT_EQ("  WD-WCC4E1234567", IdentifyWordsText(data.data(), 10, 19));
  data = IdentifyWith(27, "ST1000DM003");  // odd length: the last word holds one character and a zero
  // "ST1000DM003" fills five and a half words, and the zeros after it end the text well before
  // word 46.
  EXPECT_EQ("ST1000DM003", IdentifyWordsText(data.data(), 27, 46));
  // Firmware words 23-26 were never written, so their first byte is zero and the text is empty.
  EXPECT_EQ("", IdentifyWordsText(data.data(), 23, 26));
}

}  // namespace
