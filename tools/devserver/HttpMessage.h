// HTTP/1.1 request parsing and response building of the development storage server.
//
// The request line is taken apart the way the storage client writes it, which is not always
// RFC-clean: the heartbeat line reads "POST /Request to HeartbeatServer?... HTTP/1.1", with
// spaces inside the target. So the method is the first blank-separated token, the version the
// last, and the target everything in between. Pure functions; any thread.
#ifndef TOOLS_DEVSERVER_HTTPMESSAGE_H_
#define TOOLS_DEVSERVER_HTTPMESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace devserver {

// Limits on what one request may carry.
constexpr size_t kMaxHeadBytes = 64 * 1024;              // request line and headers
constexpr uint64_t kMaxProtocolBody = 50ull * 1024 * 1024;  // a storage-protocol POST
constexpr uint64_t kMaxChunkBody = 4ull * 1024 * 1024;     // one content PUT
constexpr uint64_t kMaxAdminBody = 50ull * 1024 * 1024;    // admin put of a whole file
constexpr uint64_t kMaxOtherBody = 64 * 1024;

struct HttpRequest {
  std::string method;   // "POST"
  std::string target;   // "/fcgi-bin/ambercon?vunumber=1&..." exactly as sent
  std::string version;  // "HTTP/1.1"
  std::string path;     // target up to '?', percent-decoding not applied
  std::string query;    // after '?', empty when none
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
  uint64_t content_length = 0;
  std::string body;

  // Value of the first header with this lower-case name, or null.
  const std::string* Header(const std::string& lower_name) const;
  // Whether the connection stays open after the reply (HTTP/1.1 unless "Connection: close";
  // HTTP/1.0 only with "Connection: keep-alive").
  bool KeepAlive() const;
};

enum class HeadParse {
  kNeedMore,        // no empty line yet, and still within the limit
  kComplete,        // *head_length bytes form the head; the body follows
  kBadRequest,      // malformed line, header or Content-Length
  kHeadTooLarge,    // no end of head within kMaxHeadBytes
  kNotImplemented,  // Transfer-Encoding other than identity
};

// Parses the head at the start of `data`. On kComplete fills `out` (without the body) and sets
// *head_length to the bytes up to and including the empty line. Lines may end in CRLF or LF.
HeadParse ParseRequestHead(const char* data, size_t size, HttpRequest* out, size_t* head_length);

// Query text "a=1&b=x%20y" as a map (later duplicates are ignored). Values and names are
// percent-decoded; '+' stays '+'. False when an escape is malformed.
bool ParseQuery(const std::string& query, std::map<std::string, std::string>* out);
std::string PercentDecode(const std::string& text, bool* ok);
// Escapes everything except the unreserved characters A-Z a-z 0-9 - . _ ~ and '/'.
std::string PercentEncode(const std::string& text);

// A complete response: status line, the given headers, Content-Length (always), the
// Connection header, the body.
struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  void AddHeader(const std::string& name, const std::string& value) { headers.emplace_back(name, value); }
};
std::string SerializeResponse(const HttpResponse& response, bool keep_alive);
const char* ReasonPhrase(int status);

// Strict unsigned decimal: digits only, no sign or blanks, no overflow of `max`.
bool ParseDecimal(const std::string& text, uint64_t max, uint64_t* out);

}  // namespace devserver

#endif  // TOOLS_DEVSERVER_HTTPMESSAGE_H_
