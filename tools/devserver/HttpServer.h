// A small HTTP/1.1 server over Winsock: one accept thread, a fixed pool of worker threads and
// one watcher thread. A worker serves one connection at a time with blocking receives: requests
// are framed with HttpMessage (head limit, per-route body limit from the handler), handed to the
// handler on the worker, and answered in order (keep-alive and pipelining work). A connection
// quiet for a moment between requests is handed to the watcher, which waits for any of the
// quiet ones to speak (WSAPoll) and queues it for the next free worker; so a busy connection
// keeps its worker without a hand-over per request, and quiet ones (the heartbeat connections
// above all) hold no thread. A handler may also keep a reply back (silence), cut it short, or
// ask for the connection to be kept for server pushes (the heartbeat connection).
//
// Limits (HttpServerLimits) keep misbehaving peers from locking others out: a request must
// arrive within a time-out (its head at once, its body without a stall), a kept-alive
// connection with no request under way is closed after a longer one, and when every
// connection slot is taken the longest-idle connection gives its slot to the newcomer. Bodies
// held at once, over all connections, stay within a budget; past it a request gets 503. A
// failure while serving one connection (out of memory included) ends that connection only.
#ifndef TOOLS_DEVSERVER_HTTPSERVER_H_
#define TOOLS_DEVSERVER_HTTPSERVER_H_

#include <winsock2.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/devserver/HttpMessage.h"

namespace devserver {

// One accepted connection. Shared between the worker serving it (one at a time; the hand-over
// goes through the server's lock) and whoever pushes to it.
//
// The socket is non-blocking and tells an event of its own when it has something to read (or
// was closed): a receive waits on the event and then takes what is there. Under Wine a blocking
// receive that has to wait costs six round trips to the Wine server (the receive, its wait, the
// deferred read and its report); the wait on the event and a receive of what is there cost four.
class HttpConnection {
 public:
  // Takes `s` and `readable` (an auto-reset event the socket already signals on FD_READ and
  // FD_CLOSE; see Watch) and closes both.
  HttpConnection(SOCKET s, HANDLE readable, uint64_t id);
  // Makes the event of a new socket and ties it to the socket (which turns non-blocking); null
  // when that fails.
  static HANDLE Watch(SOCKET s);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // Sends all bytes under the connection's write lock, so a push never interleaves with a
  // reply. False when the connection is closed or the send fails (it is then closed).
  bool Send(const std::string& bytes);
  // Sends a file's bytes [offset, offset+length) after `head`, under the write lock.
  bool SendFile(const std::string& head, const std::wstring& path, uint64_t offset, uint64_t length);
  // Shuts the socket down; a receive under way returns.
  void Close();
  // Ends the connection from this side without losing what was sent: stops sending, then
  // reads and drops what the peer still sends (bounded), so the peer gets the last reply
  // rather than a reset.
  void FinishGracefully();
  // Close, and also closes the socket so that a receive blocked on it returns (the server's
  // Stop uses it; the socket is not used again).
  void Abort();
  // One receive of at most `room` bytes, waiting at most `timeout_ms` (0: without limit) for
  // the first of them: > 0 bytes received, 0 the peer closed (or this side did), < 0 a failure
  // or WSAETIMEDOUT. The serving worker only.
  int Receive(char* into, size_t room, DWORD timeout_ms);
  bool IsClosed() const { return closed_.load(); }
  uint64_t id() const { return id_; }
  SOCKET socket() const { return socket_; }

  // The handler keeps this connection for server pushes: no idle time-out, never evicted.
  void KeepOpenWhileIdle() { kept_for_pushes_ = true; }
  bool KeptOpenWhileIdle() const { return kept_for_pushes_.load(); }
  // Waiting for a new request with nothing of it received (the serving thread says so), and
  // since when (GetTickCount).
  void SetIdle(bool idle) {
    idle_since_ = GetTickCount();
    idle_ = idle;
  }
  bool Idle() const { return idle_.load(); }
  DWORD IdleSince() const { return idle_since_.load(); }

 private:
  bool SendLocked(const char* data, size_t size);
  // Waits until the socket takes more bytes, at most `timeout_ms`; false when it does not or
  // the connection was closed meanwhile.
  bool WaitWritable(DWORD timeout_ms);

