#pragma once

#include <windows.h>

#include <vector>

#include "VOReduRozoGUI/SyncDiskGUI/tray/Tray.h"

// The shell's notification area as the tray's tests see it: every Shell_NotifyIconW call with a
// copy of its record, each answered with `answer`. Install() puts it in place of the shell for
// the CTray objects made afterwards; Restore() gives the real shell back. Test thread only.
struct FakeNotifyShell {
  struct Call {
    DWORD message;
    _NOTIFYICONDATAEXW record;
  };

  static inline std::vector<Call> calls;
  static inline BOOL answer = TRUE;

  static BOOL WINAPI NotifyIcon(DWORD message, _NOTIFYICONDATAEXW* record) {
    calls.push_back({message, *record});
    return answer;
  }
  static void Install() {
    calls.clear();
    answer = TRUE;
    ReplaceShellNotifyIconForTesting(&NotifyIcon);
  }
  static void Restore() { RestoreShellNotifyIconForTesting(); }
};
