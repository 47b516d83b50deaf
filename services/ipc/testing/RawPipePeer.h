#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "services/ipc/IpcMessage.h"
#include "tools/devhub/testing/DevHubProcess.h"

// Test helper: the other end of an IPC pipe, driven by hand. It creates one instance of a pipe
// of its own name, takes one client, and reads and writes raw bytes with time-outs, so a test
// can see exactly what the code under test puts on the wire and feed it anything. One thread.
class RawPipePeer {
 public:
  RawPipePeer() : name_(devhub::DevHubProcess::UniquePipeName()) {
    pipe_ = CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 5000, nullptr);
    event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BeginAccept();
  }
  ~RawPipePeer() {
    Close();
    CloseHandle(event_);
  }
  RawPipePeer(const RawPipePeer&) = delete;
  RawPipePeer& operator=(const RawPipePeer&) = delete;

  const std::wstring& name() const { return name_; }
  bool valid() const { return pipe_ != INVALID_HANDLE_VALUE; }

  // Waits for the client to connect.
  bool Accept(DWORD ms = 10000) {
    if (connected_) return true;
    if (!accepting_) return false;
    if (WaitForSingleObject(event_, ms) != WAIT_OBJECT_0) return false;
    DWORD ignored = 0;
    connected_ = GetOverlappedResult(pipe_, &overlapped_, &ignored, FALSE) != FALSE;
    accepting_ = false;
    return connected_;
  }

  // Reads exactly n bytes; false on time-out, error or end of stream (what came is in *out).
  bool Read(size_t n, std::string* out, DWORD ms = 10000) {
    out->clear();
    const ULONGLONG deadline = GetTickCount64() + ms;
    while (out->size() < n) {
      char buffer[65536];
      const DWORD want = static_cast<DWORD>(std::min(n - out->size(), sizeof buffer));
      DWORD got = 0;
      if (!Transfer(false, buffer, want, &got, deadline) || got == 0) return false;
      out->append(buffer, got);
    }
    return true;
  }

  // Reads one whole message (its header says how long it is).
  bool ReadMessage(IPC::IpcMessage* message, DWORD ms = 10000) {
    std::string header;
    if (!Read(IPC::kIpcHeaderSize, &header, ms)) return false;
    *message = IPC::IpcMessage(header.data(), header.size());
    const uint32_t total = message->total_size();
    if (total < IPC::kIpcHeaderSize) return false;
    std::string body;
    if (!Read(total - IPC::kIpcHeaderSize, &body, ms)) return false;
    message->Append(body.data(), body.size());
    return true;
  }

  // True when the client closed its end (a read ends the stream) within `ms`.
  bool WaitForClientClose(DWORD ms = 10000) {
    const ULONGLONG deadline = GetTickCount64() + ms;
    char buffer[4096];
    DWORD got = 0;
    for (;;) {
      if (!Transfer(false, buffer, sizeof buffer, &got, deadline)) return last_error_ == ERROR_BROKEN_PIPE;
      if (got == 0) return true;
    }
  }

  bool Write(const void* bytes, size_t n, DWORD ms = 10000) {
    DWORD done = 0;
    return Transfer(true, const_cast<void*>(bytes), static_cast<DWORD>(n), &done, GetTickCount64() + ms) && done == n;
  }
  bool Write(const std::string& bytes) { return Write(bytes.data(), bytes.size()); }
  bool Write(const IPC::IpcMessage& message) { return Write(message.raw()); }

  void Close() {
    if (pipe_ == INVALID_HANDLE_VALUE) return;
    CancelIo(pipe_);
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
    connected_ = accepting_ = false;
  }

 private:
  void BeginAccept() {
    if (pipe_ == INVALID_HANDLE_VALUE) return;
    memset(&overlapped_, 0, sizeof overlapped_);
    overlapped_.hEvent = event_;
    ResetEvent(event_);
    if (ConnectNamedPipe(pipe_, &overlapped_) || GetLastError() == ERROR_PIPE_CONNECTED) {
      connected_ = true;
    } else {
      accepting_ = GetLastError() == ERROR_IO_PENDING;
    }
  }

  bool Transfer(bool write, void* buffer, DWORD n, DWORD* done, ULONGLONG deadline) {
    memset(&overlapped_, 0, sizeof overlapped_);
    overlapped_.hEvent = event_;
    ResetEvent(event_);
    const BOOL ok = write ? WriteFile(pipe_, buffer, n, nullptr, &overlapped_)
                          : ReadFile(pipe_, buffer, n, nullptr, &overlapped_);
    if (!ok && GetLastError() != ERROR_IO_PENDING) {
      last_error_ = GetLastError();
      return false;
    }
    const ULONGLONG now = GetTickCount64();
    const DWORD wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    if (WaitForSingleObject(event_, wait) != WAIT_OBJECT_0) {
      CancelIo(pipe_);
      GetOverlappedResult(pipe_, &overlapped_, done, TRUE);
      last_error_ = WAIT_TIMEOUT;
      return false;
    }
    if (!GetOverlappedResult(pipe_, &overlapped_, done, FALSE)) {
      last_error_ = GetLastError();
      return false;
    }
    return true;
  }

  std::wstring name_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE event_ = nullptr;
  OVERLAPPED overlapped_ = {};
  bool accepting_ = false;
  bool connected_ = false;
  DWORD last_error_ = 0;
};
