/*
 * Runs the extension's end of the link on a thread of its own, which Start creates and Stop joins.
 * Its hidden window takes WM_COPYDATA records under the global lock, checks sender and record, and
 * applies them to the shared state while queuing paths on the notifier. A timer looks for the
 * program's mutex and published window, registering with the program or unlinking.
 */
#include "shellext/ShellLinkWindow.h"

#include <process.h>

#include "Util/StringFormat.h"
#include "Util/StringUtil.h"
#include "Util/ThisModule.h"
#include "Util/CriticalSectionLock.h"
#include "shellext/ShellExtLog.h"
#include "shellext/ShellExtState.h"
#include "shellext/ShellLinkRecords.h"

namespace shellext {

namespace {

// How long RegisterWithProgram waits for the program to answer, in milliseconds.
constexpr UINT kRegisterTimeoutMs = 5000;

// "LumoShellWindowClass-2024-05-01 10:20:30 123": a class of its own for every window, so two
// Explorer processes (or two links in one process) never share one.
std::wstring TimeStampedClassName() {
  SYSTEMTIME now = {};
  // The stamp only reaches milliseconds, so two calls in the same millisecond give the same name.
  // CreateLinkWindow's loop then asks again.
  GetSystemTime(&now);
  wchar_t stamp[64] = {};
  utils::SafeSnwprintf(stamp, 64, L"%04d-%02d-%02d %02d:%02d:%02d %03d", now.wYear, now.wMonth, now.wDay, now.wHour,
                       now.wMinute, now.wSecond, now.wMilliseconds);
  wchar_t name[128] = {};
  utils::SafeSnwprintf(name, 128, L"%s-%s", L"LumoShellWindowClass", stamp);
  return name;
}

}  // namespace

CShellLinkWindow::CShellLinkWindow(CShellExtState& state, const ShellLinkNames& names)
    : state_(state), names_(names), block_(names.shared_memory_name) {}

CShellLinkWindow::~CShellLinkWindow() { Stop(); }

bool CShellLinkWindow::Start() {
  if (thread_ != nullptr) return true;
  // The event is manual-reset and starts unsignalled. RunWindow signals it after trying to create
  // the window, whether or not that worked, so the wait below ends in both cases.
  ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ready_ == nullptr) return false;
  thread_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ThreadHander, this, 0, nullptr));
  if (thread_ != nullptr) WaitForSingleObject(ready_, INFINITE);
  // RunWindow uses ready_ only up to SetEvent, so it can be closed once the wait returns.
  CloseHandle(ready_);
  ready_ = nullptr;
  return thread_ != nullptr;
}

void CShellLinkWindow::Stop() {
  if (thread_ == nullptr) return;
  // DefWindowProcW destroys the window on WM_CLOSE, and WM_DESTROY posts the quit that ends
  // RunWindow's loop. The block is closed only after the join, so no handler reads it afterwards.
  if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
  window_ = nullptr;
  block_.Close();
  registered_ = false;
  registered_program_ = 0;
}

unsigned __stdcall CShellLinkWindow::ThreadHander(void* self) { return static_cast<CShellLinkWindow*>(self)->RunWindow(); }

