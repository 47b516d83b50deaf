// Random tokens, hexadecimal text and token digests of the development storage server.
// Secrets (credentials, upload keys, cookies) are stored only as digests; the server hands
// out the token once and compares digests afterwards. Any thread.
#ifndef TOOLS_DEVSERVER_TOKENS_H_
#define TOOLS_DEVSERVER_TOKENS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace devserver {

// `count` bytes from the system's random generator.
std::vector<uint8_t> RandomBytes(size_t count);
// `count` random bytes none of which is zero: keys that a client may keep as C strings (or
// whose trailing zero a reader may drop) survive whole.
std::vector<uint8_t> RandomNonZeroBytes(size_t count);
// Upper-case hexadecimal, two characters a byte.
std::string HexUpper(const uint8_t* data, size_t count);
inline std::string HexUpper(const std::vector<uint8_t>& v) { return HexUpper(v.data(), v.size()); }
// Either case; false on an odd length or a non-hex character.
bool HexDecode(const std::string& text, std::vector<uint8_t>* out);
// The digest under which a token is stored (SHA-1 of its bytes).
std::vector<uint8_t> TokenDigest(const uint8_t* data, size_t count);
inline std::vector<uint8_t> TokenDigest(const std::string& s) {
  return TokenDigest(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
// Equal-time comparison of two byte runs.
bool ConstantTimeEqual(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// Salted, stretched password digest (SHA-1 iterated; enough for a development server).
std::vector<uint8_t> PasswordDigest(const std::string& password, const std::vector<uint8_t>& salt);

// The password block a client's secure password edit gives out: the MD5 digest of the password
// as typed (UTF-8). The store keeps PasswordDigest of the block's hex text beside the password's.
constexpr size_t kPasswordBlockBytes = 16;
std::vector<uint8_t> PasswordBlockOf(const std::string& password);
std::string PasswordBlockText(const std::vector<uint8_t>& block);

// UTF-8 <-> UTF-16 for paths of the data folder.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

}  // namespace devserver

#endif  // TOOLS_DEVSERVER_TOKENS_H_
