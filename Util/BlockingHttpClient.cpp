#include "Util/BlockingHttpClient.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace Http {

namespace {

bool StartWinsock() {
  static bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

std::string Lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r')) --e;
  return text.substr(b, e - b);
}

bool ParseDecimal(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 19) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

constexpr size_t kBufferSize = 256 * 1024;
constexpr size_t kMaxHead = 64 * 1024;

}  // namespace

bool ParseUrl(const std::string& text, Url* out) {
  const std::string scheme = "http://";
  if (text.size() <= scheme.size() || Lower(text.substr(0, scheme.size())) != scheme) return false;
  std::string rest = text.substr(scheme.size());
  size_t slash = rest.find('/');
  std::string authority = slash == std::string::npos ? rest : rest.substr(0, slash);
  out->target = slash == std::string::npos ? "/" : rest.substr(slash);
  size_t colon = authority.rfind(':');
  out->port = 80;
  if (colon != std::string::npos) {
    uint64_t port = 0;
    if (!ParseDecimal(authority.substr(colon + 1), &port) || port == 0 || port > 65535) return false;
    out->port = static_cast<uint16_t>(port);
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return false;
  for (char c : authority) {
    if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
  }
  for (char c : out->target) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  out->host = authority;
  return true;
}

std::string Response::Header(const std::string& lowerName) const {
  auto h = headers.find(lowerName);
  return h == headers.end() ? std::string() : h->second;
}

bool Response::NumberHeader(const std::string& lowerName, uint64_t* value) const {
  auto h = headers.find(lowerName);
  return h != headers.end() && ParseDecimal(h->second, value);
}

CConnection::CConnection() : socket_(INVALID_SOCKET), buffer_(kBufferSize) {}

CConnection::~CConnection() { Close(); }

bool CConnection::IsOpen() const { return socket_ != INVALID_SOCKET; }

void CConnection::Close() {
  if (socket_ != INVALID_SOCKET) closesocket(static_cast<SOCKET>(socket_));
  socket_ = INVALID_SOCKET;
  bufferStart_ = bufferEnd_ = 0;
  bodyLeft_ = 0;
  bodyToClose_ = false;
}

namespace {

// A socket connected to one address, with the connection's time-outs and buffers; INVALID_SOCKET
// when it cannot be made or connected.
SOCKET ConnectSocket(const sockaddr* address, int length, int family, int type, int protocol, uint32_t timeoutMs) {
  SOCKET s = socket(family, type, protocol);
  if (s == INVALID_SOCKET) return s;
  DWORD timeout = timeoutMs;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
  // Large socket buffers: every recv and send crosses into the system, so fewer, bigger
  // ones move the bytes much faster.
  int bufferBytes = 4 * 1024 * 1024;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bufferBytes), sizeof(bufferBytes));
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bufferBytes), sizeof(bufferBytes));
  BOOL noDelay = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof(noDelay));
  if (connect(s, address, length) == 0) return s;
  closesocket(s);
  return INVALID_SOCKET;
}

}  // namespace

bool CConnection::Connect(const std::string& host, uint16_t port, uint32_t timeoutMs) {
  Close();
  if (!StartWinsock()) return false;
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  char portText[8];
  _snprintf(portText, sizeof(portText) - 1, "%u", static_cast<unsigned>(port));
  portText[sizeof(portText) - 1] = '\0';
  if (getaddrinfo(host.c_str(), portText, &hints, &found) != 0 || !found) return false;
  SOCKET s = INVALID_SOCKET;
  for (addrinfo* a = found; a && s == INVALID_SOCKET; a = a->ai_next) {
    s = ConnectSocket(a->ai_addr, static_cast<int>(a->ai_addrlen), a->ai_family, a->ai_socktype, a->ai_protocol,
                      timeoutMs);
  }
  freeaddrinfo(found);
  if (s == INVALID_SOCKET) return false;
  socket_ = static_cast<uintptr_t>(s);
  host_ = host;
  port_ = port;
  return true;
}

