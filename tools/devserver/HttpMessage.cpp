#include "tools/devserver/HttpMessage.h"

#include <cstring>

namespace devserver {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool IsTokenChar(char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits the head into lines (without their CR LF / LF).
void SplitLines(const char* data, size_t size, std::vector<std::string>* lines) {
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\n') continue;
    size_t end = i;
    if (end > start && data[end - 1] == '\r') --end;
    lines->emplace_back(data + start, end - start);
    start = i + 1;
  }
}

bool ParseRequestLine(const std::string& line, HttpRequest* out) {
  if (line.empty() || line.find('\0') != std::string::npos) return false;
  for (char c : line) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return false;
  }
  const size_t first = line.find(' ');
  const size_t last = line.rfind(' ');
  if (first == std::string::npos || first == last) return false;
  out->method = line.substr(0, first);
  out->version = line.substr(last + 1);
  out->target = line.substr(first + 1, last - first - 1);
  if (out->method.empty() || out->target.empty()) return false;
  for (char c : out->method) {
    if (!IsTokenChar(c)) return false;
  }
  if (out->version != "HTTP/1.1" && out->version != "HTTP/1.0") return false;
  if (out->target[0] != '/') return false;
  const size_t q = out->target.find('?');
  out->path = out->target.substr(0, q);
  out->query = q == std::string::npos ? std::string() : out->target.substr(q + 1);
  return true;
}

}  // namespace

const std::string* HttpRequest::Header(const std::string& lower_name) const {
  for (const auto& h : headers) {
    if (h.first == lower_name) return &h.second;
  }
  return nullptr;
}

bool HttpRequest::KeepAlive() const {
  const std::string* c = Header("connection");
  const std::string value = c ? Lower(*c) : std::string();
  if (version == "HTTP/1.0") return value == "keep-alive";
  return value != "close";
}

bool ParseDecimal(const std::string& text, uint64_t max, uint64_t* out) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    if (v > (max - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

HeadParse ParseRequestHead(const char* data, size_t size, HttpRequest* out, size_t* head_length) {
  // Find the end of the head: an empty line ("\r\n\r\n" or "\n\n").
  size_t end = std::string::npos;
  const size_t scan = size < kMaxHeadBytes ? size : kMaxHeadBytes;
  for (size_t i = 0; i < scan; ++i) {
    if (data[i] != '\n') continue;
    if (i + 1 < size && data[i + 1] == '\n') {
      end = i + 2;
      break;
    }
    if (i + 2 < size && data[i + 1] == '\r' && data[i + 2] == '\n') {
      end = i + 3;
      break;
    }
  }
  if (end == std::string::npos) return size >= kMaxHeadBytes ? HeadParse::kHeadTooLarge : HeadParse::kNeedMore;
  if (end > kMaxHeadBytes) return HeadParse::kHeadTooLarge;

  std::vector<std::string> lines;
  SplitLines(data, end, &lines);
  // Drop the trailing empty line.
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return HeadParse::kBadRequest;

  HttpRequest req;
  if (!ParseRequestLine(lines[0], &req)) return HeadParse::kBadRequest;

  bool have_length = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return HeadParse::kBadRequest;
    const std::string name = line.substr(0, colon);
    for (char c : name) {
      if (!IsTokenChar(c)) return HeadParse::kBadRequest;
    }
    std::string value = Trim(line.substr(colon + 1));
    for (char c : value) {
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return HeadParse::kBadRequest;
    }
    const std::string lname = Lower(name);
    if (lname == "content-length") {
      uint64_t n = 0;
      if (!ParseDecimal(value, UINT64_MAX, &n)) return HeadParse::kBadRequest;
      if (have_length && n != req.content_length) return HeadParse::kBadRequest;
      have_length = true;
      req.content_length = n;
    } else if (lname == "transfer-encoding") {
      if (Lower(value) != "identity") return HeadParse::kNotImplemented;
    }
    req.headers.emplace_back(lname, value);
  }
  *out = std::move(req);
  *head_length = end;
  return HeadParse::kComplete;
}

std::string PercentDecode(const std::string& text, bool* ok) {
  std::string out;
  out.reserve(text.size());
  *ok = true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) {
      *ok = false;
      return std::string();
    }
    const int hi = HexValue(text[i + 1]);
    const int lo = HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) {
      *ok = false;
      return std::string();
    }
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool ParseQuery(const std::string& query, std::map<std::string, std::string>* out) {
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    const std::string part = query.substr(start, amp - start);
    if (!part.empty()) {
      const size_t eq = part.find('=');
      bool ok1 = true, ok2 = true;
      const std::string name = PercentDecode(part.substr(0, eq), &ok1);
      const std::string value = eq == std::string::npos ? std::string() : PercentDecode(part.substr(eq + 1), &ok2);
      if (!ok1 || !ok2) return false;
      out->emplace(name, value);
    }
    start = amp + 1;
  }
  return true;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

std::string SerializeResponse(const HttpResponse& response, bool keep_alive) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + ReasonPhrase(response.status) + "\r\n";
  for (const auto& h : response.headers) out += h.first + ": " + h.second + "\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += keep_alive ? "Connection: Keep-Alive\r\n" : "Connection: close\r\n";
  out += "\r\n";
  out += response.body;
  return out;
}

}  // namespace devserver
