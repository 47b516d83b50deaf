#include "tools/devserver/HttpServer.h"

#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace devserver {

HttpReply TextReply(int status, const std::string& text) {
  HttpResponse r;
  r.status = status;
  r.AddHeader("Content-Type", "text/plain; charset=utf-8");
  r.body = text;
  if (!r.body.empty() && r.body.back() != '\n') r.body += "\n";
  return ResponseReply(r);
}

HttpReply ResponseReply(const HttpResponse& response) {
  HttpReply reply;
  reply.bytes = SerializeResponse(response, true);
  return reply;
}

namespace {

constexpr DWORD kSendTimeoutMs = 30000;

HttpReply PlainError(int status) {
  HttpResponse r;
  r.status = status;
  r.AddHeader("Content-Type", "text/plain");
  r.body = std::string(ReasonPhrase(status)) + "\n";
  HttpReply reply;
  reply.bytes = SerializeResponse(r, false);
  reply.keep_alive = false;
  return reply;
}

int Receive(HttpConnection* connection, std::vector<char>* chunk, std::string* buffer, DWORD timeout_ms) {
  const int n = connection->Receive(chunk->data(), chunk->size(), timeout_ms);
  if (n > 0) buffer->append(chunk->data(), static_cast<size_t>(n));
  return n;
}

// Reads a body of `length` bytes into `body`: what arrived with the head (taken from `buffer`)
// first, then receives straight into the body's own storage, so an upload's megabyte is neither
// copied through a small chunk nor moved while a string grows. Each receive may wait
// `timeout_ms`. False when the peer closed, failed or stalled.
bool ReceiveBody(HttpConnection* connection, std::string* buffer, size_t length, DWORD timeout_ms, std::string* body) {
  const size_t buffered = std::min(buffer->size(), length);
  body->assign(*buffer, 0, buffered);
  buffer->erase(0, buffered);
  body->resize(length);
  for (size_t have = buffered; have < length;) {
    const int n = connection->Receive(&(*body)[have], length - have, timeout_ms);
    if (n <= 0) return false;
    have += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

HttpConnection::HttpConnection(SOCKET s, uint64_t id) : socket_(s), id_(id) {}

int HttpConnection::Receive(char* into, size_t room, DWORD timeout_ms) {
  if (timeout_ms != receive_timeout_) {
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof timeout_ms);
    receive_timeout_ = timeout_ms;
  }
  return recv(socket_, into, static_cast<int>(std::min<size_t>(room, INT_MAX)), 0);
}

HttpConnection::~HttpConnection() {
  if (!aborted_.load() && socket_ != INVALID_SOCKET) closesocket(socket_);
}

void HttpConnection::Abort() {
  Close();
  if (!aborted_.exchange(true)) closesocket(socket_);
}

bool HttpConnection::SendLocked(const char* data, size_t size) {
  while (size > 0) {
    if (closed_.load()) return false;
    const int chunk = static_cast<int>(std::min<size_t>(size, 1 << 20));
    const int n = send(socket_, data, chunk, 0);
    if (n <= 0) {
      Close();
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool HttpConnection::Send(const std::string& bytes) {
  std::lock_guard<std::mutex> hold(write_lock_);
  return SendLocked(bytes.data(), bytes.size());
}

bool HttpConnection::SendFile(const std::string& head, const std::wstring& path, uint64_t offset, uint64_t length) {
  std::lock_guard<std::mutex> hold(write_lock_);
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    // The head promised a body that cannot come: the peer must see the connection end.
    Close();
    return false;
  }
  // The head goes out with the range's first piece, so a small file is one send (under Wine
  // each send is several round trips to the Wine server).
  constexpr size_t kPiece = 256 * 1024;
  std::vector<char> buffer(head.size() + static_cast<size_t>(std::min<uint64_t>(length, kPiece)));
  std::memcpy(buffer.data(), head.data(), head.size());
  size_t start = head.size();
  LARGE_INTEGER pos;
  pos.QuadPart = static_cast<LONGLONG>(offset);
  bool ok = SetFilePointerEx(f, pos, nullptr, FILE_BEGIN) != 0;
  if (!ok) SendLocked(head.data(), head.size());  // the promised body cannot come: the peer sees the end
  while (ok && length > 0) {
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>(length, buffer.size() - start));
    DWORD got = 0;
    if (!ReadFile(f, buffer.data() + start, want, &got, nullptr) || got == 0) {
      if (start > 0) SendLocked(buffer.data(), start);
      ok = false;
      break;
    }
    ok = SendLocked(buffer.data(), start + got);
    length -= got;
    start = 0;
  }
  if (ok && start > 0) ok = SendLocked(buffer.data(), start);  // an empty range: the head alone
  CloseHandle(f);
  if (!ok) Close();
  return ok;
}

void HttpConnection::FinishGracefully() {
  if (closed_.load()) return;
  shutdown(socket_, SD_SEND);
  char sink[16384];
  const DWORD start = GetTickCount();
  while (!closed_.load() && GetTickCount() - start < 1000) {
    if (Receive(sink, sizeof sink, 300) <= 0) break;
  }
  Close();
}

void HttpConnection::Close() {
  if (!closed_.exchange(true)) shutdown(socket_, SD_BOTH);
}

HttpServer::HttpServer() {}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(const std::string& host, uint16_t port, IHttpHandler* handler, std::string* error,
                       const HttpServerLimits& limits) {
  limits_ = limits;
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
    *error = "WSAStartup failed";
    return false;
  }
  wsa_started_ = true;
  handler_ = handler;
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener_ == INVALID_SOCKET) {
    *error = "socket failed";
    return false;
  }
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    *error = "not an IPv4 address: " + host;
    return false;
  }
  // Exclusive use: a second server on the same port must fail, not share it.
  BOOL exclusive = TRUE;
  setsockopt(listener_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, SOMAXCONN) != 0) {
    *error = "cannot listen on " + host + ":" + std::to_string(port) + " (error " + std::to_string(WSAGetLastError()) + ")";
    return false;
  }
  sockaddr_in bound = {};
  int len = sizeof bound;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &len);
  port_ = ntohs(bound.sin_port);
  accept_thread_ = std::thread(&HttpServer::AcceptLoop, this);
  return true;
}

