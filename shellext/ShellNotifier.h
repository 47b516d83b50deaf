#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Tells Explorer which items to draw again, in batches: link records append paths from the
// window thread, and the notify thread (ShellNotifyWorkThread) takes them every 100 ms, drops
// repeats and calls SHChangeNotify(SHCNE_UPDATEITEM) once per path, outside every lock. So a
// burst of records for one path costs Explorer one refresh, and neither the program's blocking
// WM_COPYDATA nor Explorer waits for the shell's update.
//
// Threads: Append from any thread; Start and Stop from the owner's thread; the notify function
// runs on the notify thread.
namespace shellext {

class CShellNotifier {
 public:
  using NotifyFunction = std::function<void(const std::wstring& path)>;

  // `notify` replaces SHChangeNotify (tests observe the calls); null keeps SHChangeNotify.
  explicit CShellNotifier(NotifyFunction notify = nullptr);
  ~CShellNotifier();
  CShellNotifier(const CShellNotifier&) = delete;
  CShellNotifier& operator=(const CShellNotifier&) = delete;

  // Queues `path` for the next pass (PendingNotifyList).
  void Append(const std::wstring& path);

  // Empties the queue: each path once, in the order first queued (exact, case-sensitive).
  std::vector<std::wstring> TakePending();

  // Starts the notify thread with a fresh stop event; false when either cannot be made.
  bool Start();
  // Sets the stop event, waits for the thread and closes both. Safe when not started.
  void Stop();
  bool started() const { return thread_ != nullptr; }

  // While held, the notify thread leaves the queue alone, so a test can queue several paths
  // and see them taken in one pass.
  void HoldForTesting(bool hold);

  // The shell's call for one path: SHChangeNotify(SHCNE_UPDATEITEM, SHCNF_PATHW |
  // SHCNF_FLUSHNOWAIT).
  static void NotifyShellItemUpdated(const std::wstring& path);

 private:
  static unsigned __stdcall ShellNotifyWorkThread(void* self);
  void RunPasses();

  NotifyFunction notify_;
  CRITICAL_SECTION list_lock_;  // guards pending_ and held_; taken alone
  std::vector<std::wstring> pending_;
  bool held_ = false;
  HANDLE stop_event_ = nullptr;
  HANDLE thread_ = nullptr;
};

}  // namespace shellext
