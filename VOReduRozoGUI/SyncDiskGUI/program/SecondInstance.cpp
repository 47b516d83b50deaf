#include "VOReduRozoGUI/SyncDiskGUI/program/SecondInstance.h"

#include <atomic>
#include <cwchar>

#include "Util/CoreLog.h"
#include "Util/FaultGuard.h"
#include "Util/ProcessIdentity.h"
#include "VOReduRozoGUI/SyncDiskGUI/program/QuitChannel.h"

const wchar_t kSingleInstanceMutexName[] = L"Global\\{BCAF856D-8FC1-4357-8753-2386EBC43FAC}";

namespace {

const uint32_t kLogModule = 24;
const DWORD kShowTimeoutMs = 1000;
const UINT_PTR kLoginRetryTimerId = 0x8003;  // the controller's sign-in retry

IAgentWindowTarget* g_target = nullptr;
WNDPROC g_saved_procedure = nullptr;
bool g_subclass_removed = false;

// The quit channel's server, and the mark its thread sets before it posts kQuitGrantedMessage:
// anyone may post that message, only the channel sets the mark.
CQuitChannelServer g_quit_channel;
std::atomic<bool> g_quit_granted{false};
const UINT kQuitGrantedMessage = WM_APP + 0x71;

// Case-insensitive comparison over the length of `word`, so a longer argument that begins with
// it also matches.
bool BeginsWith(const std::wstring& argument, const wchar_t* word) {
  return _wcsnicmp(argument.c_str(), word, wcslen(word)) == 0;
}

std::wstring FileNameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

LRESULT SendRequest(HWND agent, ULONG_PTR request, HWND sender, UINT flags, DWORD timeout_ms) {
  COPYDATASTRUCT data = {request, 0, nullptr};
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(agent, WM_COPYDATA, reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&data), flags,
                           timeout_ms, &result)) {
    return 0;
  }
  return static_cast<LRESULT>(result);
}

}  // namespace

CommandLineMode ParseCommandLineMode(const std::vector<std::wstring>& arguments) {
  if (arguments.empty()) return kModePlain;
  if (arguments.size() > 1) return kModeInvalid;
  if (BeginsWith(arguments[0], L"/Uninstall")) return kModeUninstall;
  if (BeginsWith(arguments[0], L"/install")) return kModeInstall;
  return kModeInvalid;
}

HANDLE AcquireSingleInstanceMutex(bool* already_running) {
  HANDLE mutex = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, kSingleInstanceMutexName);
  *already_running = mutex != nullptr;
  if (!mutex) {
    // Two first starts at once: both find no mutex, and the one that creates it second gets the
    // other's, which is then the running instance.
    mutex = CreateMutexW(nullptr, FALSE, kSingleInstanceMutexName);
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) *already_running = true;
  }
  return mutex;
}

HWND FindRunningInstance() { return FindWindowExW(nullptr, nullptr, L"LUMOTRAYAGENTWINDOWCLASS", L"LUMOTRAYAGENTWINDOW"); }

void AskRunningInstanceToShow(HWND agent) {
  SendRequest(agent, kRequestShowFromSecondStart, nullptr, SMTO_BLOCK, kShowTimeoutMs);
}

std::wstring ProcessImageFileName(DWORD process_id) {
  const std::wstring path = ProcessImagePath(process_id);
  return path.empty() ? path : FileNameOf(path);
}

bool StopRunningInstance(HWND agent, DWORD wait_ms) {
  // The process comes from the window itself, not from the instance's answer: a window that
  // merely carries the name cannot point us at another process.
  DWORD process_id = 0;
  GetWindowThreadProcessId(agent, &process_id);
  if (process_id == 0 || process_id == GetCurrentProcessId() ||
      _wcsicmp(ProcessImageFileName(process_id).c_str(), L"Lumo.exe") != 0) {
    return false;
  }
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, process_id);
  const DWORD start = GetTickCount();
  // The request goes over the instance's quit channel, which knows who asks (a window message
  // does not); an instance without one is waited for and ended all the same.
  const bool taken = RequestQuitOverChannel(process_id, wait_ms);
  LogPrintfW(__FILE__, kLogModule, L"Quit request to process %lu: %s\n", process_id, taken ? L"taken" : L"not taken");
  bool terminated = false;
  if (process) {
    const DWORD spent = GetTickCount() - start;
    WaitForSingleObject(process, spent < wait_ms ? wait_ms - spent : 0);
    DWORD exit_code = 0;
    if (GetExitCodeProcess(process, &exit_code) && exit_code == STILL_ACTIVE) {
      terminated = TerminateProcess(process, 0) != FALSE;
      WaitForSingleObject(process, 2000);
    }
    CloseHandle(process);
  }
  return terminated;
}

