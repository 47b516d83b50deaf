#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Util/MessageBoxSeam.h"

// Test helper: while it lives, every ShowMessageBox is recorded instead of shown (and answers
// IDOK). One at a time, on the test's thread.
class ScopedMessageBoxRecorder {
 public:
  struct Box {
    std::wstring text;
    std::wstring caption;
    UINT type;
  };

  ScopedMessageBoxRecorder() : previous_(SetMessageBoxHandlerForTesting(&Record)) { Boxes().clear(); }
  ~ScopedMessageBoxRecorder() { SetMessageBoxHandlerForTesting(previous_); }
  ScopedMessageBoxRecorder(const ScopedMessageBoxRecorder&) = delete;
  ScopedMessageBoxRecorder& operator=(const ScopedMessageBoxRecorder&) = delete;

  const std::vector<Box>& boxes() const { return Boxes(); }
  void Clear() { Boxes().clear(); }

 private:
  static std::vector<Box>& Boxes() {
    static std::vector<Box> boxes;
    return boxes;
  }
  static int Record(HWND, const wchar_t* text, const wchar_t* caption, UINT type) {
    Boxes().push_back({text ? text : L"", caption ? caption : L"", type});
    return IDOK;
  }

  MessageBoxHandler previous_;
};
