/*
 * Implements the server's token helpers on Windows. Random bytes come from BCrypt's
 * system-preferred generator, hex text and the SHA-1/MD5 digests come from the Util routines, and
 * UTF-8/UTF-16 conversion uses the Win32 code-page calls. A token is kept as its TokenDigest and
 * later matched with ConstantTimeEqual, whose loop reads every byte whatever their values. No
 * function keeps state between calls.
 */
#include "tools/devserver/Tokens.h"

#include <windows.h>
#include <bcrypt.h>

#include "Util/Digest.h"
#include "Util/HexText.h"

namespace devserver {

std::vector<uint8_t> RandomBytes(size_t count) {
  std::vector<uint8_t> out(count);
  // An empty request returns before BCryptGenRandom, so the data pointer of an empty vector is
  // never handed to it.
  if (count == 0) return out;
  // Any nonzero status counts as failure.
  if (BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    // No system generator: never hand out predictable tokens.
    std::abort();
  }
  return out;
}

std::vector<uint8_t> RandomNonZeroBytes(size_t count) {
  std::vector<uint8_t> out = RandomBytes(count);
  // Each zero byte is redrawn alone until it is nonzero, so every byte ends in 1..255; each redraw
  // is zero again with a chance of 1 in 256.
  for (uint8_t& b : out) {
    while (b == 0) b = RandomBytes(1)[0];
  }
  return out;
}

std::string HexUpper(const uint8_t* data, size_t count) { return BytesToHexA(data, count); }

bool HexDecode(const std::string& text, std::vector<uint8_t>* out) { return HexToBytes(text, out); }

std::vector<uint8_t> TokenDigest(const uint8_t* data, size_t count) {
  std::vector<uint8_t> out(kSha1DigestSize);
  ComputeSha1(data, count, out.data());
  return out;
}

bool ConstantTimeEqual(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Only a length mismatch returns early; equal-length inputs are always scanned to the end.
  if (a.size() != b.size()) return false;
  uint8_t diff = 0;
  // Differences are OR-ed together instead of returning at the first one: {1,2} against {1,3}
  // leaves diff at 1 only after both bytes.
  for (size_t i = 0; i < a.size(); ++i) diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

std::vector<uint8_t> PasswordDigest(const std::string& password, const std::vector<uint8_t>& salt) {
  // The first SHA-1 covers salt then password. Each of the 4096 rounds hashes previous digest,
  // salt and password, so the result costs 4097 SHA-1 calls.
  std::vector<uint8_t> state(salt);
  state.insert(state.end(), password.begin(), password.end());
  uint8_t digest[kSha1DigestSize];
  ComputeSha1(state.data(), state.size(), digest);
  for (int i = 0; i < 4096; ++i) {
    std::vector<uint8_t> round(digest, digest + kSha1DigestSize);
    round.insert(round.end(), salt.begin(), salt.end());
    round.insert(round.end(), password.begin(), password.end());
    ComputeSha1(round.data(), round.size(), digest);
  }
  return std::vector<uint8_t>(digest, digest + kSha1DigestSize);
}

std::vector<uint8_t> PasswordBlockOf(const std::string& password) {
  std::vector<uint8_t> block(kPasswordBlockBytes);
  // The MD5 covers the string's bytes exactly as given; nothing here converts the text.
  ComputeMd5(password.data(), password.size(), block.data());
  return block;
}

std::string PasswordBlockText(const std::vector<uint8_t>& block) { return HexUpper(block); }

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  // The first call, with no buffer, returns the UTF-16 length needed; 0 or less means failure and
  // gives an empty string, as empty input does.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

}  // namespace devserver
