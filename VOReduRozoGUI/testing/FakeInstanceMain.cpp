// The tests' stand-in for a running Lumo, built as fakeinstance\Lumo.exe: it holds the
// single-instance mutex and a tray-agent window ("LUMOTRAYAGENTWINDOWCLASS",
// "LUMOTRAYAGENTWINDOW"), sets the named event `--ready <name>` once the window exists, and then,
// by `--mode`:
//   obey    answers request 4 with its process id and request 3 with 1, then ends (exit code 3);
//   ignore  answers every request with 0 and runs until it is ended;
//   hang    never takes a message again (a hung program) until it is ended.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

bool g_obey = false;

LRESULT CALLBACK AgentProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA && g_obey && lparam) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (data->dwData == 4) return static_cast<LRESULT>(GetCurrentProcessId());
    if (data->dwData == 3) {
      PostQuitMessage(3);
      return 1;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring mode = L"ignore";
  std::wstring ready;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (wcscmp(argv[i], L"--mode") == 0) mode = argv[i + 1];
    if (wcscmp(argv[i], L"--ready") == 0) ready = argv[i + 1];
  }
  g_obey = mode == L"obey";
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
