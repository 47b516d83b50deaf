#pragma once

// A small blocking HTTP/1.1 client: one keep-alive connection, requests with a known body
// length, responses with Content-Length (or read to the end of the connection). Used by the
// transfer engines and the platform services' stand-ins for the suite's components. One thread
// uses a connection at a time; every socket wait ends after the connection's time-out.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Http {

struct Url {
  std::string host;
  uint16_t port = 80;
  std::string target;  // path and query, starting with '/'
};
// "http://host[:port]/target"; false for anything else.
bool ParseUrl(const std::string& text, Url* out);

struct Response {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  bool hasLength = false;
  uint64_t contentLength = 0;
  std::string Header(const std::string& lowerName) const;
  // A header holding a decimal number; false when missing or not a number.
  bool NumberHeader(const std::string& lowerName, uint64_t* value) const;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

class CConnection {
 public:
  CConnection();
  ~CConnection();
  CConnection(const CConnection&) = delete;
  CConnection& operator=(const CConnection&) = delete;

  bool Connect(const std::string& host, uint16_t port, uint32_t timeoutMs);
  // Connects to a proxy (IPv4 address and port in network order) and lets `tunnel` open the way
  // to host:port over it, with SendAll and ReadSome; bytes it read past its dialogue it hands
  // back with Unread. Requests then name host:port as on a direct connection. False (closed)
  // when the proxy cannot be reached or the tunnel is refused.
  bool ConnectThrough(uint32_t proxyAddress, uint16_t proxyPort, const std::string& host, uint16_t port,
                      uint32_t timeoutMs, const std::function<bool(CConnection&)>& tunnel);
  // The bytes as they arrive, for a tunnel's dialogue: 0 at the end, -1 on error.
  int64_t ReadSome(void* buffer, size_t capacity) { return RawRead(buffer, capacity); }
  void Unread(const void* data, size_t size);
  bool IsOpen() const;
  void Close();

  // Sends the request line and headers (Host and Content-Length are added).
  bool SendHead(const std::string& method, const std::string& target, const Headers& headers, uint64_t bodyLength);
  bool SendAll(const void* data, size_t size);
  // The request line, the headers and a whole body in one send: a small request then leaves in
  // one piece instead of a head and a body the receiver waits for in turn.
  bool SendRequest(const std::string& method, const std::string& target, const Headers& headers, const void* body,
                   size_t bodyLength);
  // Reads the status line and headers. A response without Content-Length is read to the end
  // of the connection.
  bool ReadHead(Response* response);
  // Reads up to capacity body bytes; 0 at the end of the body, -1 on error.
  int64_t ReadBody(void* buffer, size_t capacity);
  // Reads and drops what is left of the body (to keep the connection usable).
  bool SkipBody();
  uint64_t BodyLeft() const { return bodyLeft_; }
  // Open, the last response read whole and nothing unread: the next request may use it.
  bool Reusable() const {
    return IsOpen() && bodyLeft_ == 0 && !bodyToClose_ && bufferStart_ == bufferEnd_;
  }
  const std::string& Host() const { return host_; }
  uint16_t Port() const { return port_; }

 private:
  int64_t RawRead(void* buffer, size_t capacity);
  std::string Head(const std::string& method, const std::string& target, const Headers& headers,
                   uint64_t bodyLength) const;

  uintptr_t socket_;
  std::string host_;
  uint16_t port_ = 0;
  std::vector<char> buffer_;
  size_t bufferStart_ = 0;
  size_t bufferEnd_ = 0;
  uint64_t bodyLeft_ = 0;
  bool bodyToClose_ = false;
};

// One request on a fresh connection to the URL's host: sends `body`, reads the whole reply body
// (at most `max_body` bytes) and closes. False on a transport failure or a longer body.
bool FetchOnce(const Url& url, const std::string& method, const Headers& headers, const std::string& body,
               uint32_t timeoutMs, size_t max_body, Response* response, std::string* reply_body);

}  // namespace Http
