/*
 * Runs the program's end of the link to the Explorer shell extensions on LUMO_SHELL_EXTEND_THREAD,
 * a thread the manager owns. Init starts that thread and queues SetUpWindow, which creates a
 * message-only window, publishes its handle in a named shared block and creates a named mutex.
 * Registrations arrive at WindowProc, and each accepted peer gets the root and the whole states_
 * map as WM_COPYDATA records through SendRecord. The Async methods only post tasks, so windows_,
 * behind_, states_ and lastSyncNumber_ are used on that thread alone. A peer whose send fails goes
 * into behind_, and a timer retries it through CatchUp.
 */
#include "VOReduRozo/shell/CShellExtendMgr.h"

#include <algorithm>

#include "Util/CoreLog.h"
#include "Util/FileEnumerator.h"
#include "Util/FileUtil.h"
#include "Util/RunnableMethod.h"
#include "Util/SecurityAttributes.h"
#include "Util/ShellLinkWire.h"
#include "Util/StringUtil.h"
#include "Util/ThisModule.h"
#include "Util/Thread.h"
#include "Util/ThreadTable.h"
#include "Util/WinMsgUtil.h"
#include "VOReduRozo/DBHelper/CurrentLogin.h"

namespace {

// Upper bound on how long one record can block the manager's thread for one peer.
constexpr UINT kSendTimeoutMs = 5000;
// Timer id checked in WindowProc, and the retry period. The timer runs only while behind_ is
// non-empty.
constexpr UINT_PTR kCatchUpTimerId = 1;
constexpr UINT kCatchUpPeriodMs = 3000;

}  // namespace

CShellExtendMgr::CShellExtendMgr() = default;

CShellExtendMgr::~CShellExtendMgr() { delete thread_; }

// Can be called again after UnInit. It clears stopping_ and makes a new thread only when none
// exists. Returns E_FAIL if the thread can't be allocated or started, leaving thread_ null.
HRESULT CShellExtendMgr::Init() {
  InterlockedExchange(&stopping_, 0);
  if (!thread_) {
    thread_ = new (std::nothrow) CZRThread("LUMO_SHELL_EXTEND_THREAD", LUMO_SHELL_EXTEND_THREAD,
                                           CZRMessageLoop::kKindUI);
    if (!thread_) return E_FAIL;
    if (!thread_->Start()) {
      delete thread_;
      thread_ = nullptr;
      return E_FAIL;
    }
  }
  // The window is created on the thread that pumps its messages. Until this task runs, window()
  // reads null, which is what the tests wait on.
  PostTaskToThread(LUMO_SHELL_EXTEND_THREAD, ZR_LOCATION("CShellExtendMgr::Init"),
                   NewRunnableMethod(this, &CShellExtendMgr::SetUpWindow));
  return 0;
}

HRESULT CShellExtendMgr::UnInit() {
  if (!thread_) return 0;
  // What is queued for thread 4 is not sent any more: the stop never waits behind it.
  InterlockedExchange(&stopping_, 1);
  // TearDown is posted only after stopping_ is set. Record tasks queued ahead of it then return
  // E_ABORT instead of waiting on their peers.
  PostTaskToThread(LUMO_SHELL_EXTEND_THREAD, ZR_LOCATION("CShellExtendMgr::UnInit"),
                   NewRunnableMethod(this, &CShellExtendMgr::TearDown));
  // stopping_ stays 1 from here until the next Init clears it.
  thread_->Stop();
  delete thread_;
  thread_ = nullptr;
  return 0;
}

// Only posts. The report is turned into a state, stored and sent on the manager's thread.
void CShellExtendMgr::UpdatePathStateAsync(const SyncProgressData& data) {
  PostTaskToThread(LUMO_SHELL_EXTEND_THREAD, ZR_LOCATION("CShellExtendMgr::UpdatePathStateAsync"),
                   NewRunnableMethod(this, &CShellExtendMgr::UpdatePathState, data));
}

void CShellExtendMgr::UpdateNewRootPathAsync(const FilePath& old_root, const FilePath& new_root) {
  PostTaskToThread(LUMO_SHELL_EXTEND_THREAD, ZR_LOCATION("CShellExtendMgr::UpdateNewRootPathAsync"),
                   NewRunnableMethod(this, &CShellExtendMgr::ChangeRoot, old_root, new_root));
}

// The pause and continue codes serve as both the WM_COPYDATA kind and the record's value (the
// tests read 3 and 4). SendNumberToAll also keeps the last one so a catch-up can replay it.
void CShellExtendMgr::PauseAsync() {
  PostTaskToThread(LUMO_SHELL_EXTEND_THREAD, ZR_LOCATION("CShellExtendMgr::PauseAsync"),
                   NewRunnableMethod(this, &CShellExtendMgr::SendNumberToAll,
                                     static_cast<int32_t>(shell_link::kCopyDataPause)));
}