bool CConnection::ConnectThrough(uint32_t proxyAddress, uint16_t proxyPort, const std::string& host, uint16_t port,
                                 uint32_t timeoutMs, const std::function<bool(CConnection&)>& tunnel) {
  Close();
  if (!StartWinsock()) return false;
  sockaddr_in proxy = {};
  proxy.sin_family = AF_INET;
  proxy.sin_addr.s_addr = proxyAddress;
  proxy.sin_port = proxyPort;
  SOCKET s = ConnectSocket(reinterpret_cast<const sockaddr*>(&proxy), sizeof(proxy), AF_INET, SOCK_STREAM,
                           IPPROTO_TCP, timeoutMs);
  if (s == INVALID_SOCKET) return false;
  socket_ = static_cast<uintptr_t>(s);
  host_ = host;
  port_ = port;
  if (tunnel(*this) && IsOpen()) return true;
  Close();
  return false;
}

void CConnection::Unread(const void* data, size_t size) {
  if (size == 0) return;
  // Only right after a tunnel's dialogue, when nothing else is buffered.
  if (buffer_.size() < size) buffer_.resize(size);
  memcpy(buffer_.data(), data, size);
  bufferStart_ = 0;
  bufferEnd_ = size;
}

bool CConnection::SendAll(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
    int sent = send(static_cast<SOCKET>(socket_), p, chunk, 0);
    if (sent <= 0) {
      Close();
      return false;
    }
    p += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

std::string CConnection::Head(const std::string& method, const std::string& target, const Headers& headers,
                              uint64_t bodyLength) const {
  std::string head = method + " " + target + " HTTP/1.1\r\nHost: " + host_;
  if (port_ != 80) head += ":" + std::to_string(port_);
  head += "\r\n";
  for (auto& h : headers) head += h.first + ": " + h.second + "\r\n";
  if (method != "GET" || bodyLength > 0) head += "Content-Length: " + std::to_string(bodyLength) + "\r\n";
  head += "\r\n";
  return head;
}

bool CConnection::SendHead(const std::string& method, const std::string& target, const Headers& headers,
                           uint64_t bodyLength) {
  if (!IsOpen()) return false;
  const std::string head = Head(method, target, headers, bodyLength);
  return SendAll(head.data(), head.size());
}

bool CConnection::SendRequest(const std::string& method, const std::string& target, const Headers& headers,
                              const void* body, size_t bodyLength) {
  if (!IsOpen()) return false;
  const std::string head = Head(method, target, headers, bodyLength);
  if (bodyLength == 0 || bodyLength > (1u << 30)) {
    return SendAll(head.data(), head.size()) && (bodyLength == 0 || SendAll(body, bodyLength));
  }
  WSABUF parts[2];
  parts[0].buf = const_cast<char*>(head.data());
  parts[0].len = static_cast<ULONG>(head.size());
  parts[1].buf = static_cast<char*>(const_cast<void*>(body));
  parts[1].len = static_cast<ULONG>(bodyLength);
  DWORD sent = 0;
  if (WSASend(static_cast<SOCKET>(socket_), parts, 2, &sent, 0, nullptr, nullptr) != 0) {
    Close();
    return false;
  }
  // A blocking socket sends everything; whatever it did not is sent the plain way.
  if (sent < head.size()) {
    return SendAll(head.data() + sent, head.size() - sent) && SendAll(body, bodyLength);
  }
  const size_t bodySent = sent - head.size();
  return bodySent >= bodyLength || SendAll(static_cast<const char*>(body) + bodySent, bodyLength - bodySent);
}

int64_t CConnection::RawRead(void* buffer, size_t capacity) {
  if (bufferStart_ < bufferEnd_) {
    size_t n = bufferEnd_ - bufferStart_ < capacity ? bufferEnd_ - bufferStart_ : capacity;
    memcpy(buffer, &buffer_[bufferStart_], n);
    bufferStart_ += n;
    return static_cast<int64_t>(n);
  }
  if (!IsOpen()) return -1;
  int want = capacity > (1u << 30) ? (1 << 30) : static_cast<int>(capacity);
  int got = recv(static_cast<SOCKET>(socket_), static_cast<char*>(buffer), want, 0);
  if (got < 0) {
    Close();
    return -1;
  }
  return got;
}

bool CConnection::ReadHead(Response* response) {
  *response = Response();
  std::string head;
  for (;;) {
    if (bufferStart_ == bufferEnd_) {
      bufferStart_ = bufferEnd_ = 0;
      if (!IsOpen()) return false;
      int got = recv(static_cast<SOCKET>(socket_), buffer_.data(), static_cast<int>(buffer_.size()), 0);
      if (got <= 0) {
        Close();
        return false;
      }
      bufferEnd_ = static_cast<size_t>(got);
    }
    size_t before = head.size();
    head.append(&buffer_[bufferStart_], bufferEnd_ - bufferStart_);
    size_t end = head.find("\r\n\r\n");
    if (end != std::string::npos) {
      bufferStart_ += end + 4 - before;
      head.resize(end + 2);
      break;
    }
    bufferStart_ = bufferEnd_;
    if (head.size() > kMaxHead) {
      Close();
      return false;
    }
  }
  size_t lineEnd = head.find("\r\n");
  std::string statusLine = head.substr(0, lineEnd);
  if (statusLine.compare(0, 5, "HTTP/") != 0) {
    Close();
    return false;
  }
  size_t space = statusLine.find(' ');
  uint64_t status = 0;
  if (space == std::string::npos || !ParseDecimal(statusLine.substr(space + 1, 3), &status)) {
    Close();
    return false;
  }
  response->status = static_cast<int>(status);
  size_t pos = lineEnd + 2;
  while (pos < head.size()) {
    size_t next = head.find("\r\n", pos);
    if (next == std::string::npos) next = head.size();
    std::string line = head.substr(pos, next - pos);
    pos = next + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    response->headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
  }
  response->hasLength = response->NumberHeader("content-length", &response->contentLength);
  if (response->Header("transfer-encoding").size() > 0) {
    Close();  // chunked bodies are not used by the content server
    return false;
  }
  bodyLeft_ = response->hasLength ? response->contentLength : 0;
  bodyToClose_ = !response->hasLength;
  return true;
}

int64_t CConnection::ReadBody(void* buffer, size_t capacity) {
  if (bodyToClose_) {
    int64_t got = RawRead(buffer, capacity);
    if (got <= 0) {
      Close();
      return got < 0 ? -1 : 0;
    }
    return got;
  }
  if (bodyLeft_ == 0) return 0;
  size_t want = bodyLeft_ < capacity ? static_cast<size_t>(bodyLeft_) : capacity;
  int64_t got = RawRead(buffer, want);
  if (got <= 0) {
    Close();
    return -1;
  }
  bodyLeft_ -= static_cast<uint64_t>(got);
  return got;
}

bool CConnection::SkipBody() {
  char scratch[16384];
  for (;;) {
    int64_t got = ReadBody(scratch, sizeof(scratch));
    if (got == 0) return true;
    if (got < 0) return false;
  }
}

bool FetchOnce(const Url& url, const std::string& method, const Headers& headers, const std::string& body,
               uint32_t timeoutMs, size_t max_body, Response* response, std::string* reply_body) {
  reply_body->clear();
  CConnection connection;
  if (!connection.Connect(url.host, url.port, timeoutMs)) return false;
  if (!connection.SendHead(method, url.target, headers, body.size())) return false;
  if (!body.empty() && !connection.SendAll(body.data(), body.size())) return false;
  if (!connection.ReadHead(response)) return false;
  if (response->hasLength && response->contentLength > max_body) return false;
  char chunk[16384];
  for (;;) {
    const int64_t got = connection.ReadBody(chunk, sizeof(chunk));
    if (got == 0) return true;
    if (got < 0 || reply_body->size() + static_cast<size_t>(got) > max_body) return false;
    reply_body->append(chunk, static_cast<size_t>(got));
  }
}

}  // namespace Http
