#pragma once

// A tiny loopback HTTP/1.1 server for tests: one thread per connection, keep-alive, bodies by
// Content-Length, and a handler function that answers each request.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DiskTransfer {
namespace testing {

struct HttpRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string Header(const std::string& name) const {
    auto h = headers.find(name);
    return h == headers.end() ? std::string() : h->second;
  }
};

struct HttpReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool close = false;  // close the connection after this reply
  // Close it after this reply without saying so, as a server ending an idle kept connection.
  bool closeUnannounced = false;
  // Send the reply in pieces of these sizes (the last one repeated), pausing briefly between
  // them so that the receiver mostly reads them apart.
  std::vector<size_t> pieces;
  std::string raw;     // when set, sent as it stands instead of a reply built from the fields
};

class ScriptedHttpServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;
  explicit ScriptedHttpServer(Handler handler);
  ~ScriptedHttpServer();

  bool Start();  // listens on 127.0.0.1 at a free port
  void Stop();
  uint16_t port() const { return port_; }
  size_t Connections();  // accepted so far

 private:
  void AcceptLoop();
  void Serve(uintptr_t socket);

  Handler handler_;
  uintptr_t listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<uintptr_t> clients_;
  std::vector<std::thread> workers_;
};

}  // namespace testing
}  // namespace DiskTransfer
