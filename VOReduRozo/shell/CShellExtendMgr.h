#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Util/FilePath.h"
#include "Util/RefCounted.h"
#include "VOReduRozo/shell/ShellPathStates.h"
#include "VOReduRozo/shell/ShellPeerIdentity.h"
#include "VOReduRozo/engine/SyncProgressData.h"

class CZRThread;

// The program's side of the link to the Explorer shell extensions (wire format in
// Util/ShellLinkWire.h): publishes a message-only window through a 24-byte named block, takes
// the extensions' registrations (message 0x464) and sends them the sync root, every path state
// and pause / continue as WM_COPYDATA records.
//
// Anyone on the desktop can send 0x464 naming any window, so a registration is taken only for a
// shell host's window of this user and session (ReadShellPeerIdentity), never for one of this
// process. Each record waits at most 5 s for a window that answers (none for one the system
// sees hung). A window that did not answer is behind: nothing more is sent to it (so a hung one
// costs one time-out, not one per record) until a catch-up, tried every 3 s, brings it the root,
// every state and the last pause or continue, as if it had missed nothing. The extension
// registers only once with a program's window, so a window dropped after one time-out (a busy
// Explorer) would never show an overlay change again. A window that is gone leaves the list then.
// Once UnInit began, records still queued are skipped.
//
// Threads: Init and UnInit on SYNC_MGR_THREAD (the task manager's); the Async calls from any
// thread. Everything else (window, list, map, sends) runs on LUMO_SHELL_EXTEND_THREAD (4), which
// this object owns. Reference counted; the task manager holds one reference.
class CShellExtendMgr : public CZRRefCountedThreadSafe<CShellExtendMgr> {
 public:
  // Reads the identity of a registering window's process; tests inject their own.
  using PeerIdentityReader = bool (*)(HWND window, ShellPeerIdentity* identity);

  CShellExtendMgr();

  HRESULT Init();
  HRESULT UnInit();

  void UpdatePathStateAsync(const SyncProgressData& data);
  void UpdateNewRootPathAsync(const FilePath& old_root, const FilePath& new_root);
  void PauseAsync();
  void ContinueAsync();

  void SetPeerIdentityReaderForTesting(PeerIdentityReader reader) { peerIdentityReader_ = reader; }
  // Thread 4's window, null before Init's set-up ran and after UnInit. Any thread.
  HWND window() const { return reinterpret_cast<HWND>(InterlockedCompareExchangePointer(
      reinterpret_cast<PVOID volatile*>(const_cast<HWND*>(&window_)), nullptr, nullptr)); }

 private:
  friend struct CZRDefaultRefCountedThreadSafeTraits<CShellExtendMgr>;
  ~CShellExtendMgr();

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static bool Contains(const std::vector<HWND>& windows, HWND window);

  // Thread 4.
  void SetUpWindow();
  void TearDown();
  void PublishWindow();
  void OnRegisterWindow(HWND peer);
  // Sends the root and every state; false when a send failed (the window is then behind).
  bool SendEverythingTo(HWND peer);
  void CatchUp();
  void MarkBehind(HWND peer);
  void UpdatePathState(SyncProgressData data);
  void ApplyState(const std::wstring& path, shell_link::ShellPathState state);
  void ChangeRoot(FilePath old_root, FilePath new_root);
  void SendNumberToAll(int32_t number);
  bool SendRootTo(HWND peer, const std::wstring& root);
  void SendPathStateToAll(const std::wstring& path, shell_link::ShellPathState state);
  HRESULT SendRecord(HWND peer, DWORD kind, const void* data, DWORD size);

  std::vector<HWND> windows_;
  std::vector<HWND> behind_;  // registered windows that missed a record
  int32_t lastSyncNumber_ = 0;  // the last pause or continue sent, 0 before any
  ShellPathStates states_;
  CZRThread* thread_ = nullptr;
  HWND window_ = nullptr;
  HANDLE mutex_ = nullptr;
  HANDLE mapping_ = nullptr;  // kept open: the named block lives as long as a handle does
  PeerIdentityReader peerIdentityReader_ = &ReadShellPeerIdentity;
  volatile LONG stopping_ = 0;  // set by UnInit, read by thread 4
  ShellPeerIdentity ownIdentity_;
};
