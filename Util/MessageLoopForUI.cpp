#include "Util/MessageLoopForUI.h"
#include "Util/ThisModule.h"

namespace {

const wchar_t kWindowClass[] = L"KT_SyncDiskWndClass";

}  // namespace

CZRMessageLoopForUI::CZRMessageLoopForUI() : CZRMessageLoop(kKindUI), window_(nullptr) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &CZRMessageLoopForUI::WndProcThunk;
  wc.hInstance = ThisModule();
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);  // another loop of this module may have registered it already
  window_ = CreateWindowExW(0, kWindowClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            ThisModule(), nullptr);
  if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

CZRMessageLoopForUI::~CZRMessageLoopForUI() {
  DeletePendingTasks();
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  // Fails harmlessly while another thread's loop still has a window of the class.
  UnregisterClassW(kWindowClass, ThisModule());
}

void CZRMessageLoopForUI::WakeUp() {
  if (!BeginWakeUp()) return;
  PostMessageW(window_, kMsgHaveWork, reinterpret_cast<WPARAM>(this), 0);
}

LRESULT CALLBACK CZRMessageLoopForUI::WndProcThunk(HWND hwnd, UINT message, WPARAM wparam,
                                                   LPARAM lparam) {
  auto* loop = reinterpret_cast<CZRMessageLoopForUI*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (loop) return loop->WndProc(hwnd, message, wparam, lparam);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CZRMessageLoopForUI::WndProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kMsgHaveWork:
      // Reached only when another message loop (a modal dialog, say) dispatched the wake-up.
      ProcessPumpReplacementMessage();
      if (RunNextTask()) WakeUp();
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

bool CZRMessageLoopForUI::ProcessMessage(const MSG& msg) {
  if (msg.message == WM_QUIT) {
    Quit();
    // Whoever runs an outer loop must see the quit too.
    PostQuitMessage(static_cast<int>(msg.wParam));
    return false;
  }
  if (msg.message == kMsgHaveWork && msg.hwnd == window_) return ProcessPumpReplacementMessage();
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  return true;
}

bool CZRMessageLoopForUI::ProcessPumpReplacementMessage() {
  // The wake-up message takes the place of one real message, so window messages keep flowing
  // even while tasks arrive without pause.
  MSG msg;
  const bool have_message = PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) != FALSE;
  ResetHaveWork();
  if (!have_message) return false;
  WakeUp();
  return ProcessMessage(msg);
}

bool CZRMessageLoopForUI::ProcessNextWindowsMessage() {
  const bool sent_messages_waiting = (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0;
  MSG msg;
  if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return ProcessMessage(msg);
  return sent_messages_waiting;
}

void CZRMessageLoopForUI::Run() {
  for (;;) {
    bool more = ProcessNextWindowsMessage();
    if (quit()) return;
    more = RunNextTask() || more;
    if (quit()) return;
    if (more) continue;
    if (quit_when_idle()) Quit();
    if (quit()) return;
    WaitForTasks();
  }
}

void CZRMessageLoopForUI::WaitForTasks() {
  const DWORD result = MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  if (result == WAIT_OBJECT_0) {
    // New mouse input that another window already consumed would make us spin: wait for more.
    MSG msg;
    if ((HIWORD(GetQueueStatus(QS_MOUSE)) & QS_MOUSE) &&
        !PeekMessageW(&msg, nullptr, 0x200, 0x20D, PM_NOREMOVE)) {
      WaitMessage();
    }
  }
}
