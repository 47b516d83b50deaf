#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace DiskNetWork {

// One HTTP reply as the HTTP client framed it.
struct HttpReply {
  uint8_t header_complete = 0;   // 1 once the empty line was read
  uint32_t status = 0;           // code of the status line
  uint32_t message_status = 0;   // "message-status", 0 when absent
  uint32_t content_length = 0;   // "content-length", 0 when absent
  uint32_t response_length = 0;  // "message-response-length"
  uint8_t flag = 0;              // "message-et" is nonzero
  std::string header_text;       // every header line read, each followed by "\r\n"
  std::map<std::string, std::string> headers;  // lower-case name -> value without leading blanks
  // Exactly content_length bytes once framed. The socket engine moves them into the reply's
  // packet, so past the engine a record carries its head alone.
  std::vector<uint8_t> body;

  // A framed reply always holds its announced length.
  bool HasBody() const { return content_length != 0; }
  // The record without its body bytes.
  HttpReply Head() const;
};

// Frames HTTP replies out of a byte stream, one after the other on a kept-alive socket. Owned
// and called by one handler at a time.
class CHttpReplyParser {
 public:
  // A header block (status line and header lines) may not exceed this; a reply that does is
  // malformed and the connection must close.
  static constexpr size_t kMaxHeaderBytes = 64 * 1024;
  // Largest body accepted: the largest packet the protocol allows (50 MiB).
  static constexpr uint32_t kMaxContentLength = 0x3200000;

  enum Result { kNeedMore, kReplyReady, kMalformed };

  // Consumes bytes from the front of *input. After kReplyReady, TakeReply hands the reply out and
  // the caller calls Parse again for what follows it.
  Result Parse(std::vector<uint8_t>* input);
  HttpReply TakeReply();

 private:
  bool OnHeaderLine(const std::string& line);
  bool FinishHeader();

  HttpReply reply_;
  bool status_line_seen_ = false;
  size_t header_bytes_ = 0;
};

// Reads a decimal number that must be the whole text (trailing blanks allowed); false on anything
// else or a value above `limit`.
bool ParseDecimal(const std::string& text, uint64_t limit, uint64_t* value);

}  // namespace DiskNetWork
