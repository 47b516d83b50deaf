#pragma once

#include <windows.h>

// Unnamed event handles of the IPC kernel. Any thread may set, reset or wait; the destructor
// closes the handle. Failures throw utils::CWin32Exception.
namespace utils {

class CEvent {
 public:
  // An auto-reset event (or manual-reset), initially signalled or not.
  explicit CEvent(bool manual_reset = false, bool initially_signalled = false);
  virtual ~CEvent();
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  void Set();
  void Reset();
  // True when signalled within `ms`, false on time-out.
  bool Wait(DWORD ms);
  // Waits without limit.
  void Wait();

  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

class CManualResetEvent : public CEvent {
 public:
  explicit CManualResetEvent(bool initially_signalled = false) : CEvent(true, initially_signalled) {}
};

}  // namespace utils