void CShellExtendMgr::ContinueAsync() {
  PostTaskToThread(LUMO_SHELL_EXTEND_THREAD, ZR_LOCATION("CShellExtendMgr::ContinueAsync"),
                   NewRunnableMethod(this, &CShellExtendMgr::SendNumberToAll,
                                     static_cast<int32_t>(shell_link::kCopyDataContinue)));
}

// GWLP_USERDATA holds the manager only from SetUpWindow until TearDown zeroes it. Messages outside
// that span fall through to DefWindowProcW. For a registration, lparam carries the peer's window
// handle.
LRESULT CALLBACK CShellExtendMgr::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* manager = reinterpret_cast<CShellExtendMgr*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (manager && message == shell_link::WM_REGISTER_SHELL_WINDOW) {
    manager->OnRegisterWindow(reinterpret_cast<HWND>(lparam));
    return 0;
  }
  if (manager && message == WM_TIMER && wparam == kCatchUpTimerId) {
    manager->CatchUp();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool CShellExtendMgr::Contains(const std::vector<HWND>& windows, HWND window) {
  return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// Does nothing once a window exists. The user data is set and ownIdentity_ is read before the
// handle is published, so the first registration this thread handles finds the manager and an
// identity to compare against.
void CShellExtendMgr::SetUpWindow() {
  if (window_) return;
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &CShellExtendMgr::WindowProc;
  window_class.hInstance = ThisModule();
  window_class.lpszClassName = shell_link::kMainWindowClass;
  RegisterClassExW(&window_class);  // already registered by an earlier manager: fine
  HWND window = CreateWindowExW(0, shell_link::kMainWindowClass, shell_link::kMainWindowTitle, 0, 0, 0, 0, 0,
                                HWND_MESSAGE, nullptr, ThisModule(), nullptr);
  if (!window) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"ShellExtendMgr window not created: %lu", GetLastError());
    return;
  }
  AllowWindowMessage(window, shell_link::WM_REGISTER_SHELL_WINDOW);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&window_), window);
  ReadOwnProcessIdentity(&ownIdentity_);
  PublishWindow();
  mutex_ = CreateMutexW(GetSharedObjectSecurityAttributes(), FALSE, shell_link::kMutexName);
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Created New ShellExtendMgr Window : %d",
             static_cast<int>(reinterpret_cast<INT_PTR>(window)));
}

// Creates or opens the named block. Only a block this call created is zeroed; an existing one
// keeps its other bytes and gets handle and size overwritten. If mapping or viewing fails, the
// method returns without publishing.
void CShellExtendMgr::PublishWindow() {
  mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, GetSharedObjectSecurityAttributes(), PAGE_READWRITE, 0,
                                shell_link::kSharedBlockSize, shell_link::kSharedMemoryName);
  if (!mapping_) return;
  // Must be read right after CreateFileMappingW, before any other call can reset the last error.
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  void* view = MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, shell_link::kSharedBlockSize);
  if (!view) return;
  auto* block = static_cast<shell_link::LumoSharedWindowBlock*>(view);
  if (!existed) ZeroMemory(block, sizeof(*block));
  // Window handles are 32-bit values on every Windows, so the handle fits the 32-bit field.
  block->window_handle = static_cast<uint32_t>(reinterpret_cast<UINT_PTR>(window_));
  block->size = shell_link::kSharedBlockSize;
  UnmapViewOfFile(view);
}

// Resets everything the manager's thread owns so a later Init starts empty. The handle is swapped
// out atomically, so window() on other threads reads null from here on. The user data is zeroed
// before DestroyWindow so messages sent during destruction no longer reach the manager.
void CShellExtendMgr::TearDown() {
  windows_.clear();
  behind_.clear();
  lastSyncNumber_ = 0;
  states_.Clear();
  if (mapping_) {
    CloseHandle(mapping_);
    mapping_ = nullptr;
  }
  if (mutex_) {
    CloseHandle(mutex_);
    mutex_ = nullptr;
  }
  HWND window = reinterpret_cast<HWND>(InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&window_), nullptr));
  if (window) {
    KillTimer(window, kCatchUpTimerId);
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
}

