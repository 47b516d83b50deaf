// The tests' stand-in for a running Lumo, built as fakeinstance\Lumo.exe: it holds the
// single-instance mutex and a tray-agent window ("LUMOTRAYAGENTWINDOWCLASS",
// "LUMOTRAYAGENTWINDOW"), sets the named event `--ready <name>` once the window exists, and then,
// by `--mode`:
//   obey    answers request 4 with its process id, and ends (exit code 3) at the first
//           connection to its quit channel, which it serves without asking who connects;
//   ignore  answers every request with 0 and runs until it is ended;
//   hang    never takes a message again (a hung program) until it is ended;
//   forge   plays a hostile process: makes no window, asks the instance whose tray-agent window
//           is `--target <window as a decimal number>` to quit, first by WM_COPYDATA 3 naming that
//           window itself as the sender, then over the quit channel, and ends with 16 + 1 when the
//           message was answered nonzero + 2 when the channel took the request.
#include <windows.h>

#include <cwchar>
#include <string>

#include "VOReduRozoGUI/SyncDiskGUI/program/QuitChannel.h"

namespace {

bool g_obey = false;

LRESULT CALLBACK AgentProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA && g_obey && lparam) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (data->dwData == 4) return static_cast<LRESULT>(GetCurrentProcessId());
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

DWORD WINAPI ServeQuitChannel(void* pipe) {
  if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
    const BYTE taken = 1;
    DWORD written = 0;
    WriteFile(pipe, &taken, 1, &written, nullptr);
    FlushFileBuffers(pipe);
    ExitProcess(3);
  }
  return 0;
}

int Forge(HWND target) {
  COPYDATASTRUCT quit = {3, 0, nullptr};
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(target), reinterpret_cast<LPARAM>(&quit),
                      SMTO_BLOCK, 10000, &answer);
  DWORD process_id = 0;
  GetWindowThreadProcessId(target, &process_id);
  const bool taken = process_id != 0 && RequestQuitOverChannel(process_id, 10000);
  return 16 + (answer != 0 ? 1 : 0) + (taken ? 2 : 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring mode = L"ignore";
  std::wstring ready;
  HWND target = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (wcscmp(argv[i], L"--mode") == 0) mode = argv[i + 1];
    if (wcscmp(argv[i], L"--ready") == 0) ready = argv[i + 1];
    if (wcscmp(argv[i], L"--target") == 0) target = reinterpret_cast<HWND>(static_cast<uintptr_t>(_wtoi64(argv[i + 1])));
  }
  if (mode == L"forge") return Forge(target);
  g_obey = mode == L"obey";
  if (g_obey) {
    HANDLE pipe = CreateNamedPipeW(QuitChannelName(GetCurrentProcessId()).c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 16, 16, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(CreateThread(nullptr, 0, &ServeQuitChannel, pipe, 0, nullptr));
  }
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global\\{BCAF856D-8FC1-4357-8753-2386EBC43FAC}");
  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &AgentProc;
  window_class.lpszClassName = L"LUMOTRAYAGENTWINDOWCLASS";
  RegisterClassExW(&window_class);
  HWND agent = CreateWindowExW(0, L"LUMOTRAYAGENTWINDOWCLASS", L"LUMOTRAYAGENTWINDOW", WS_POPUP, 0, 0, 0, 0, nullptr,
                               nullptr, nullptr, nullptr);
  if (!agent) return 1;
  if (!ready.empty()) {
    if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, ready.c_str())) {
      SetEvent(event);
      CloseHandle(event);
    }
  }
  if (mode == L"hang") Sleep(INFINITE);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  if (mutex) CloseHandle(mutex);
  return static_cast<int>(msg.wParam);
}
