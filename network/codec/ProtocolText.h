// Text helpers of the protocol: CHelper (base64 for proxy credentials, header trimming, HTTP
// status codes) and DiskNetWork::CMbcsconv (character-set conversions of the protocol's strings).
// All functions are stateless and may be called from any thread.
#ifndef NETWORK_PROTOCOLTEXT_H_
#define NETWORK_PROTOCOLTEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>

class CHelper {
 public:
  // Characters base64 needs for `length` input bytes, without the terminating NUL.
  static size_t Base64EncodedLength(size_t length);
  // Standard base64 (A-Z a-z 0-9 + /, '=' padding, no line breaks) into `out`, which must hold
  // Base64EncodedLength(length) + 1 characters (the text is always NUL-terminated). False when
  // an argument is missing or the output does not fit; *out_length is the text length.
  static bool Base64Encode(const uint8_t* input, size_t length, char* out, size_t out_capacity, size_t* out_length);
  // The text without its leading characters that belong to `set`.
  static std::string LeftTrim(const std::string& text, const char* set);
  // The second blank- or tab-separated token of an HTTP status line as a number; -1 when there
  // is none or it is not a decimal number.
  static int StatusCode(const std::string& status_line);
};

namespace DiskNetWork {

class CMbcsconv {
 public:
  // Character-set names: "gb2312", "utf-8", "big5", "utf-16" (case-insensitive). "utf-16" is
  // a byte copy of little-endian UTF-16. False for an unknown name or text the system refuses.
  static bool ToWide(const char* charset, const std::string& bytes, std::wstring* out);
  static bool FromWide(const char* charset, const std::wstring& text, std::string* out);

  static std::string WideToUtf8(const std::wstring& text);
  static std::wstring Utf8ToWide(const std::string& bytes);
};

}  // namespace DiskNetWork

#endif  // NETWORK_PROTOCOLTEXT_H_