// Rejects null or dead handles, windows the identity reader refuses, and owners of another user or
// session. A repeat registration stays listed once but is sent everything again; the tests see
// four records for two registrations.
void CShellExtendMgr::OnRegisterWindow(HWND peer) {
  if (!peer || !IsWindow(peer)) return;
  ShellPeerIdentity identity;
  if (!peerIdentityReader_(peer, &identity) || !IsSameUserAndSession(ownIdentity_, identity)) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo,
               L"Shell window %d ignored: no shell host's of this user and session",
               static_cast<int>(reinterpret_cast<INT_PTR>(peer)));
    return;
  }
  if (!Contains(windows_, peer)) windows_.push_back(peer);
  // A registration asks for everything: a window that was behind is served from here on.
  behind_.erase(std::remove(behind_.begin(), behind_.end(), peer), behind_.end());
  // Sent only after the removal above, since SendRecord refuses any peer still in behind_.
  SendEverythingTo(peer);
}

// The root goes first. ForEach can't be broken off, so after one failure the lambda skips the
// remaining entries. The failed SendRecord has already marked the peer behind.
bool CShellExtendMgr::SendEverythingTo(HWND peer) {
  if (!SendRootTo(peer, CurrentLogin::GetInstance()->GetLocalPath())) return false;
  bool sent = true;
  states_.ForEach([&](const std::wstring& path, shell_link::ShellPathState state) {
    if (!sent) return;
    const shell_link::ShellPathRecord record = MakeShellPathRecord(state, path);
    sent = SendRecord(peer, shell_link::kCopyDataPathState, &record, sizeof(record)) == 0;
  });
  return sent;
}

void CShellExtendMgr::MarkBehind(HWND peer) {
  if (Contains(behind_, peer)) return;
  // The timer starts only when the first peer enters an empty list. One timer serves every behind
  // peer until CatchUp empties the list.
  if (behind_.empty() && window_) SetTimer(window_, kCatchUpTimerId, kCatchUpPeriodMs, nullptr);
  behind_.push_back(peer);
}

void CShellExtendMgr::CatchUp() {
  for (HWND peer : std::vector<HWND>(behind_)) {  // a copy: a failed send puts its window back
    // Removed before sending because SendRecord aborts for peers in behind_. A failed send below
    // re-adds the peer for the next tick, and the copied list keeps this loop from meeting it
    // again.
    behind_.erase(std::remove(behind_.begin(), behind_.end(), peer), behind_.end());
    if (!IsWindow(peer)) {
      // Gone with its Explorer; the handle may later name some other window.
      windows_.erase(std::remove(windows_.begin(), windows_.end(), peer), windows_.end());
      continue;
    }
    // The root record makes the extension forget every state, then it gets the map again.
    if (!SendEverythingTo(peer)) continue;
    // 0 means no pause or continue was ever sent, so there is nothing to replay.
    if (lastSyncNumber_ != 0) {
      const shell_link::ShellNumberRecord record = {lastSyncNumber_};
      if (SendRecord(peer, static_cast<DWORD>(lastSyncNumber_), &record, sizeof(record)) != 0) continue;
    }
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Shell window %d caught up",
               static_cast<int>(reinterpret_cast<INT_PTR>(peer)));
  }
  // Peers re-marked during this pass keep the timer running for another period.
  if (behind_.empty() && window_) KillTimer(window_, kCatchUpTimerId);
}

// A root record always carries 1 as its value. False means the send was refused or failed; a
// failure leaves the peer in behind_.
bool CShellExtendMgr::SendRootTo(HWND peer, const std::wstring& root) {
  const shell_link::ShellPathRecord record = MakeShellPathRecord(1, root);
  if (SendRecord(peer, shell_link::kCopyDataSyncRoot, &record, sizeof(record)) == 0) {
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"【COPYDATA 2 Shell Ext】Add Root Dir %s : %d", root.c_str(),
               static_cast<int>(reinterpret_cast<INT_PTR>(peer)));
    return true;
  }
  LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"【COPYDATA 2 Shell Ext】 Add Root Failed");
  return false;
}