void HttpServer::Stop() {
  if (stopping_.exchange(true)) return;
  if (listener_ != INVALID_SOCKET) {
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
  }
  if (accept_thread_.joinable()) accept_thread_.join();
  std::map<uint64_t, std::thread> threads;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& c : connections_) c.second->Abort();
    threads.swap(threads_);
  }
  for (auto& t : threads) {
    if (t.second.joinable()) t.second.join();
  }
  std::vector<std::thread> finished;
  {
    std::lock_guard<std::mutex> hold(lock_);
    finished.swap(finished_);
    connections_.clear();
  }
  for (auto& t : finished) {
    if (t.joinable()) t.join();
  }
  if (wsa_started_) {
    WSACleanup();
    wsa_started_ = false;
  }
}

void HttpServer::AcceptLoop() {
  while (!stopping_.load()) {
    SOCKET s = accept(listener_, nullptr, nullptr);
    if (s == INVALID_SOCKET) {
      if (stopping_.load()) break;
      Sleep(10);
      continue;
    }
    DWORD timeout = kSendTimeoutMs;
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    BOOL nodelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nodelay), sizeof nodelay);
    std::vector<std::thread> finished;
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_.load()) {
      closesocket(s);
      break;
    }
    if (connections_.size() >= limits_.max_connections && !EvictIdleLocked()) {
      const std::string busy = PlainError(503).bytes;
      send(s, busy.data(), static_cast<int>(busy.size()), 0);
      closesocket(s);
      continue;
    }
    const uint64_t id = next_id_++;
    auto connection = std::make_shared<HttpConnection>(s, id);
    try {
      threads_[id] = std::thread(&HttpServer::ServeConnection, this, connection);
      connections_[id] = connection;
    } catch (const std::exception&) {
      // No thread for it (out of threads or memory): this peer is turned away, the rest go on.
      threads_.erase(id);
      connection->Abort();
    }
    // Join the threads of connections that already ended (they only need to be reaped).
    finished.swap(finished_);
    for (auto& t : finished) {
      if (t.joinable()) t.join();
    }
  }
}

size_t HttpServer::ConnectionCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return connections_.size();
}

size_t HttpServer::IdleConnectionCount() {
  std::lock_guard<std::mutex> hold(lock_);
  size_t idle = 0;
  for (auto& entry : connections_) idle += entry.second->Idle() ? 1 : 0;
  return idle;
}

bool HttpServer::EvictIdleLocked() {
  std::shared_ptr<HttpConnection> oldest;
  const DWORD now = GetTickCount();
  for (auto& entry : connections_) {
    const std::shared_ptr<HttpConnection>& c = entry.second;
    if (!c->Idle() || c->KeptOpenWhileIdle() || c->IsClosed()) continue;
    if (!oldest || now - c->IdleSince() > now - oldest->IdleSince()) oldest = c;
  }
  if (!oldest) return false;
  // Its thread sees the socket end and removes the connection; the newcomer takes the slot now.
  oldest->Abort();
  return true;
}

bool HttpServer::ReserveBody(uint64_t bytes) {
  uint64_t used = body_bytes_.load();
  do {
    if (bytes > limits_.body_budget - std::min(used, limits_.body_budget)) return false;
  } while (!body_bytes_.compare_exchange_weak(used, used + bytes));
  return true;
}

