/*
 * Runs a loopback tunnelling proxy, and tests point a client at its port(). The constructor binds
 * an ephemeral port and starts the accept thread. AcceptLoop registers each client socket in open_
 * and starts a Serve thread for it. Serve records the request line, connects to the target,
 * registers that socket too and relays traffic. open_, relays_ and requests_ are shared under
 * lock_, and Close removes a socket from open_ before closing it.
 */
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An HTTP proxy for tests: it takes "CONNECT host:port", records the target, opens the tunnel
// (the target must be an IPv4 address) and relays bytes both ways until either side closes.
// Any other request is answered 405 and recorded too. Loopback only; a thread per connection,
// all joined by the destructor (which closes every socket first). Any thread may read the record.
namespace lumo_test {

class RecordingConnectProxy {
 public:
  RecordingConnectProxy() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is zero from the value-initialisation, so the system picks a free port, and
    // getsockname reads that port back into port_.
    bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    listen(listener_, SOMAXCONN);
    int length = sizeof local;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~RecordingConnectProxy() {
    // stopping_ is set before the listener is closed, so a connection accepted during shutdown is
    // dropped rather than served.
    stopping_ = true;
    closesocket(listener_);
    acceptor_.join();
    {
      std::lock_guard<std::mutex> hold(lock_);
      // shutdown rather than closesocket, so the handles stay valid while relay threads are still
      // in recv or select and then close them through Close.
      for (SOCKET s : open_) shutdown(s, SD_BOTH);
    }
    // The acceptor is already joined at this point, so relays_ can no longer grow while it is
    // iterated.
    for (std::thread& t : relays_) t.join();
    WSACleanup();
  }
  RecordingConnectProxy(const RecordingConnectProxy&) = delete;
  RecordingConnectProxy& operator=(const RecordingConnectProxy&) = delete;

  uint16_t port() const { return port_; }
  // The request lines received so far ("CONNECT 127.0.0.1:80 HTTP/1.1"), in order.
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
  }
  // Bytes relayed from the client to the target, over every tunnel.
  uint64_t bytes_up() const { return bytes_up_.load(); }

 private:
  void AcceptLoop() {
    for (;;) {
      SOCKET client = accept(listener_, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      if (stopping_) {
        closesocket(client);
        return;
      }
      std::lock_guard<std::mutex> hold(lock_);
      open_.push_back(client);
      relays_.emplace_back([this, client] { Serve(client); });
    }
  }

  void Serve(SOCKET client) {
    std::string head;
    char buffer[16384];
    // Reads until the blank line that ends the head, or until 64 KiB have arrived. Any bytes past
    // the blank line stay in head and are forwarded later.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      const int got = recv(client, buffer, sizeof buffer, 0);
      // The client left before sending a full head, and no target exists yet, so only the client
      // is closed.
      if (got <= 0) return Close(client, INVALID_SOCKET);
      head.append(buffer, got);
    }
    const size_t line_end = head.find("\r\n");
    const std::string line = head.substr(0, line_end);
    {
      std::lock_guard<std::mutex> hold(lock_);
      requests_.push_back(line);
    }
    std::string host;
    uint16_t target_port = 0;
    if (!ParseConnect(line, &host, &target_port)) {
      const char refused[] = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
      send(client, refused, sizeof refused - 1, 0);
      return Close(client, INVALID_SOCKET);
    }
    SOCKET target = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(target_port);
    inet_pton(AF_INET, host.c_str(), &to.sin_addr);
    if (connect(target, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      const char failed[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
      send(client, failed, sizeof failed - 1, 0);
      return Close(client, target);
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      open_.push_back(target);
    }
    const char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
    send(client, established, sizeof established - 1, 0);
    // Bytes that came behind the head belong to the tunnel.
    const std::string rest = head.substr(head.find("\r\n\r\n") + 4);
    if (!rest.empty()) {
      send(target, rest.data(), static_cast<int>(rest.size()), 0);
      bytes_up_ += rest.size();
    }
    for (;;) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(client, &readable);
      FD_SET(target, &readable);
      timeval wait = {1, 0};
      // Winsock ignores the first argument. The one-second timeout lets the loop see stopping_ at
      // least once a second even when both sides are idle.
      const int ready = select(0, &readable, nullptr, nullptr, &wait);
      if (ready < 0 || stopping_) break;
      if (ready == 0) continue;
      if (FD_ISSET(client, &readable)) {
        const int got = recv(client, buffer, sizeof buffer, 0);
        // A failed or short send ends the tunnel, just as a close from either side does.
        if (got <= 0 || send(target, buffer, got, 0) != got) break;
        bytes_up_ += static_cast<uint64_t>(got);
      }
      if (FD_ISSET(target, &readable)) {
        const int got = recv(target, buffer, sizeof buffer, 0);
        if (got <= 0 || send(client, buffer, got, 0) != got) break;
      }
    }
    Close(client, target);
  }

  static bool ParseConnect(const std::string& line, std::string* host, uint16_t* port) {
    if (line.compare(0, 8, "CONNECT ") != 0) return false;
    const size_t end = line.find(' ', 8);
    const std::string target = line.substr(8, end == std::string::npos ? std::string::npos : end - 8);
    const size_t colon = target.rfind(':');
    if (colon == std::string::npos) return false;
    *host = target.substr(0, colon);
    const unsigned long value = strtoul(target.c_str() + colon + 1, nullptr, 10);
    if (value == 0 || value > 65535) return false;
    *port = static_cast<uint16_t>(value);
    return true;
  }

  // Each valid socket leaves open_ under lock_ before it is closed, so the destructor's shutdown
  // loop only sees open handles. INVALID_SOCKET entries are skipped.
  void Close(SOCKET a, SOCKET b) {
    std::lock_guard<std::mutex> hold(lock_);
    for (SOCKET s : {a, b}) {
      if (s == INVALID_SOCKET) continue;
      for (size_t i = 0; i < open_.size(); ++i) {
        if (open_[i] == s) {
          open_.erase(open_.begin() + static_cast<long>(i));
          break;
        }
      }
      closesocket(s);
    }
  }

  SOCKET listener_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  // Counts only client-to-target bytes, including the leftover head bytes.
  std::atomic<uint64_t> bytes_up_{0};
  std::thread acceptor_;
  mutable std::mutex lock_;
  std::vector<SOCKET> open_;
  std::vector<std::thread> relays_;
  std::vector<std::string> requests_;
};

}  // namespace lumo_test
