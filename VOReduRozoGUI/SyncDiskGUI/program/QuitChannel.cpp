#include "VOReduRozoGUI/SyncDiskGUI/program/QuitChannel.h"

#include "Util/CoreLog.h"
#include "Util/ProcessIdentity.h"
#include "Util/ThreadStack.h"

namespace {

const uint32_t kLogModule = 24;
const DWORD kStopWaitMs = 10000;  // the thread waits on nothing longer than kClientHoldMs
const BYTE kTaken = 1;
const BYTE kRefused = 0;

bool IsTakenClient(ULONG client) {
  if (!IsOtherProcessOfThisProgram(client)) return false;
  ProcessIdentity self, peer;
  return ReadOwnProcessIdentity(&self) && ReadProcessIdentity(client, &peer) && IsSameUserAndSession(self, peer);
}

}  // namespace

CQuitChannelServer::~CQuitChannelServer() { Stop(); }

bool CQuitChannelServer::Start(GrantedFunction granted) {
  if (thread_) return true;
  granted_ = std::move(granted);
  pipe_ = CreateNamedPipeW(QuitChannelName(GetCurrentProcessId()).c_str(),
                           PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                           PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 16, 16, 0,
                           nullptr);
  if (pipe_ == INVALID_HANDLE_VALUE) {
    pipe_ = nullptr;
    LogPrintfW(__FILE__, kLogModule, L"Quit channel: the pipe could not be made (error %lu)\n", GetLastError());
    return false;
  }
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  io_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop_ && io_) thread_ = CreateThreadWithStackReserve(&CQuitChannelServer::ThreadMain, this);
  if (!thread_) {
    LogPrintfW(__FILE__, kLogModule, L"Quit channel: no listening thread (error %lu)\n", GetLastError());
    Stop();
    return false;
  }
  return true;
}

void CQuitChannelServer::Stop() {
  if (thread_) {
    SetEvent(stop_);
    if (WaitForSingleObject(thread_, kStopWaitMs) != WAIT_OBJECT_0) {
      // Never seen; the handles stay with the thread rather than being closed under it.
      LogPrintfW(__FILE__, kLogModule, L"Quit channel: the listening thread did not end; left running\n");
      thread_ = pipe_ = stop_ = io_ = nullptr;
      return;
    }
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  for (HANDLE* handle : {&pipe_, &stop_, &io_}) {
    if (*handle) CloseHandle(*handle);
    *handle = nullptr;
  }
}

DWORD WINAPI CQuitChannelServer::ThreadMain(void* self) {
  static_cast<CQuitChannelServer*>(self)->Run();
  return 0;
}

bool CQuitChannelServer::Finish(OVERLAPPED* overlapped, BOOL started, DWORD timeout_ms) {
  DWORD bytes = 0;
  if (started) return true;
  if (GetLastError() != ERROR_IO_PENDING) return false;
  const HANDLE waits[] = {stop_, io_};
  if (WaitForMultipleObjects(2, waits, FALSE, timeout_ms) == WAIT_OBJECT_0 + 1)
    return GetOverlappedResult(pipe_, overlapped, &bytes, FALSE) != FALSE;
  CancelIo(pipe_);
  GetOverlappedResult(pipe_, overlapped, &bytes, TRUE);
  return false;
}

void CQuitChannelServer::Run() {
  while (WaitForSingleObject(stop_, 0) == WAIT_TIMEOUT) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = io_;
    ResetEvent(io_);
    const BOOL connected_now = ConnectNamedPipe(pipe_, &overlapped);
    const DWORD error = GetLastError();
    bool connected = false;
    if (!connected_now && error == ERROR_PIPE_CONNECTED) {
      connected = true;
    } else {
      connected = Finish(&overlapped, connected_now, INFINITE);
      if (!connected && error != ERROR_IO_PENDING && error != ERROR_NO_DATA) {
        // A pipe that fails at once would fail again at once: pause, still ready to stop.
        WaitForSingleObject(stop_, 100);
      }
    }
    if (connected) Serve();
    // Stopping closes the pipe without a disconnect, which would throw away an answer the client
    // has not read yet (the stop may be the granted quit itself).
    if (WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) break;
    DisconnectNamedPipe(pipe_);
  }
}

void CQuitChannelServer::Serve() {
  ULONG client = 0;
  const bool taken = GetNamedPipeClientProcessId(pipe_, &client) && IsTakenClient(client);
  LogPrintfW(__FILE__, kLogModule, L"Quit channel: a request from process %lu %s\n", client,
             taken ? L"taken" : L"refused: not another instance of this program of this user");
  // Granted before the answer, so a client that read "taken" knows the request is on its way.
  if (taken && granted_) granted_();
  const BYTE answer = taken ? kTaken : kRefused;
  OVERLAPPED overlapped = {};
  overlapped.hEvent = io_;
  ResetEvent(io_);
  DWORD bytes = 0;
  if (!Finish(&overlapped, WriteFile(pipe_, &answer, 1, &bytes, &overlapped), kClientHoldMs)) return;
  // The answer stays readable only while the client is connected: wait for it to close (the read
  // then ends with a broken pipe), at most kClientHoldMs in all, whatever it writes meanwhile.
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD spent = GetTickCount() - start;
    if (spent >= kClientHoldMs) return;
    BYTE sink[16];
    overlapped = OVERLAPPED();
    overlapped.hEvent = io_;
    ResetEvent(io_);
    if (!Finish(&overlapped, ReadFile(pipe_, sink, sizeof sink, &bytes, &overlapped), kClientHoldMs - spent)) return;
  }
}

bool RequestQuitOverChannel(DWORD process_id, DWORD timeout_ms) {
  const std::wstring name = QuitChannelName(process_id);
  const DWORD start = GetTickCount();
  auto remaining = [&]() -> DWORD {
    const DWORD spent = GetTickCount() - start;
    return spent < timeout_ms ? timeout_ms - spent : 0;
  };
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (;;) {
    // Identification only: the server may learn who asks, never act as the uninstaller.
    pipe = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    if (GetLastError() != ERROR_PIPE_BUSY || remaining() == 0) return false;
    WaitNamedPipeW(name.c_str(), remaining() ? remaining() : 1);  // 0 would mean the pipe's default
  }
  ULONG server = 0;
  bool taken = false;
  if (GetNamedPipeServerProcessId(pipe, &server) && server == process_id) {
    BYTE answer = kRefused;
    DWORD bytes = 0;
    OVERLAPPED overlapped = {};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (overlapped.hEvent) {
      BOOL read = ReadFile(pipe, &answer, 1, &bytes, &overlapped);
      if (!read && GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(overlapped.hEvent, remaining()) != WAIT_OBJECT_0) CancelIo(pipe);
        read = GetOverlappedResult(pipe, &overlapped, &bytes, TRUE);
      }
      taken = read && bytes == 1 && answer == kTaken;
      CloseHandle(overlapped.hEvent);
    }
  }
  CloseHandle(pipe);
  return taken;
}
