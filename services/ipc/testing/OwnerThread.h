#pragma once

#include <windows.h>

#include <thread>

// Test helper: a thread that plays the GUI thread's part for the IPC dispatcher. It runs a
// message loop with a hidden "STATIC" window whose procedure runs queued APCs on WM_NULL, as
// the program's start-up sets its GUI thread up. Started by the constructor, ended by the
// destructor.
class OwnerThreadForTest {
 public:
  OwnerThreadForTest() {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, ready] {
      window_ = CreateWindowW(L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LoopbackWndProc));
      id_ = GetCurrentThreadId();
      SetEvent(ready);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      DestroyWindow(window_);
    });
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
    handle_ = OpenThread(THREAD_SET_CONTEXT | SYNCHRONIZE, FALSE, id_);
  }
  ~OwnerThreadForTest() {
    PostThreadMessageW(id_, WM_QUIT, 0, 0);
    thread_.join();
    CloseHandle(handle_);
  }
  OwnerThreadForTest(const OwnerThreadForTest&) = delete;
  OwnerThreadForTest& operator=(const OwnerThreadForTest&) = delete;

  DWORD id() const { return id_; }
  HANDLE handle() const { return handle_; }
  HWND window() const { return window_; }

 private:
  static LRESULT CALLBACK LoopbackWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NULL) SleepEx(0, TRUE);
    return DefWindowProcW(window, message, wparam, lparam);
  }

  std::thread thread_;
  HWND window_ = nullptr;
  DWORD id_ = 0;
  HANDLE handle_ = nullptr;
};
