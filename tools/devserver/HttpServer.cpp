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

HttpConnection::HttpConnection(SOCKET s, HANDLE readable, uint64_t id) : socket_(s), readable_(readable), id_(id) {}

HANDLE HttpConnection::Watch(SOCKET s) {
  HANDLE readable = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!readable) return nullptr;
  if (WSAEventSelect(s, readable, FD_READ | FD_CLOSE) != 0) {
    CloseHandle(readable);
    return nullptr;
  }
  return readable;
}

int HttpConnection::Receive(char* into, size_t room, DWORD timeout_ms) {
  const int want = static_cast<int>(std::min<size_t>(room, INT_MAX));
  const DWORD start = GetTickCount();
  // A receive re-arms the event; one that emptied the socket lets the next wait first. The
  // event may also be left from bytes an earlier receive took: then the socket has nothing and
  // the wait goes on.
  bool wait = !maybe_more_;
  for (;;) {
    if (closed_.load()) return 0;
    if (wait) {
      DWORD left = INFINITE;
      if (timeout_ms != 0) {
        const DWORD spent = GetTickCount() - start;
        left = spent >= timeout_ms ? 0 : timeout_ms - spent;
      }
      const DWORD waited = WaitForSingleObject(readable_, left);
      if (waited == WAIT_TIMEOUT) {
        WSASetLastError(WSAETIMEDOUT);
        return SOCKET_ERROR;
      }
      if (waited != WAIT_OBJECT_0) return SOCKET_ERROR;
      if (closed_.load()) return 0;
    }
    const int n = recv(socket_, into, want, 0);
    if (n != SOCKET_ERROR || WSAGetLastError() != WSAEWOULDBLOCK) {
      // The peer's close is told once: the next receive sees it again without waiting.
      maybe_more_ = n == want || n == 0;
      return n;
    }
    wait = true;
  }
}

HttpConnection::~HttpConnection() {
  if (!aborted_.load() && socket_ != INVALID_SOCKET) closesocket(socket_);
  if (readable_) CloseHandle(readable_);
}

void HttpConnection::Abort() {
  Close();
  if (!aborted_.exchange(true)) closesocket(socket_);
}

bool HttpConnection::WaitWritable(DWORD timeout_ms) {
  // In slices, so that a close from another thread ends the wait soon.
  const DWORD start = GetTickCount();
  while (!closed_.load()) {
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeout_ms) return false;
    WSAPOLLFD polled{socket_, POLLWRNORM, 0};
    const int n = WSAPoll(&polled, 1, static_cast<INT>(std::min<DWORD>(timeout_ms - spent, 250)));
    if (n < 0) return false;
    if (n > 0) return (polled.revents & POLLWRNORM) != 0;
  }
  return false;
}

