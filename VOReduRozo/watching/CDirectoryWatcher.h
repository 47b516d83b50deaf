#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "Util/ScopedWinHandle.h"

class IFileChangeListener;

// Watches a folder and everything below it with ReadDirectoryChangesW on an I/O completion port
// and reports each change to its sink on the watcher's own thread: file and folder names
// (added, removed, renamed), last writes and creations. A watch whose reads keep failing ends,
// and tells its sink so (OnWatchEnded); it does not start again by itself.
//
// Threads: Start and Stop on the owner's thread (the engine's thread 1); the sink is called on
// the watcher thread only, between Start and the end of Stop. The sink is not owned and must
// outlive the watch.
class CDirectoryWatcher {
 public:
  // The size of the one notification buffer; a burst larger than it is reported as lost.
  static constexpr DWORD kBufferSize = 10240;

  CDirectoryWatcher();
  ~CDirectoryWatcher();  // stops
  CDirectoryWatcher(const CDirectoryWatcher&) = delete;
  CDirectoryWatcher& operator=(const CDirectoryWatcher&) = delete;

  // False when the folder is missing or cannot be opened or the thread cannot start; nothing
  // then runs. A watch already running is stopped first. Returns once the first read is issued,
  // so every change made after it is reported.
  bool Start(const std::wstring& directory, IFileChangeListener* sink);
  // Ends the thread after its pending read is cancelled. Safe to call when not started.
  void Stop();

  bool running() const { return thread_.valid(); }

 private:
  enum CompletionKey : ULONG_PTR { kDirectoryKey = 1, kStopKey = 2 };

  static unsigned __stdcall ThreadMain(void* param);
  void Run();
  bool Arm();
  void Deliver(DWORD bytes);
  // Waits (bounded) for the cancelled read to come back, so the buffer is no longer the system's.
  void DrainCancelledRead();

  std::wstring directory_;  // with a trailing '\'
  IFileChangeListener* sink_ = nullptr;
  ScopedKernelHandle handle_;
  ScopedKernelHandle port_;
  ScopedKernelHandle thread_;
  ScopedKernelHandle firstReadIssued_;
  OVERLAPPED overlapped_ = {};
  bool readPending_ = false;  // watcher thread only
  std::wstring renamedFrom_;  // an old name waiting for its new one; watcher thread only
  alignas(DWORD) uint8_t buffer_[kBufferSize];
};
