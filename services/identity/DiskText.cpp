/*
 * Turns raw drive texts into strings. IdentifyWordsText unpacks byte-swapped IDENTIFY words.
 * DecodeStorageSerial tries DecodeHex first, falls back to the printable prefix, then optionally
 * swaps pairs and trims.
 */
#include "services/identity/DiskText.h"

#include <cctype>
#include <utility>

namespace {

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsPrintable(unsigned char c) { return std::isprint(c) != 0; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Step 1: the text as hexadecimal pairs; false when it is not.
bool DecodeHex(const std::string& text, std::string* bytes) {
  bytes->clear();
  int high = -1;
  for (char c : text) {
    // Digits are lowered first because HexValue knows only lower-case letters, so "4A" becomes
    // "4a", value 0x4A.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (IsBlank(c)) c = '0';
    const int value = HexValue(c);
    if (value < 0) return false;
    if (high < 0) {
      high = value;
      continue;
    }
    const unsigned char byte = static_cast<unsigned char>(high * 16 + value);
    high = -1;
    // A zero byte passes here and is cut at the end, so "0057" succeeds but builds an empty text.
    if (byte != 0 && !IsPrintable(byte)) return false;
    bytes->push_back(static_cast<char>(byte));
  }
  // A digit still left in `high` at the end is dropped without error: "57445" gives "WD".
  const size_t zero = bytes->find('\0');
  if (zero != std::string::npos) bytes->resize(zero);
  return true;
}

}  // namespace

std::string IdentifyWordsText(const uint8_t* identify, int first, int last) {
  std::string text;
  for (int word = first; word <= last; ++word) {
    const uint8_t low = identify[word * 2];
    const uint8_t high = identify[word * 2 + 1];
    // The high byte comes first, so a word stored as bytes 'D','W' reads "WD".
    text.push_back(static_cast<char>(high));
    text.push_back(static_cast<char>(low));
  }
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string DecodeStorageSerial(const std::string& text, bool swap_pairs) {
  std::string result;
  if (!DecodeHex(text, &result)) {
    size_t end = 0;
    while (end < text.size() && IsPrintable(static_cast<unsigned char>(text[end]))) ++end;
    result = text.substr(0, end);
  }
  if (swap_pairs && !result.empty()) {
    // An odd length loses its last character before swapping: "ABC" becomes "BA".
    if (result.size() % 2 != 0) result.pop_back();
    for (size_t i = 0; i + 1 < result.size(); i += 2) std::swap(result[i], result[i + 1]);
  }
  const size_t begin = result.find_first_not_of(" \t\n\v\f\r");
  if (begin == std::string::npos) return result;  // empty, or nothing but blanks: unchanged
  const size_t end = result.find_last_not_of(" \t\n\v\f\r");
  return result.substr(begin, end - begin + 1);
}
