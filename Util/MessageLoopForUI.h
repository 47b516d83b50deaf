#pragma once

#include "Util/MessageLoop.h"

// A task loop that also pumps the window messages of its thread (threads 3 and 4, whose windows
// must stay responsive). It owns a message-only window; a wake-up is one posted 0x401 message.
// When a modal loop of someone else dispatches that message, the window procedure runs the task.
class CZRMessageLoopForUI : public CZRMessageLoop {
 public:
  static const UINT kMsgHaveWork = WM_USER + 1;

  CZRMessageLoopForUI();
  ~CZRMessageLoopForUI() override;

  void Run() override;
  bool IsReady() const override { return window_ != nullptr; }
  HWND window() const { return window_; }

 protected:
  void WakeUp() override;
  void WaitForTasks() override;

 private:
  static LRESULT CALLBACK WndProcThunk(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  bool ProcessNextWindowsMessage();
  bool ProcessMessage(const MSG& msg);
  bool ProcessPumpReplacementMessage();

  HWND window_;
};
