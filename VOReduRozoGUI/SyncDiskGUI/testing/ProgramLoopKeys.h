#pragma once

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "VOReduRozoGUI/HalvixSyncDiskGUIApp.h"
#include "VOReduRozoGUI/xu/Window.h"

// The user's keys through the program's own message loop (the application object's, as Lumo.exe
// runs it), not the toolkit's test pump: a script of steps, each run from a message posted to the
// thread after what the step before posted, so every key is handled before the next step looks.
// Key posts the key to the focused window; Press and ClickAt go through the system's input queue
// (SendInput) as the keyboard and the mouse do: they reach whatever window the system gives the
// foreground and the focus, and the keys held with them (Ctrl, Shift) count. The step after
// such input runs once the loop has taken it all (a timer, which the system raises only when no
// input waits).
// The script's end ends the loop; a loop still running after 20 s is ended (with every window of
// the toolkit, so a modal one lets it go) and Run is false.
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
  // A step that runs a modal window (a message box's Show): the steps after it run inside that
  // window's loop, from the moment it waits for the user.
  ProgramLoopKeys& ThenModal(std::function<void()> step) {
    modal_steps_.insert(steps_.size());
    return Then(std::move(step));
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

  // The keys pressed together in the given order through the system's input queue, and released
  // in the reverse order (for example {VK_CONTROL, VK_TAB}).
  ProgramLoopKeys& Press(std::vector<UINT> chord) {
    return Then([this, chord] {
      if (watched_ && !FocusKept()) {
        taken_ = true;
        return;
      }
      std::vector<INPUT> inputs;
      for (UINT key : chord) inputs.push_back(KeyInput(key, 0));
      for (auto key = chord.rbegin(); key != chord.rend(); ++key) inputs.push_back(KeyInput(*key, KEYEVENTF_KEYUP));
      ASSERT_EQ(inputs.size(), SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)));
      key_posted_ = true;
      input_sent_ = true;
    });
  }
  // A click of the left mouse button at a point of the screen, through the system's input queue;
  // the keyboard focus is no longer watched after it.
  ProgramLoopKeys& ClickAt(POINT point) {
    return Then([this, point] {
      const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
      INPUT inputs[3] = {};
      for (INPUT& input : inputs) {
        input.type = INPUT_MOUSE;
        input.mi.dx = static_cast<LONG>((point.x * 65535 + width / 2) / std::max(1, width - 1));
        input.mi.dy = static_cast<LONG>((point.y * 65535 + height / 2) / std::max(1, height - 1));
      }
      inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
      inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
      inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
      if (watched_ && key_posted_ && !FocusKept()) {
        taken_ = true;
        return;
      }
      // The click takes the activation elsewhere on purpose: the watch ends with it.
      watched_ = nullptr;
      ASSERT_EQ(3u, SendInput(3, inputs, sizeof(INPUT)));
      input_sent_ = true;
    });
  }

  // Waits, with the loop running, until `done` holds (what another thread does in answer, such as
  // an activation that moves away); the run's time limit bounds the wait.
  ProgramLoopKeys& WaitUntil(std::function<bool()> done) {
    waits_.insert(steps_.size());
    return Then([done = std::move(done), this] { wait_done_ = done(); });
  }

  // Runs the program's loop through the script; false when it did not end in time.
  bool Run() {
    next_ = 0;
    timed_out_ = false;
    taken_ = false;
    key_posted_ = false;
    input_sent_ = false;
    PostMessageW(window_, kStepMessage, 0, 0);
    SetTimer(window_, kTimeOutTimer, 20000, nullptr);
    TheApp().RunMessageLoop();
    KillTimer(window_, kTimeOutTimer);
    KillTimer(window_, kInputTakenTimer);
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
  static constexpr UINT_PTR kTimeOutTimer = 1;
  static constexpr UINT_PTR kInputTakenTimer = 2;

  static INPUT KeyInput(UINT key, DWORD flags) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = static_cast<WORD>(key);
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = flags;
    if (key == VK_PRIOR || key == VK_NEXT || key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) {
      input.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    }
    return input;
  }

  // The next step: at once after a posted key, after the input the step sent was taken.
  void ScheduleNext() {
    if (input_sent_) {
      input_sent_ = false;
      SetTimer(window_, kInputTakenTimer, 1, nullptr);
    } else {
      PostMessageW(window_, kStepMessage, 0, 0);
    }
  }

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<ProgramLoopKeys*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == kStepMessage) {
      // After the last step the window may have closed: only a step still to run looks.
      const bool more = self->next_ < self->steps_.size();
      if (more && self->key_posted_ && self->watched_ && !self->FocusKept()) self->taken_ = true;
      if (self->next_ < self->steps_.size() && !self->taken_) {
        const size_t step = self->next_++;
        if (self->waits_.count(step)) {
          self->steps_[step]();
          if (!self->wait_done_) --self->next_;  // looked again once the queue has been gone through
          self->input_sent_ = true;
          self->ScheduleNext();
        } else if (self->modal_steps_.count(step)) {
          PostMessageW(window, kStepMessage, 0, 0);
          self->steps_[step]();
        } else {
          self->steps_[step]();
          self->ScheduleNext();
        }
      } else {
        PostThreadMessageW(GetCurrentThreadId(), CXUExeApp::kExitLoopMessage, 0, 0);
      }
      return 0;
    }
    if (self && message == WM_TIMER && wparam == kInputTakenTimer) {
      // Raised only when no input waits in the queue: what the step sent has been handled.
      KillTimer(window, kInputTakenTimer);
      PostMessageW(window, kStepMessage, 0, 0);
      return 0;
    }
    if (self && message == WM_TIMER) {
      self->timed_out_ = true;
      // A modal window that did not end (a key that did nothing) keeps the loop's end message
      // until it ends: it is ended here, so a failing script fails and does not hang.
      xu::CloseAllWindows();
      PostThreadMessageW(GetCurrentThreadId(), CXUExeApp::kExitLoopMessage, 0, 0);
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  // The focus is in the watched window, or in a window it owns (its message box).
  bool FocusKept() const {
    HWND focus = GetFocus();
    if (!focus) return false;
    for (HWND top = GetAncestor(focus, GA_ROOT); top; top = GetWindow(top, GW_OWNER)) {
      if (top == watched_) return true;
    }
    return focus == watched_ || IsChild(watched_, focus);
  }

  HWND window_ = nullptr;
  std::vector<std::function<void()>> steps_;
  std::set<size_t> modal_steps_;  // steps that run a modal window
  std::set<size_t> waits_;        // steps that wait for a condition
  bool wait_done_ = false;
  size_t next_ = 0;
  bool timed_out_ = false;
  HWND watched_ = nullptr;  // the window whose focus RunUntilKept watches
  bool taken_ = false;
  bool key_posted_ = false;
  bool input_sent_ = false;  // the step sent input through the system's queue
};
