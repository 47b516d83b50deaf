#pragma once

// Small scripted TCP servers for the network tests. Loopback only, ephemeral ports. Every read
// is bounded in time and gives up as soon as the server is being torn down, so a test that goes
// wrong fails instead of hanging.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumo_test {

constexpr int kDefaultWaitMs = 5000;

// One accepted connection, driven by a script on its own thread.
class ScriptedPeer {
 public:
  ScriptedPeer(SOCKET s, const std::atomic<bool>* stopping) : socket_(s), stopping_(stopping) {}
  ~ScriptedPeer() { Close(); }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  // Reads exactly `count` bytes.
  bool ReadExactly(size_t count, std::string* out, int wait_ms = kDefaultWaitMs) {
    while (pending_.size() < count)
      if (!Fill(wait_ms)) return false;
    *out = pending_.substr(0, count);
    pending_.erase(0, count);
    return true;
  }

  // Reads through the first `marker`; *out ends with it.
  bool ReadUntil(const std::string& marker, std::string* out, int wait_ms = kDefaultWaitMs) {
    size_t at;
    while ((at = pending_.find(marker)) == std::string::npos)
      if (!Fill(wait_ms)) return false;
    *out = pending_.substr(0, at + marker.size());
    pending_.erase(0, at + marker.size());
    return true;
  }

  // One HTTP request: the head through the empty line, and a body of its Content-Length.
  bool ReadHttpRequest(std::string* head, std::string* body, int wait_ms = kDefaultWaitMs) {
    if (!ReadUntil("\r\n\r\n", head, wait_ms)) return false;
    size_t length = 0;
    const size_t at = head->find("Content-Length: ");
    if (at != std::string::npos) length = std::strtoul(head->c_str() + at + 16, nullptr, 10);
    return ReadExactly(length, body, wait_ms);
  }

  bool Write(const std::string& bytes) { return WriteChunked(bytes, bytes.size() ? bytes.size() : 1, 0); }

  // Writes in pieces of `chunk` bytes, pausing between them so that they arrive as separate reads.
  bool WriteChunked(const std::string& bytes, size_t chunk, int pause_ms = 2) {
    for (size_t at = 0; at < bytes.size(); at += chunk) {
      const int size = static_cast<int>(std::min(chunk, bytes.size() - at));
      if (send(socket_, bytes.data() + at, size, 0) != size) return false;
      if (pause_ms > 0 && at + chunk < bytes.size()) Sleep(static_cast<DWORD>(pause_ms));
    }
    return true;
  }

  // True when the client closes the connection within the wait.
  bool WaitForClose(int wait_ms = kDefaultWaitMs) {
    for (;;) {
      const int got = Receive(wait_ms);
      if (got == 0) return true;
      if (got < 0) return false;
    }
  }

  // True when nothing arrives during the wait.
  bool StaysSilent(int wait_ms) { return Receive(wait_ms) < 0 && pending_.empty(); }

  void Close() {
    if (socket_ != INVALID_SOCKET) {
      closesocket(socket_);
      socket_ = INVALID_SOCKET;
    }
  }

 private:
  bool Fill(int wait_ms) { return Receive(wait_ms) > 0; }

  // >0 bytes appended, 0 the peer closed, -1 time-out, error or tear-down.
  int Receive(int wait_ms) {
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(wait_ms);
    while (!stopping_->load() && socket_ != INVALID_SOCKET) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(socket_, &readable);
      timeval step = {0, 20000};
      const int ready = select(0, &readable, nullptr, nullptr, &step);
      if (ready < 0) return -1;
      if (ready > 0) {
        char buffer[65536];
        const int n = recv(socket_, buffer, sizeof buffer, 0);
        if (n <= 0) return n == 0 ? 0 : -1;
        pending_.append(buffer, static_cast<size_t>(n));
        return n;
      }
      if (static_cast<int>(GetTickCount() - deadline) >= 0) return -1;
    }
    return -1;
  }

  SOCKET socket_;
  const std::atomic<bool>* stopping_;
  std::string pending_;
};

// Listens on 127.0.0.1 at an ephemeral port and runs `script` for every accepted connection
// (with its 0-based index) on a thread of its own; the connection closes when the script returns.
class ScriptedServer {
 public:
  using Script = std::function<void(ScriptedPeer& peer, int index)>;

  explicit ScriptedServer(Script script) : script_(std::move(script)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    listen(listener_, SOMAXCONN);
    int length = sizeof local;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~ScriptedServer() {
    stopping_ = true;
    acceptor_.join();
    for (auto& t : connections_) t.join();
    closesocket(listener_);
    WSACleanup();
  }

  uint16_t port() const { return port_; }           // host order
  uint16_t port_n() const { return htons(port_); }  // network order
  static uint32_t loopback_n() { return htonl(INADDR_LOOPBACK); }
  int accepted() const { return accepted_.load(); }

 private:
  void AcceptLoop() {
    while (!stopping_) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(listener_, &readable);
      timeval step = {0, 20000};
      if (select(0, &readable, nullptr, nullptr, &step) <= 0) continue;
      SOCKET s = accept(listener_, nullptr, nullptr);
      if (s == INVALID_SOCKET) continue;
      const int index = accepted_++;
      connections_.emplace_back([this, s, index] {
        ScriptedPeer peer(s, &stopping_);
        script_(peer, index);
      });
    }
  }

  Script script_;
  SOCKET listener_ = INVALID_SOCKET;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};

// A loopback port that nothing listens on (bound once, then released).
inline uint16_t UnusedPort() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
  int length = sizeof local;
  getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
  closesocket(s);
  WSACleanup();
  return ntohs(local.sin_port);
}

}  // namespace lumo_test
