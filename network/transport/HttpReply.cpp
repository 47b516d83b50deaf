/*
 * Turns a byte stream into HTTP replies incrementally. Parse consumes whole header lines, then
 * body bytes up to Content-Length, and erases what it used from the input, so it can be called
 * again as more bytes arrive. FinishHeader reads the length and the informational headers at the
 * blank line. TakeReply hands the reply out and resets the parser for the next one.
 */
#include "network/transport/HttpReply.h"

#include <algorithm>
#include <cctype>

#include "network/codec/ProtocolText.h"

namespace DiskNetWork {
namespace {

const char kBlanks[] = " \t";

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Lenient reading for the informational headers: leading digits, 0 when none.
uint32_t LeadingNumber(const std::string& text) {
  // For example, "12abc" gives 12 and "abc" gives 0, and any value past 4294967295 is clamped to
  // it.
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0xFFFFFFFFu) return 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

bool ParseDecimal(const std::string& text, uint64_t limit, uint64_t* value) {
  // Only trailing blanks are skipped; values from FinishHeader were already left-trimmed, and here
  // a leading blank fails. An empty or all-blank text also fails.
  size_t end = text.find_last_not_of(kBlanks);
  if (end == std::string::npos) return false;
  uint64_t result = 0;
  for (size_t i = 0; i <= end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
    if (result > limit) return false;
  }
  *value = result;
  return true;
}

CHttpReplyParser::Result CHttpReplyParser::Parse(std::vector<uint8_t>* input) {
  size_t pos = 0;
  Result result = kNeedMore;
  while (!reply_.header_complete) {
    const auto begin = input->begin() + static_cast<std::ptrdiff_t>(pos);
    const auto newline = std::find(begin, input->end(), static_cast<uint8_t>('\n'));
    if (newline == input->end()) {
      // A line still missing its newline counts toward the header limit, so a header sent without
      // line ends cannot grow the buffer past it.
      if (header_bytes_ + (input->size() - pos) > kMaxHeaderBytes) result = kMalformed;
      break;
    }
    const size_t line_bytes = static_cast<size_t>(newline - begin) + 1;
    header_bytes_ += line_bytes;
    if (header_bytes_ > kMaxHeaderBytes) {
      result = kMalformed;
      break;
    }
    std::string line(begin, newline);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pos += line_bytes;
    if (!OnHeaderLine(line)) {
      result = kMalformed;
      break;
    }
  }
  if (result != kMalformed && reply_.header_complete) {
    const size_t missing = reply_.content_length - reply_.body.size();
    const size_t take = std::min(missing, input->size() - pos);
    reply_.body.insert(reply_.body.end(), input->begin() + static_cast<std::ptrdiff_t>(pos),
                       input->begin() + static_cast<std::ptrdiff_t>(pos + take));
    pos += take;
    // A reply is reported only when its body holds exactly Content-Length bytes; until then the
    // partial body stays in the parser across calls.
    if (reply_.body.size() == reply_.content_length) result = kReplyReady;
  }
  // Bytes of a following reply stay in input. Parsed header lines were counted and removed, so the
  // next call resumes after them.
  input->erase(input->begin(), input->begin() + static_cast<std::ptrdiff_t>(pos));
  return result;
}

bool CHttpReplyParser::OnHeaderLine(const std::string& line) {
  if (!status_line_seen_) {
    // Blank lines before a status line (a stray line end after the previous body) are skipped.
    if (line.empty()) return true;
    status_line_seen_ = true;
    const int status = CHelper::StatusCode(line);
    reply_.status = status < 0 ? 0 : static_cast<uint32_t>(status);
    return true;
  }
  if (line.empty()) return FinishHeader();
  reply_.header_text += line;
  reply_.header_text += "\r\n";
  const size_t colon = line.find(':');
  if (colon == std::string::npos) {
    // A header line without a colon is kept with an empty value; when a name repeats, the last
    // value wins.
    reply_.headers[Lower(line)] = std::string();
  } else {
    reply_.headers[Lower(line.substr(0, colon))] = CHelper::LeftTrim(line.substr(colon + 1), kBlanks);
  }
  return true;
}

bool CHttpReplyParser::FinishHeader() {
  reply_.header_complete = 1;
  const auto& headers = reply_.headers;
  auto length = headers.find("content-length");
  if (length != headers.end()) {
    uint64_t value = 0;
    // An unreadable or oversized length leaves no way to find where the reply ends.
    if (!ParseDecimal(length->second, kMaxContentLength, &value)) return false;
    reply_.content_length = static_cast<uint32_t>(value);
  }
  auto it = headers.find("message-status");
  if (it != headers.end()) reply_.message_status = LeadingNumber(it->second);
  it = headers.find("message-response-length");
  if (it != headers.end()) reply_.response_length = LeadingNumber(it->second);
  it = headers.find("message-et");
  if (it != headers.end()) reply_.flag = LeadingNumber(it->second) != 0 ? 1 : 0;
  // The reservation is capped at 64 KiB, so a large declared length does not allocate memory
  // before its bytes arrive.
  reply_.body.reserve(std::min<size_t>(reply_.content_length, 64 * 1024));
  return true;
}

HttpReply HttpReply::Head() const {
  HttpReply head;
  head.header_complete = header_complete;
  head.status = status;
  head.message_status = message_status;
  head.content_length = content_length;
  head.response_length = response_length;
  head.flag = flag;
  head.header_text = header_text;
  head.headers = headers;
  return head;
}

HttpReply CHttpReplyParser::TakeReply() {
  HttpReply reply = std::move(reply_);
  reply_ = HttpReply();
  // Clearing the status-line flag and the header byte count lets the next reply on the stream
  // start fresh.
  status_line_seen_ = false;
  header_bytes_ = 0;
  return reply;
}

}  // namespace DiskNetWork