void HttpServer::ReleaseBody(uint64_t bytes) { body_bytes_ -= bytes; }

namespace {
constexpr size_t kSpareBodies = 4;
constexpr size_t kSpareBodyFrom = 64 * 1024;  // the heap reuses smaller blocks itself
}  // namespace

std::string HttpServer::TakeSpareBody(uint64_t length) {
  std::string body;
  if (length < kSpareBodyFrom || length > kMaxChunkBody) return body;
  std::lock_guard<std::mutex> hold(spare_lock_);
  if (!spare_bodies_.empty()) {
    body.swap(spare_bodies_.back());
    spare_bodies_.pop_back();
  }
  return body;
}

void HttpServer::KeepSpareBody(std::string* body) {
  if (body->capacity() < kSpareBodyFrom || body->capacity() > kMaxChunkBody) return;
  body->clear();
  std::lock_guard<std::mutex> hold(spare_lock_);
  if (spare_bodies_.size() < kSpareBodies) spare_bodies_.push_back(std::move(*body));
}

void HttpServer::ServeConnection(std::shared_ptr<HttpConnection> connection) {
  try {
    ServeRequests(connection);
  } catch (const std::exception&) {
    // Out of memory, or anything else while serving this peer: this connection ends, the
    // server goes on.
    connection->Close();
  }
  connection->FinishGracefully();
  handler_->OnConnectionClosed(connection);
  std::lock_guard<std::mutex> hold(lock_);
  connections_.erase(connection->id());
  auto it = threads_.find(connection->id());
  if (it != threads_.end()) {
    finished_.push_back(std::move(it->second));
    threads_.erase(it);
  }
}

void HttpServer::ServeRequests(const std::shared_ptr<HttpConnection>& connection) {
  std::string buffer;
  std::vector<char> chunk(64 * 1024);
  while (!connection->IsClosed()) {
    HttpRequest request;
    size_t head_length = 0;
    HeadParse parsed = ParseRequestHead(buffer.data(), buffer.size(), &request, &head_length);
    // The head: an idle connection waits for its first byte, then the whole head has a deadline.
    DWORD head_started = GetTickCount();
    while (parsed == HeadParse::kNeedMore) {
      DWORD wait;
      if (buffer.empty()) {
        connection->SetIdle(true);
        wait = connection->KeptOpenWhileIdle() ? 0 : limits_.idle_timeout_ms;
      } else {
        const DWORD spent = GetTickCount() - head_started;
        if (spent >= limits_.request_timeout_ms) return;
        wait = limits_.request_timeout_ms - spent;
      }
      const bool was_empty = buffer.empty();
      const int n = Receive(connection.get(), &chunk, &buffer, wait);
      connection->SetIdle(false);
      if (n <= 0) return;  // closed, failed or timed out
      if (was_empty) head_started = GetTickCount();
      parsed = ParseRequestHead(buffer.data(), buffer.size(), &request, &head_length);
    }
    HttpReply reply;
    bool answer_error = true;
    switch (parsed) {
      case HeadParse::kBadRequest: reply = PlainError(400); break;
      case HeadParse::kHeadTooLarge: reply = PlainError(431); break;
      case HeadParse::kNotImplemented: reply = PlainError(501); break;
      default: answer_error = false; break;
    }
    if (!answer_error && request.content_length > handler_->MaxBody(request)) {
      reply = PlainError(413);
      answer_error = true;
    }
    // The body is held in memory: it must fit what all connections may hold at once.
    if (!answer_error && !ReserveBody(request.content_length)) {
      reply = PlainError(503);
      answer_error = true;
    }
    if (answer_error) {
      connection->Send(reply.bytes);
      return;
    }
    struct BodyReservation {
      HttpServer* server;
      uint64_t bytes;
      ~BodyReservation() { server->ReleaseBody(bytes); }
    } reservation{this, request.content_length};
    buffer.erase(0, head_length);
    request.body = TakeSpareBody(request.content_length);
    if (!ReceiveBody(connection.get(), &buffer, static_cast<size_t>(request.content_length), limits_.request_timeout_ms,
                     &request.body)) {
      return;
    }

    reply = handler_->Handle(request, connection);
    KeepSpareBody(&request.body);
    const bool keep = reply.keep_alive && request.KeepAlive();
    switch (reply.action) {
      case HttpReply::Action::kRespond:
        if (!connection->Send(reply.bytes) || !keep) return;
        break;
      case HttpReply::Action::kFile:
        if (!connection->SendFile(reply.bytes, reply.file_path, reply.file_offset, reply.file_length) || !keep) return;
        break;
      case HttpReply::Action::kSilence:
        break;
      case HttpReply::Action::kPartialThenClose:
        connection->Send(reply.bytes);
        return;
      case HttpReply::Action::kClose:
        return;
    }
  }
}

}  // namespace devserver