unsigned CShellLinkWindow::RunWindow() {
  const bool created = CreateLinkWindow();
  SetEvent(ready_);
  if (!created) return unsigned(-1);

  // One tick runs at once, so linking does not wait a whole timer period.
  OnTimer();
  SetTimer(window_, kLinkTimerId, kLinkTimerPeriodMs, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  KillTimer(window_, kLinkTimerId);
  UnregisterClassW(class_name_.c_str(), ThisModule());
  LogPrintfW(kLogSourceShellExt, kLogModule, L"ThreadHander Quit!");
  return 0;
}

bool CShellLinkWindow::CreateLinkWindow() {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = &ShellWindowProc;
  window_class.hInstance = ThisModule();
  window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  // A name is tried again when a window of that class and title exists or RegisterClassW reports
  // the class taken. Any other failure gives up.
  for (;;) {
    class_name_ = TimeStampedClassName();
    if (FindWindowW(class_name_.c_str(), kShellWindowTitle) != nullptr) continue;
    window_class.lpszClassName = class_name_.c_str();
    if (RegisterClassW(&window_class)) break;
    if (GetLastError() == ERROR_CLASS_ALREADY_EXISTS) continue;  // another link took this instant
    LogPrintfW(kLogSourceShellExt, kLogModule, L"RegisterClass Failed! ErrorCode:%d", int(GetLastError()));
    return false;
  }
  // Never shown: the window only receives the program's messages.
  window_ = CreateWindowExW(0, class_name_.c_str(), kShellWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, ThisModule(), this);
  if (window_ == nullptr) {
    LogPrintfW(kLogSourceShellExt, kLogModule, L"CreateWindow Failed! ErrorCode:%d", int(GetLastError()));
    UnregisterClassW(class_name_.c_str(), ThisModule());
    return false;
  }
  return true;
}

LRESULT CALLBACK CShellLinkWindow::ShellWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<CShellLinkWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages that arrive before WM_NCCREATE find no pointer stored and go to the default
  // procedure.
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_COPYDATA:
      // The program names its own window in wParam, and OnCopyData checks it against the published
      // one.
      return self->OnCopyData(reinterpret_cast<HWND>(wparam), reinterpret_cast<const COPYDATASTRUCT*>(lparam));
    case WM_TIMER:
      self->OnTimer();
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

// Null data gives -1, and every other record, taken or ignored, gives 0. The global lock is held
// for the whole record, so each record is applied as one step against object creation.
LRESULT CShellLinkWindow::OnCopyData(HWND sender, const COPYDATASTRUCT* data) {
  if (data == nullptr) return -1;
  CCriticalSectionLock hold(state_.global_lock());
  if (!peer_.IsProgramWindow(sender, block_.PublishedHandle())) {
    LogPrintfW(kLogSourceShellExt, kLogModule, L"Ignored a record of kind %u from window %p: not the program's",
               unsigned(data->dwData), static_cast<void*>(sender));
    return 0;
  }
  ShellLinkRecord record;
  const RecordCheck check = ReadShellLinkRecord(*data, &record);
  if (check != RecordCheck::kAccepted) {
    LogPrintfW(kLogSourceShellExt, kLogModule, L"Ignored a malformed record of kind %u (%u bytes, check %d)",
               unsigned(data->dwData), unsigned(data->cbData), int(check));
    return 0;
  }
  CShellNotifier& notifier = state_.notifier();
  switch (record.kind) {
    case shell_link::kCopyDataPathState:
      // The registry is keyed by the lower-cased path, while the notifier gets the path as sent.
      state_.registry().UpdateOverlayState(ToLowerCase(record.path), record.value);
      LogPrintfW(kLogSourceShellExt, kLogModule, L"Recv Message-> FilePath:%s FileState:%d", record.path.c_str(),
                 int(record.value));
      notifier.Append(record.path);
      break;
    case shell_link::kCopyDataSyncRoot:
      // Only a root record whose value is 1 sets the root; any other value is dropped.
      if (record.value != 1) break;
      if (!IsAcceptableSyncRoot(record.path)) {
        LogPrintfW(kLogSourceShellExt, kLogModule, L"Ignored the sync root %s: not a folder on a local fixed drive",
                   record.path.c_str());
        break;
      }
      LogPrintfW(kLogSourceShellExt, kLogModule, L"Set Root Dir : %s", record.path.c_str());
      state_.set_root(record.path);
      state_.registry().ClearOverlayStates();
      notifier.Append(record.path);
      break;
    case shell_link::kCopyDataPause:
    case shell_link::kCopyDataContinue: {
      // Continue sets the flag and Pause clears it. The whole root is queued for a refresh, since
      // every overlay's answer depends on the flag.
      state_.set_sync_active(record.kind == shell_link::kCopyDataContinue);
      const std::wstring root = state_.root();
      if (!root.empty()) notifier.Append(root);
      break;
    }
    default:
      break;
  }
  return 0;
}

void CShellLinkWindow::OnTimer() {
  // The program's named mutex stands for the program running. Only its existence is checked, and
  // the handle is closed at once.
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, names_.mutex_name.c_str());
  if (mutex == nullptr) {
    state_.set_sync_active(false);
    LogPrintfW(kLogSourceShellExt, kLogModule, L"OnTimer Detect Lumo Mutex Fail!!!");
    if (registered_) Unlink();
    return;
  }
  CloseHandle(mutex);
  const uint32_t program_window = block_.ReadMainWindowHandle();
  // A program that ended and started again between two ticks publishes another window.
  if (registered_ && program_window != registered_program_) Unlink();
  if (registered_) return;

  state_.set_sync_active(true);
  LogPrintfW(kLogSourceShellExt, kLogModule, L"Get Lumo ShellExtend Mgr Window : %08X", program_window);
  if (program_window == 0) {
    LogPrintfW(kLogSourceShellExt, kLogModule, L"Find Window Failed !!! errorcode %d", int(GetLastError()));
    return;
  }
  // On failure registered_ stays false, and the next tick tries again.
  if (RegisterWithProgram(program_window)) {
    registered_ = true;
    registered_program_ = program_window;
    LogPrintfW(kLogSourceShellExt, kLogModule, L"Find Window Succeed !!!");
  }
}

bool CShellLinkWindow::RegisterWithProgram(uint32_t program_window) {
  // Not SMTO_BLOCK: the program answers by sending the root and the states to this window
  // before it returns, and this thread must take them while it waits.
  DWORD_PTR answer = 0;
  // During the wait, the program's WM_COPYDATA records are dispatched on this thread. OnCopyData
  // therefore runs inside this call and takes the global lock, which OnTimer does not hold here.
  if (SendMessageTimeoutW(WindowFromBlockWord(program_window), shell_link::WM_REGISTER_SHELL_WINDOW, 0,
                          reinterpret_cast<LPARAM>(window_), SMTO_NORMAL | SMTO_ABORTIFHUNG, kRegisterTimeoutMs,
                          &answer)) {
    return true;
  }
  LogPrintfW(kLogSourceShellExt, kLogModule, L"Register with window %08X failed (%d); trying again", program_window,
             int(GetLastError()));
  return false;
}

void CShellLinkWindow::Unlink() {
  // The global lock keeps records and object creation from seeing the states cleared while the old
  // root is still set. The old root is queued so its items get refreshed.
  CCriticalSectionLock hold(state_.global_lock());
  state_.registry().ClearOverlayStates();
  const std::wstring old_root = state_.root();
  state_.set_root(std::wstring());
  registered_ = false;
  registered_program_ = 0;
  state_.notifier().Append(old_root);
}

}  // namespace shellext