  SOCKET socket_;
  HANDLE readable_;
  const uint64_t id_;
  // The last receive filled its room (more may be there already) or met the peer's close:
  // the next one reads before it waits.
  bool maybe_more_ = false;
  std::mutex write_lock_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> aborted_{false};
  std::atomic<bool> kept_for_pushes_{false};
  std::atomic<bool> idle_{true};  // a new connection has no request under way yet
  std::atomic<DWORD> idle_since_{GetTickCount()};
};

struct HttpServerLimits {
  size_t max_connections = 512;
  uint32_t request_timeout_ms = 30000;  // the head, and each stall of the body
  uint32_t idle_timeout_ms = 600000;    // a kept-alive connection with no request under way
  uint64_t body_budget = 256ull << 20;  // request bodies held at once, over all connections
  size_t workers = 16;                  // connections served at once; the others wait queued
  uint32_t linger_ms = 1000;            // a quiet connection keeps its worker this long
};

// What the handler wants done with a request.
struct HttpReply {
  enum class Action {
    kRespond,           // send `bytes` (a whole response), then go on reading when keep_alive
    kSilence,           // send nothing; keep reading the connection
    kPartialThenClose,  // send `bytes` (a cut response), then close
    kClose,             // close at once
    kFile,              // send `bytes` (the head), then the file range, then go on
  };
  Action action = Action::kRespond;
  std::string bytes;
  bool keep_alive = true;
  std::wstring file_path;
  uint64_t file_offset = 0;
  uint64_t file_length = 0;
};

// A whole keep-alive response: plain text (a line end added when missing), or a made response.
HttpReply TextReply(int status, const std::string& text);
HttpReply ResponseReply(const HttpResponse& response);

class IHttpHandler {
 public:
  virtual ~IHttpHandler() {}
  // Largest body accepted for this head (its method and path); larger ones get 413.
  virtual uint64_t MaxBody(const HttpRequest& head) = 0;
  // Called on a worker with the whole request (one at a time per connection).
  virtual HttpReply Handle(const HttpRequest& request, const std::shared_ptr<HttpConnection>& connection) = 0;
  // The connection is about to end (peer closed, error, idle, or Stop); on a worker.
  virtual void OnConnectionClosed(const std::shared_ptr<HttpConnection>& /*connection*/) {}
};

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on host:port (port 0 picks a free one) and starts accepting. The handler must
  // outlive Stop.
  bool Start(const std::string& host, uint16_t port, IHttpHandler* handler, std::string* error,
             const HttpServerLimits& limits = HttpServerLimits());
  uint16_t port() const { return port_; }
  // Stops accepting, closes every connection and joins every thread. Safe to call twice.
  void Stop();

  // Observers (tests): open connections, those idle among them, and body bytes held.
  size_t ConnectionCount();
  size_t IdleConnectionCount();
  uint64_t BodyBytesHeld() const { return body_bytes_.load(); }

 private:
  // A connection for a worker: to serve, or (`end`) to end without reading (idle or evicted).
  struct Ready {
    std::shared_ptr<HttpConnection> connection;
    bool end = false;
  };
  void AcceptLoop();
  void WorkerLoop();
  void WatchLoop();
  void ServeConnection(const Ready& ready);
  // Serves requests until the connection ends (false) or goes quiet (true: watch it).
  bool ServeRequests(const std::shared_ptr<HttpConnection>& connection);
  // Queues for a worker; lock_ held.
  void QueueLocked(std::shared_ptr<HttpConnection> connection, bool end);
  // Hands a quiet connection to the watcher (a worker ends it when the server stops).
  void Watch(const std::shared_ptr<HttpConnection>& connection);
  void WakeWatcher();
  // Closes the longest-idle connection that is not kept for pushes; false when none is idle.
  bool EvictIdleLocked();
  bool ReserveBody(uint64_t bytes);
  void ReleaseBody(uint64_t bytes);
  // Storage for a large request body (an upload piece) that an earlier request gave back (empty
  // when none is kept), and the way back. Under Wine a fresh megabyte costs a page fault per
  // page, which with the copies was most of an upload piece's time on the server; at most four
  // of at most kMaxChunkBody bytes are kept, so what they hold stays small whatever the number
  // of connections.
  std::string TakeSpareBody(uint64_t length);
  void KeepSpareBody(std::string* body);

  IHttpHandler* handler_ = nullptr;
  HttpServerLimits limits_;
  std::atomic<uint64_t> body_bytes_{0};
  SOCKET listener_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accept_thread_;
  std::thread watch_thread_;
  std::vector<std::thread> workers_;
  std::mutex lock_;  // guards the connections and the two lists below
  std::condition_variable ready_changed_;
  std::map<uint64_t, std::shared_ptr<HttpConnection>> connections_;
  std::deque<Ready> ready_;                              // waiting for a worker
  std::vector<std::shared_ptr<HttpConnection>> watched_;  // quiet, held by the watcher
  bool watcher_done_ = false;  // the watcher has ended: workers end what goes quiet
  // The watcher's wake-up: a byte sent to itself over loopback UDP ends its wait.
  SOCKET wake_receive_ = INVALID_SOCKET;
  SOCKET wake_send_ = INVALID_SOCKET;
  uint64_t next_id_ = 1;
  std::mutex spare_lock_;
  std::vector<std::string> spare_bodies_;
  bool wsa_started_ = false;
};

}  // namespace devserver

#endif  // TOOLS_DEVSERVER_HTTPSERVER_H_