// Returns E_ABORT without sending while stopping, or for an unlisted or behind peer. Returns
// E_FAIL, and marks the peer behind, when the send times out or fails. Returns 0 when the peer
// answered within kSendTimeoutMs; the answer itself is not read.
HRESULT CShellExtendMgr::SendRecord(HWND peer, DWORD kind, const void* data, DWORD size) {
  // Comparing 0 with 0 reads stopping_ with a full barrier and never changes it.
  if (InterlockedCompareExchange(&stopping_, 0, 0) != 0) return E_ABORT;
  // Gone from the list, or waiting for its catch-up.
  if (!Contains(windows_, peer) || Contains(behind_, peer)) return E_ABORT;
  COPYDATASTRUCT copy = {};
  copy.dwData = kind;
  copy.cbData = size;
  copy.lpData = const_cast<void*>(data);
  DWORD_PTR answer = 0;
  // wParam names the sender, so the extension can check it against the shared block.
  if (!SendMessageTimeoutW(peer, WM_COPYDATA, reinterpret_cast<WPARAM>(window_), reinterpret_cast<LPARAM>(&copy),
                           SMTO_BLOCK | SMTO_ABORTIFHUNG, kSendTimeoutMs, &answer)) {
    // A window that does not answer (hung, or gone) would cost every later record the whole
    // time-out: it waits for its catch-up instead.
    LogPrintfW(__FILE__, core_log::kLogModuleLumo, L"Send CopyData Failed : hwnd = %d, caught up later",
               static_cast<int>(reinterpret_cast<INT_PTR>(peer)));
    MarkBehind(peer);
    return E_FAIL;
  }
  return 0;
}

void CShellExtendMgr::SendPathStateToAll(const std::wstring& path, shell_link::ShellPathState state) {
  const shell_link::ShellPathRecord record = MakeShellPathRecord(state, path);
  // A peer that fails here goes into behind_, so it is skipped for the rest of this loop and for
  // later records.
  for (HWND peer : std::vector<HWND>(windows_)) {  // a copy: a send may drop its window
    if (IsWindow(peer)) SendRecord(peer, shell_link::kCopyDataPathState, &record, sizeof(record));
  }
}

// A path that isn't on disk is neither stored nor sent. An existing one replaces any earlier state
// of the same path in any letter case.
void CShellExtendMgr::ApplyState(const std::wstring& path, shell_link::ShellPathState state) {
  if (path.empty() || !PathExists(FilePath(path))) return;
  states_.Set(path, state);
  SendPathStateToAll(path, state);
}

// Reports PathStateForReport declines (status 4 or 5 in the tests) change nothing. For event types
// 4 and 16 with a second path, path2 takes the same state. If path2 is a directory, so does every
// file and folder the enumerator yields beneath it.
void CShellExtendMgr::UpdatePathState(SyncProgressData data) {
  shell_link::ShellPathState state;
  if (!PathStateForReport(data.status, data.result, &state)) return;
  ApplyState(data.path, state);
  const bool renamed = data.eventType == 4 || data.eventType == 16;
  if (!renamed || data.path2.empty()) return;
  ApplyState(data.path2, state);
  if (!DirectoryExists(FilePath(data.path2))) return;
  FileEnumerator entries(FilePath(data.path2), true, FileEnumerator::kFiles | FileEnumerator::kDirectories);
  for (FilePath entry = entries.Next(); !entry.empty(); entry = entries.Next()) ApplyState(entry.value(), state);
}

// Builds a fresh map rather than editing states_ inside ForEach. With old root C:\Sync and new
// root C:\Moved, C:\Sync\a.txt is re-keyed to C:\Moved\a.txt. Each live peer then gets the new
// root and only the moved states; after a failed send that peer's loop stops, and its catch-up
// resends everything.
void CShellExtendMgr::ChangeRoot(FilePath old_root, FilePath new_root) {
  // Every state beneath the old root follows the folder to its new place.
  ShellPathStates rekeyed;
  struct Moved {
    std::wstring path;
    shell_link::ShellPathState state;
  };
  std::vector<Moved> moved;
  states_.ForEach([&](const std::wstring& value, shell_link::ShellPathState state) {
    const FilePath path(value);
    if (EqualsIgnoreCase(path.value(), old_root.value()) == 0 || old_root.IsParent(path)) {
      moved.push_back({path.ReplaceComponent(old_root, new_root).value(), state});
      rekeyed.Set(moved.back().path, state);
    } else {
      rekeyed.Set(value, state);
    }
  });
  states_ = std::move(rekeyed);
  for (HWND peer : std::vector<HWND>(windows_)) {
    if (!IsWindow(peer)) continue;
    SendRootTo(peer, new_root.value());
    for (const auto& entry : moved) {
      const shell_link::ShellPathRecord record = MakeShellPathRecord(entry.state, entry.path);
      if (SendRecord(peer, shell_link::kCopyDataPathState, &record, sizeof(record)) != 0) break;
    }
  }
}

// Stored before sending so that peers now behind, or failing here, receive it at their catch-up.
void CShellExtendMgr::SendNumberToAll(int32_t number) {
  lastSyncNumber_ = number;
  const shell_link::ShellNumberRecord record = {number};
  for (HWND peer : std::vector<HWND>(windows_)) {
    if (IsWindow(peer)) SendRecord(peer, static_cast<DWORD>(number), &record, sizeof(record));
  }
}
