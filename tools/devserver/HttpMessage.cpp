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

// The next line of [*at, end) (without its CR LF / LF) as [*begin, *stop); *at moves past it.
// The head's lines all end in LF (its end was found by its empty line).
void NextLine(const char** at, const char* end, const char** begin, const char** stop) {
  *begin = *at;
  const char* lf = static_cast<const char*>(std::memchr(*at, '\n', static_cast<size_t>(end - *at)));
  if (!lf) lf = end;
  *stop = lf > *begin && lf[-1] == '\r' ? lf - 1 : lf;
  *at = lf < end ? lf + 1 : end;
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

  // The lines are read where they lie: only what the request keeps is copied.
  const char* at = data;
  const char* const head_end = data + end;
  const char* line_begin;
  const char* line_end;
  NextLine(&at, head_end, &line_begin, &line_end);
  HttpRequest req;
  if (line_begin == line_end || !ParseRequestLine(std::string(line_begin, line_end), &req)) return HeadParse::kBadRequest;

  bool have_length = false;
  std::string name;
  while (at < head_end) {
    NextLine(&at, head_end, &line_begin, &line_end);
    if (line_begin == line_end) break;  // the empty line that ends the head
    const char* colon = static_cast<const char*>(std::memchr(line_begin, ':', static_cast<size_t>(line_end - line_begin)));
    if (!colon || colon == line_begin) return HeadParse::kBadRequest;
    name.assign(line_begin, colon);
    for (char& c : name) {
      if (!IsTokenChar(c)) return HeadParse::kBadRequest;
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const char* value_begin = colon + 1;
    const char* value_end = line_end;
    while (value_begin < value_end && (*value_begin == ' ' || *value_begin == '\t')) ++value_begin;
    while (value_end > value_begin && (value_end[-1] == ' ' || value_end[-1] == '\t')) --value_end;
    for (const char* c = value_begin; c < value_end; ++c) {
      if ((static_cast<unsigned char>(*c) < 0x20 && *c != '\t') || *c == 0x7f) return HeadParse::kBadRequest;
    }
    req.headers.emplace_back(name, std::string(value_begin, value_end));
    const std::string& value = req.headers.back().second;
    if (name == "content-length") {
      uint64_t n = 0;
      if (!ParseDecimal(value, UINT64_MAX, &n)) return HeadParse::kBadRequest;
      if (have_length && n != req.content_length) return HeadParse::kBadRequest;
      have_length = true;
      req.content_length = n;
    } else if (name == "transfer-encoding") {
      if (Lower(value) != "identity") return HeadParse::kNotImplemented;
    }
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
  // Built in one piece of storage: a reply per exchange, so no temporaries.
  size_t size = 96 + response.body.size();
  for (const auto& h : response.headers) size += h.first.size() + h.second.size() + 4;
  std::string out;
  out.reserve(size);
  out += "HTTP/1.1 ";
  out += std::to_string(response.status);
  out += ' ';
  out += ReasonPhrase(response.status);
  out += "\r\n";
  for (const auto& h : response.headers) {
    out += h.first;
    out += ": ";
    out += h.second;
    out += "\r\n";
  }
  out += "Content-Length: ";
  out += std::to_string(response.body.size());
  out += keep_alive ? "\r\nConnection: Keep-Alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
  out += response.body;
  return out;
}

}  // namespace devserver