bool HttpConnection::SendLocked(const char* data, size_t size) {
  while (size > 0) {
    if (closed_.load()) return false;
    const int chunk = static_cast<int>(std::min<size_t>(size, 1 << 20));
    const int n = send(socket_, data, chunk, 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK && WaitWritable(kSendTimeoutMs)) continue;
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
  if (!closed_.exchange(true)) {
    shutdown(socket_, SD_BOTH);
    SetEvent(readable_);  // a receive waiting on it returns
  }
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
  // The watcher's wake-up pair: a loopback datagram socket and one connected to it.
  wake_receive_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  wake_send_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in wake = {};
  wake.sin_family = AF_INET;
  wake.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int wake_length = sizeof wake;
  u_long nonblocking = 1;
  if (wake_receive_ == INVALID_SOCKET || wake_send_ == INVALID_SOCKET ||
      bind(wake_receive_, reinterpret_cast<sockaddr*>(&wake), sizeof wake) != 0 ||
      getsockname(wake_receive_, reinterpret_cast<sockaddr*>(&wake), &wake_length) != 0 ||
      connect(wake_send_, reinterpret_cast<sockaddr*>(&wake), sizeof wake) != 0 ||
      ioctlsocket(wake_receive_, FIONBIO, &nonblocking) != 0) {
    *error = "cannot make the watcher's wake-up sockets (error " + std::to_string(WSAGetLastError()) + ")";
    return false;
  }
  try {
    for (size_t i = 0; i < std::max<size_t>(1, limits_.workers); ++i) workers_.emplace_back(&HttpServer::WorkerLoop, this);
    watch_thread_ = std::thread(&HttpServer::WatchLoop, this);
    accept_thread_ = std::thread(&HttpServer::AcceptLoop, this);
  } catch (const std::exception&) {
    *error = "cannot start the server's threads";
    Stop();
    return false;
  }
  return true;
}

void HttpServer::Stop() {
  if (stopping_.exchange(true)) return;
  if (listener_ != INVALID_SOCKET) {
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
  }
  if (accept_thread_.joinable()) accept_thread_.join();
  // The watcher hands every quiet connection to the workers and ends; then every connection is
  // cut (a worker's receive returns) and the workers end each one and then themselves.
  WakeWatcher();
  if (watch_thread_.joinable()) watch_thread_.join();
  {
    std::lock_guard<std::mutex> hold(lock_);
    watcher_done_ = true;  // also when it never started
    for (auto& c : connections_) c.second->Abort();
  }
  ready_changed_.notify_all();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  workers_.clear();
  {
    std::lock_guard<std::mutex> hold(lock_);
    connections_.clear();
    ready_.clear();
    watched_.clear();
  }
  for (SOCKET* s : {&wake_receive_, &wake_send_}) {
    if (*s != INVALID_SOCKET) closesocket(*s);
    *s = INVALID_SOCKET;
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
    BOOL nodelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nodelay), sizeof nodelay);
    std::unique_lock<std::mutex> hold(lock_);
    if (stopping_.load()) {
      closesocket(s);
      break;
    }
    if (connections_.size() >= limits_.max_connections && !EvictIdleLocked()) {
      hold.unlock();
      const std::string busy = PlainError(503).bytes;
      send(s, busy.data(), static_cast<int>(busy.size()), 0);
      closesocket(s);
      continue;
    }
    HANDLE readable = HttpConnection::Watch(s);
    if (!readable) {
      closesocket(s);
      continue;
    }
    const uint64_t id = next_id_++;
    // Out of memory: this peer is turned away, the rest go on.
    std::shared_ptr<HttpConnection> connection;
    try {
      connection = std::make_shared<HttpConnection>(s, readable, id);
    } catch (const std::exception&) {
      closesocket(s);
      CloseHandle(readable);
      continue;
    }
    try {
      connections_[id] = connection;
      QueueLocked(connection, false);
    } catch (const std::exception&) {
      connections_.erase(id);  // the connection closes its socket as it goes
    }
  }
}

void HttpServer::QueueLocked(std::shared_ptr<HttpConnection> connection, bool end) {
  ready_.push_back(Ready{std::move(connection), end});
  ready_changed_.notify_one();
}

void HttpServer::WorkerLoop() {
  for (;;) {
    Ready ready;
    {
      std::unique_lock<std::mutex> hold(lock_);
      // Workers outlive the watcher: what it hands over at the stop still gets ended.
      ready_changed_.wait(hold, [this] { return !ready_.empty() || (stopping_.load() && watcher_done_); });
      if (ready_.empty()) return;
      ready = std::move(ready_.front());
      ready_.pop_front();
    }
    ServeConnection(ready);
  }
}

void HttpServer::Watch(const std::shared_ptr<HttpConnection>& connection) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Cut meanwhile (evicted while its worker let it go, or the stop): its socket may be gone.
    if (watcher_done_ || connection->IsClosed()) {
      QueueLocked(connection, true);
      return;
    }
    watched_.push_back(connection);
  }
  WakeWatcher();
}

void HttpServer::WakeWatcher() {
  const char byte = 0;
  send(wake_send_, &byte, 1, 0);
}

