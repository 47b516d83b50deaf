#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "VOReduRozoGUI/HalvixSyncDiskGUIApp.h"

// The user's keys through the program's own message loop (the application object's, as Lumo.exe
// runs it), not the toolkit's test pump: a script of steps, each run from a message posted to the
// thread after what the step before posted, so every key is handled before the next step looks.
// The script's end ends the loop; a loop still running after 20 s is ended and Run is false.
// The test programs share one display: another program's window may take the activation in the
// middle of a script, and the keys then go nowhere. Once a key was posted, every later step first
// looks whether the keyboard focus is still in the watched window; when it is not, the run ends
// there as taken, and RunUntilKept sets the window up again and runs the script once more.
// GUI thread (the test's main thread) only.
class ProgramLoopKeys {
 public:
  ProgramLoopKeys() {
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = &Procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"LumoProgramLoopKeys";
    RegisterClassW(&window_class);
    window_ = CreateWindowExW(0, L"LumoProgramLoopKeys", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~ProgramLoopKeys() {
    if (window_) DestroyWindow(window_);
  }
  ProgramLoopKeys(const ProgramLoopKeys&) = delete;
  ProgramLoopKeys& operator=(const ProgramLoopKeys&) = delete;

  // A step of the script (a check, or the user's click elsewhere).
  ProgramLoopKeys& Then(std::function<void()> step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  // The key pressed and released where the keyboard focus is, as the system posts it.
  ProgramLoopKeys& Key(UINT key) {
    return Then([this, key] {
      if (watched_ && !FocusKept()) {
        taken_ = true;  // the activation went elsewhere before the key
        return;
      }
      HWND focus = GetFocus();
      ASSERT_TRUE(focus) << "no window of the program has the keyboard focus for key " << key;
      const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
      PostMessageW(focus, WM_KEYDOWN, key, 1 | (scan << 16));
      PostMessageW(focus, WM_KEYUP, key, 1 | (scan << 16) | 0xC0000000u);
      key_posted_ = true;
    });
  }

  // Runs the program's loop through the script; false when it did not end in time.
  bool Run() {
    next_ = 0;
    timed_out_ = false;
    taken_ = false;
    key_posted_ = false;
    PostMessageW(window_, kStepMessage, 0, 0);
    SetTimer(window_, 1, 20000, nullptr);
    TheApp().RunMessageLoop();
    KillTimer(window_, 1);
    return !timed_out_;
  }

  // Runs the script with the keyboard focus watched in the window `window()` names (asked again
  // before each run), `set_up` first each time, until a run keeps the focus there throughout;
  // false when a run did not end in time or none of `attempts` kept it.
  bool RunUntilKept(const std::function<void()>& set_up, const std::function<HWND()>& window, int attempts = 5) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
      set_up();
      watched_ = window();
      const bool ended = Run();
      watched_ = nullptr;
      if (!ended) return false;
      if (!taken_) return true;
    }
    ADD_FAILURE() << "another window took the activation in each of " << attempts << " runs";
    return false;
  }
  // The last run ended early: the watched window lost the keyboard focus.
  bool taken() const { return taken_; }

 private:
  static constexpr UINT kStepMessage = WM_APP + 0x3B7;

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<ProgramLoopKeys*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == kStepMessage) {
      // After the last step the window may have closed: only a step still to run looks.
      const bool more = self->next_ < self->steps_.size();
      if (more && self->key_posted_ && self->watched_ && !self->FocusKept()) self->taken_ = true;
      if (self->next_ < self->steps_.size() && !self->taken_) {
        self->steps_[self->next_++]();
        PostMessageW(window, kStepMessage, 0, 0);
      } else {
        PostThreadMessageW(GetCurrentThreadId(), CXUExeApp::kExitLoopMessage, 0, 0);
      }
      return 0;
    }
    if (self && message == WM_TIMER) {
      self->timed_out_ = true;
      PostThreadMessageW(GetCurrentThreadId(), CXUExeApp::kExitLoopMessage, 0, 0);
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  bool FocusKept() const {
    HWND focus = GetFocus();
    return focus && (focus == watched_ || IsChild(watched_, focus));
  }

  HWND window_ = nullptr;
  std::vector<std::function<void()>> steps_;
  size_t next_ = 0;
  bool timed_out_ = false;
  HWND watched_ = nullptr;  // the window whose focus RunUntilKept watches
  bool taken_ = false;
  bool key_posted_ = false;
};