void InstallCopyDataSubclass(HWND agent, IAgentWindowTarget* target) {
  g_target = target;
  if (g_saved_procedure || !agent) return;
  g_saved_procedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(agent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TrayAgentWndProc)));
  g_subclass_removed = false;
  g_quit_granted = false;
  g_quit_channel.Start([agent]() {
    g_quit_granted = true;
    PostMessageW(agent, kQuitGrantedMessage, 0, 0);
  });
}

void RemoveCopyDataSubclass(HWND agent) {
  if (!g_saved_procedure) return;
  g_quit_channel.Stop();
  g_quit_granted = false;
  if (agent) SetWindowLongPtrW(agent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_saved_procedure));
  g_saved_procedure = nullptr;
  g_subclass_removed = true;
  g_target = nullptr;
}

bool IsAgentRequest(const COPYDATASTRUCT& data) { return data.cbData == 0 && data.lpData == nullptr; }

bool CopyDataSubclassInstalled() { return g_saved_procedure != nullptr && !g_subclass_removed; }

// The previous procedure's answer, or 0 when a processor fault ended it.
static LRESULT CallSavedProcedureGuarded(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  struct Call {
    HWND window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    LRESULT result;
  } call = {window, message, wparam, lparam, 0};
  GuardedFault fault;
  const bool completed = RunFaultGuarded(
      [](void* context) {
        Call* c = static_cast<Call*>(context);
        c->result = CallWindowProcW(g_saved_procedure, c->window, c->message, c->wparam, c->lparam);
      },
      &call, &fault);
  if (completed) return call.result;
  // The program goes on: the agent window stays the second start's and the tray's rendezvous.
  LogPrintfW(__FILE__, kLogModule, L"TrayAgentWndProc: exception 0x%08X at %p in message 0x%X, answered 0\n",
             static_cast<unsigned>(fault.code), fault.address, message);
  return 0;
}

LRESULT CALLBACK TrayAgentWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_TIMER && wparam == kLoginRetryTimerId && !g_subclass_removed) {
    if (g_target) g_target->OnLoginRetryTimer();
    return 0;
  }
  if (message == kQuitGrantedMessage && !g_subclass_removed) {
    if (!g_quit_granted.exchange(false)) return 0;  // posted by someone else than the channel
    if (g_target) g_target->ExitApp();
    LogPrintfW(__FILE__, kLogModule, L"Uninstall Callled!\n");
    return 1;
  }
  if (message == WM_COPYDATA && lparam != 0 && IsAgentRequest(*reinterpret_cast<const COPYDATASTRUCT*>(lparam))) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    switch (data->dwData) {
      case kRequestShow:
      case kRequestShowFromSecondStart:
        // May run a modal window before this returns; the sender gave up after a second.
        if (g_target) g_target->ShowYourself();
        break;
      case kRequestExit:
        // Whatever window wParam names, any process may have sent it: the quit request comes
        // over the quit channel only.
        LogPrintfW(__FILE__, kLogModule, L"Uninstall request by window message refused\n");
        return 0;
      case kRequestProcessId:
        LogPrintfW(__FILE__, kLogModule, L"GetProcessId Callled!\n");
        return static_cast<LRESULT>(GetCurrentProcessId());
      default:
        break;
    }
  }
  if (!g_saved_procedure || g_subclass_removed) return 0;
  return CallSavedProcedureGuarded(window, message, wparam, lparam);
}