void HttpServer::WatchLoop() {
  std::vector<std::shared_ptr<HttpConnection>> watching;
  std::vector<WSAPOLLFD> polled;
  for (;;) {
    DWORD wait = 1000;  // also when nothing is watched: a missed wake-up costs at most this
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (stopping_.load()) {
        for (auto& c : watched_) QueueLocked(c, true);
        watched_.clear();
        watcher_done_ = true;
        ready_changed_.notify_all();
        return;
      }
      watching = watched_;
    }
    polled.assign(1, WSAPOLLFD{wake_receive_, POLLRDNORM, 0});
    const DWORD now = GetTickCount();
    for (auto& c : watching) {
      polled.push_back(WSAPOLLFD{c->socket(), POLLRDNORM, 0});
      if (!c->KeptOpenWhileIdle()) {
        const DWORD idle = now - c->IdleSince();
        wait = std::min<DWORD>(wait, idle >= limits_.idle_timeout_ms ? 0 : limits_.idle_timeout_ms - idle);
      }
    }
    const int n = WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), static_cast<INT>(wait));
    if (n > 0 && polled[0].revents != 0) {
      char sink[64];
      while (recv(wake_receive_, sink, sizeof sink, 0) > 0) {
      }
    }
    const DWORD later = GetTickCount();
    std::lock_guard<std::mutex> hold(lock_);
    for (size_t i = 0; i < watching.size(); ++i) {
      const std::shared_ptr<HttpConnection>& c = watching[i];
      auto at = std::find(watched_.begin(), watched_.end(), c);
      if (at == watched_.end()) continue;  // evicted meanwhile
      const bool spoke = n > 0 && polled[i + 1].revents != 0;
      const bool expired = !c->KeptOpenWhileIdle() && later - c->IdleSince() >= limits_.idle_timeout_ms;
      if (!spoke && !expired && !c->IsClosed()) continue;
      watched_.erase(at);
      QueueLocked(c, !spoke);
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
  // A worker ends it and removes it; the newcomer takes the slot now.
  auto watched = std::find(watched_.begin(), watched_.end(), oldest);
  if (watched != watched_.end()) {
    watched_.erase(watched);
    QueueLocked(oldest, true);
  } else {
    oldest->Abort();  // its worker's receive returns
  }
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

void HttpServer::ServeConnection(const Ready& ready) {
  const std::shared_ptr<HttpConnection>& connection = ready.connection;
  if (!ready.end && !connection->IsClosed()) {
    bool quiet = false;
    try {
      quiet = ServeRequests(connection);
    } catch (const std::exception&) {
      // Out of memory, or anything else while serving this peer: this connection ends, the
      // server goes on.
      connection->Close();
    }
    if (quiet) {
      Watch(connection);
      return;
    }
  }
  connection->FinishGracefully();
  handler_->OnConnectionClosed(connection);
  std::lock_guard<std::mutex> hold(lock_);
  connections_.erase(connection->id());
}

bool HttpServer::ServeRequests(const std::shared_ptr<HttpConnection>& connection) {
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
      const bool was_empty = buffer.empty();
      if (was_empty) {
        // Quiet for a moment: the watcher takes it (or it ends when idle long enough).
        if (!connection->Idle()) connection->SetIdle(true);
        const DWORD idle = GetTickCount() - connection->IdleSince();
        if (!connection->KeptOpenWhileIdle() && idle >= limits_.idle_timeout_ms) return false;
        wait = std::max<DWORD>(1, std::min<DWORD>(limits_.linger_ms, limits_.idle_timeout_ms));
      } else {
        const DWORD spent = GetTickCount() - head_started;
        if (spent >= limits_.request_timeout_ms) return false;
        wait = limits_.request_timeout_ms - spent;
      }
      const int n = Receive(connection.get(), &chunk, &buffer, wait);
      if (n < 0 && was_empty && WSAGetLastError() == WSAETIMEDOUT) return !stopping_.load();
      connection->SetIdle(false);
      if (n <= 0) return false;  // closed, failed or timed out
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
      return false;
    }
    struct BodyReservation {
      HttpServer* server;
      uint64_t bytes;
      void Release() {
        server->ReleaseBody(bytes);
        bytes = 0;
      }
      ~BodyReservation() { Release(); }
    } reservation{this, request.content_length};
    buffer.erase(0, head_length);
    request.body = TakeSpareBody(request.content_length);
    if (!ReceiveBody(connection.get(), &buffer, static_cast<size_t>(request.content_length), limits_.request_timeout_ms,
                     &request.body)) {
      return false;
    }

    reply = handler_->Handle(request, connection);
    KeepSpareBody(&request.body);
    // The body is handled: its room comes back before the reply goes out, or a client that sends
    // its next request as soon as it has the reply could be refused for a body no longer held.
    reservation.Release();
    const bool keep = reply.keep_alive && request.KeepAlive();
    switch (reply.action) {
      case HttpReply::Action::kRespond:
        if (!connection->Send(reply.bytes) || !keep) return false;
        break;
      case HttpReply::Action::kFile:
        if (!connection->SendFile(reply.bytes, reply.file_path, reply.file_offset, reply.file_length) || !keep) return false;
        break;
      case HttpReply::Action::kSilence:
        break;
      case HttpReply::Action::kPartialThenClose:
        connection->Send(reply.bytes);
        return false;
      case HttpReply::Action::kClose:
        return false;
    }
  }
  return false;
}

}  // namespace devserver
