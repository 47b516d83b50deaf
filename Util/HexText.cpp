#include "Util/HexText.h"

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

template <class Text>
Text BytesToHex(const uint8_t* bytes, size_t count, HexLetters letters) {
  const char* digits = letters == HexLetters::kLower ? "0123456789abcdef" : "0123456789ABCDEF";
  Text text;
  if (!bytes) return text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    text.push_back(static_cast<typename Text::value_type>(digits[bytes[i] >> 4]));
    text.push_back(static_cast<typename Text::value_type>(digits[bytes[i] & 0x0F]));
  }
  return text;
}

}  // namespace

std::string BytesToHexA(const uint8_t* bytes, size_t count, HexLetters letters) {
  return BytesToHex<std::string>(bytes, count, letters);
}

std::wstring BytesToHexW(const uint8_t* bytes, size_t count) {
  return BytesToHex<std::wstring>(bytes, count, HexLetters::kUpper);
}

bool HexToBytes(const std::string& text, std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (text.size() % 2 != 0) return false;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = DigitValue(text[i]);
    const int low = DigitValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  bytes->swap(out);
  return true;
}
