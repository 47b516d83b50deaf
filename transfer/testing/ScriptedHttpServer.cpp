#include "transfer/testing/ScriptedHttpServer.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cctype>

namespace DiskTransfer {
namespace testing {

namespace {

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

bool SendAll(SOCKET s, const std::string& data) {
  size_t at = 0;
  while (at < data.size()) {
    int n = send(s, data.data() + at, static_cast<int>(data.size() - at), 0);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    default: return "Status";
  }
}

}  // namespace

ScriptedHttpServer::ScriptedHttpServer(Handler handler) : handler_(std::move(handler)), listener_(INVALID_SOCKET) {}

ScriptedHttpServer::~ScriptedHttpServer() { Stop(); }

bool ScriptedHttpServer::Start() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  int len = sizeof(addr);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(s, 16) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    closesocket(s);
    return false;
  }
  listener_ = static_cast<uintptr_t>(s);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void ScriptedHttpServer::Stop() {
  if (stopping_.exchange(true)) return;
  if (listener_ != INVALID_SOCKET) closesocket(static_cast<SOCKET>(listener_));
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto c : clients_) shutdown(static_cast<SOCKET>(c), SD_BOTH);
  }
  for (auto& w : workers_) {
    if (w.joinable()) w.join();
  }
  std::lock_guard<std::mutex> hold(lock_);
  for (auto c : clients_) closesocket(static_cast<SOCKET>(c));
  clients_.clear();
  WSACleanup();
}

size_t ScriptedHttpServer::Connections() {
  std::lock_guard<std::mutex> hold(lock_);
  return clients_.size();
}

void ScriptedHttpServer::AcceptLoop() {
  while (!stopping_) {
    SOCKET c = accept(static_cast<SOCKET>(listener_), nullptr, nullptr);
    if (c == INVALID_SOCKET) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_) {
      closesocket(c);
      return;
    }
    clients_.push_back(static_cast<uintptr_t>(c));
    workers_.emplace_back([this, c] { Serve(static_cast<uintptr_t>(c)); });
  }
}

void ScriptedHttpServer::Serve(uintptr_t handle) {
  SOCKET s = static_cast<SOCKET>(handle);
  int bufferBytes = 4 * 1024 * 1024;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bufferBytes), sizeof(bufferBytes));
  setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bufferBytes), sizeof(bufferBytes));
  std::string buffer;
  std::vector<char> chunkBuffer(1024 * 1024);
  char* chunk = chunkBuffer.data();
  const int chunkSize = static_cast<int>(chunkBuffer.size());
  for (;;) {
    size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      int n = recv(s, chunk, chunkSize, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    HttpRequest request;
    std::string head = buffer.substr(0, end + 2);
    buffer.erase(0, end + 4);
    size_t lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) return;
    request.method = line.substr(0, sp1);
    request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    for (size_t pos = lineEnd + 2; pos < head.size();) {
      size_t next = head.find("\r\n", pos);
      std::string h = head.substr(pos, next - pos);
      pos = next + 2;
      size_t colon = h.find(':');
      if (colon != std::string::npos) request.headers[Lower(Trim(h.substr(0, colon)))] = Trim(h.substr(colon + 1));
    }
    size_t length = request.headers.count("content-length") ? std::stoul(request.headers["content-length"]) : 0;
    while (buffer.size() < length) {
      int n = recv(s, chunk, chunkSize, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    request.body = buffer.substr(0, length);
    buffer.erase(0, length);

    HttpReply reply = handler_(request);
    if (!reply.raw.empty()) {
      // A malformed answer on purpose: sent as it stands, then the connection ends.
      SendAll(s, reply.raw);
      shutdown(s, SD_SEND);
      return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
    for (auto& h : reply.headers) out += h.first + ": " + h.second + "\r\n";
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    if (reply.close) out += "Connection: close\r\n";
    out += "\r\n";
    out += reply.body;
    bool sent = true;
    if (reply.pieces.empty()) {
      sent = SendAll(s, out);
    } else {
      for (size_t at = 0, i = 0; sent && at < out.size(); ++i) {
        const size_t piece = reply.pieces[i < reply.pieces.size() ? i : reply.pieces.size() - 1];
        const size_t n = piece == 0 || piece > out.size() - at ? out.size() - at : piece;
        sent = SendAll(s, out.substr(at, n));
        at += n;
        if (at < out.size()) Sleep(2);
      }
    }
    if (!sent || reply.close || reply.closeUnannounced) {
      shutdown(s, SD_SEND);
      return;
    }
  }
}

}  // namespace testing
}  // namespace DiskTransfer
