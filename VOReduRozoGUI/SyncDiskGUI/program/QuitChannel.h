#pragma once

#include <windows.h>

#include <functional>
#include <string>

// The running instance's quit channel, by which "/Uninstall" asks it to end. A window message
// cannot name its sender: any process on the desktop may put any window, even the instance's
// own, in WM_COPYDATA's wParam. A pipe can: the instance serves the named pipe
// QuitChannelName(its process id), and takes a connection as the request only when the client is
// another process that runs this program's own image file (the whole path) as the same user in
// the same session. The instance answers one byte (1 taken, 0 refused) and the client closes.
//
// What a hostile process can still do: hold the one pipe instance for up to kClientHoldMs at a
// time (the uninstaller then ends the instance by force after its wait), or create the name first
// (the instance then has no channel and logs it; the client sees that the server is not the
// instance's process and does not count on it).

// "\\.\pipe\LumoQuit-{GUID}-<process id>".
inline std::wstring QuitChannelName(DWORD process_id) {
  return L"\\\\.\\pipe\\LumoQuit-{6C1E4F0A-8B57-4D1B-9E3A-2F7C5D9A1B47}-" + std::to_wstring(process_id);
}

// The instance's side. Start and Stop on one thread (the GUI thread); the listening thread calls
// `granted` for each request taken, and `granted` must only post (the GUI thread acts on it).
class CQuitChannelServer {
 public:
  static const DWORD kClientHoldMs = 2000;  // a client that neither reads nor closes is dropped

  using GrantedFunction = std::function<void()>;

  CQuitChannelServer() = default;
  ~CQuitChannelServer();
  CQuitChannelServer(const CQuitChannelServer&) = delete;
  CQuitChannelServer& operator=(const CQuitChannelServer&) = delete;

  // Creates the pipe (as its first instance: a name someone else made is not ours) and starts
  // listening. False when the pipe or the thread could not be made; logged.
  bool Start(GrantedFunction granted);
  // Ends the listening thread and closes the pipe; returns once the thread has ended.
  void Stop();
  bool running() const { return thread_ != nullptr; }

 private:
  static DWORD WINAPI ThreadMain(void* self);
  void Run();
  // Waits for the overlapped operation on the pipe; false when Stop came first or it failed.
  bool Finish(OVERLAPPED* overlapped, BOOL started, DWORD timeout_ms);
  void Serve();

  GrantedFunction granted_;
  HANDLE pipe_ = nullptr;
  HANDLE stop_ = nullptr;
  HANDLE io_ = nullptr;
  HANDLE thread_ = nullptr;
};

// The client's side: asks the instance `process_id` to quit, waiting at most `timeout_ms` for
// its answer. True only when the pipe's server is that process and it answered that it took the
// request. Any thread.
bool RequestQuitOverChannel(DWORD process_id, DWORD timeout_ms);
