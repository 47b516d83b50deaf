#include "VOReduRozoGUI/SyncDiskGUI/tray/TrayAgent.h"

#include "Util/SystemLibrary.h"

const wchar_t kTrayAgentClassName[] = L"LUMOTRAYAGENTWINDOWCLASS";
const wchar_t kTrayAgentWindowTitle[] = L"LUMOTRAYAGENTWINDOW";

namespace {

CTrayAgent* g_agent = nullptr;
bool g_agent_closing = false;
OpenSyncFolderFn g_open_sync_folder = nullptr;

// Registered once by the program's static initialisation, as the tray relies on its value.
const UINT g_taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");

// An elevated program on Vista and later hears "TaskbarCreated" from Explorer only when it lets
// the message through the privilege filter (else its icon is lost when Explorer restarts).
void AllowTaskbarCreated() {
  const bool vista_or_later = CSystemLibrary(L"kernel32.dll").Bind<FARPROC>("GetLocaleInfoEx") != nullptr;
  if (!vista_or_later) return;
  CSystemLibrary user(L"user32.dll");
  if (auto filter = user.Bind<BOOL(WINAPI*)(UINT, DWORD)>("ChangeWindowMessageFilter")) {
    filter(g_taskbar_created, 1 /* MSGFLT_ADD */);
  }
}

}  // namespace

HWND CTrayAgent::GetWindow() {
  if (window_) return window_;
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &AgentWndProc;
  window_class.lpszClassName = kTrayAgentClassName;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  // A normal top-level window (not message-only), so that FindWindowExW of a second start finds it.
  window_ = CreateWindowExW(0, kTrayAgentClassName, kTrayAgentWindowTitle, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            nullptr, nullptr);
  return window_;
}

BOOL CTrayAgent::SetTimer(UINT_PTR id, UINT period_ms) {
  HWND window = GetWindow();
  return window && ::SetTimer(window, id, period_ms, nullptr) != 0;
}

CTrayAgent* GetTrayAgent() {
  if (!g_agent) {
    g_agent = new CTrayAgent();
    AllowTaskbarCreated();
  }
  return g_agent;
}

CTrayAgent* PeekTrayAgent() { return g_agent; }

void FreeTrayAgent() {
  if (!g_agent) return;
  g_agent_closing = true;
  delete g_agent;
  g_agent = nullptr;
}

bool TrayAgentClosing() { return g_agent_closing; }

UINT TaskbarCreatedMessage() { return g_taskbar_created; }

void SetOpenSyncFolderHandler(OpenSyncFolderFn handler) { g_open_sync_folder = handler; }

LRESULT CALLBACK AgentWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_agent_closing || !g_agent) return DefWindowProcW(window, message, wparam, lparam);
  ITrayAgentListener* listener = g_agent->listener();
  if (message == kTrayCallbackMessage) {
    if (listener) listener->OnTrayCallback(wparam, lparam);
  } else if (message == kOpenSyncFolderMessage) {
    if (g_open_sync_folder) g_open_sync_folder();
  } else if (message == g_taskbar_created && g_taskbar_created != 0) {
    if (listener) listener->OnTaskbarCreated(wparam, lparam);
  } else if (message == WM_COMMAND) {
    if (listener) listener->OnTrayCommand(wparam, lparam);
  } else if (message == WM_TIMER) {
    if (listener) listener->OnTrayTimer(wparam);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void ResetTrayAgentForTesting() {
  if (g_agent && g_agent->window_) DestroyWindow(g_agent->window_);
  delete g_agent;
  g_agent = nullptr;
  g_agent_closing = false;
  g_open_sync_folder = nullptr;
}
