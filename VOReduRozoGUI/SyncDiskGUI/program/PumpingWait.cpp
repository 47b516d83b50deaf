/*
 * Disables the thread's visible, enabled windows, then loops waiting on the handle or any input.
 * Each wake for input drains the queue, giving the toolkit first refusal before normal dispatch.
 * WM_QUIT is dropped, and the exit message is held until the wait ends. Then the windows are
 * enabled again and the exit message is posted once more.
 */
#include "VOReduRozoGUI/SyncDiskGUI/program/PumpingWait.h"

#include <vector>

#include "VOReduRozoGUI/xu/Window.h"

namespace {

// Only visible, enabled windows are taken, so windows that were already disabled stay disabled
// afterwards.
BOOL CALLBACK CollectEnabledWindow(HWND window, LPARAM windows) {
  if (IsWindowVisible(window) && IsWindowEnabled(window)) reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
  return TRUE;
}

}  // namespace

void WaitPumping(HANDLE handle) {
  std::vector<HWND> disabled;
  EnumThreadWindows(GetCurrentThreadId(), &CollectEnabledWindow, reinterpret_cast<LPARAM>(&disabled));
  for (HWND window : disabled) EnableWindow(window, FALSE);
  bool saw_exit = false;
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjectsEx(1, &handle, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // WAIT_OBJECT_0 means the handle is signalled; any result other than pending input ends the
    // wait.
    if (woke != WAIT_OBJECT_0 + 1) break;  // signalled (or the handle failed)
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;  // ends no loop of this program
      if (!message.hwnd && message.message == xu::kExitThreadMessage) {
        saw_exit = true;
        continue;
      }
      if (!xu::PreTranslateMessage(&message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    }
  }
  for (HWND window : disabled) {
    // A window may have been destroyed while messages were pumped, hence the IsWindow check.
    if (IsWindow(window)) EnableWindow(window, TRUE);
  }
  if (saw_exit) PostThreadMessageW(GetCurrentThreadId(), xu::kExitThreadMessage, 0, 0);
}
