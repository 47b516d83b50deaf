// LumoLogView: watch Lumo's log while developing.
//
//   LumoLogView [--capacity BYTES] [--filter TEXT] [--seconds N] [--mapping NAME --event NAME]
//
// Creates the log ring with its wrap event and a window titled "LogView_halvix", then prints
// every line that arrives by either road until Ctrl+C (or N seconds): as wide text to a console,
// as UTF-8 to a file or pipe.
// Start it before the program whose log you want: the program looks for the window only at
// start-up, while the ring is looked for at every line. The log key comes from the same setting
// the program reads ("LogKey"), so both agree.

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Util/CodePage.h"
#include "Util/LogRing.h"
#include "Util/LogRingHost.h"
#include "Util/Settings.h"
#include "tools/logview/LogLineOutput.h"

namespace {

const wchar_t kViewerWindowTitle[] = L"LogView_halvix";
const wchar_t kViewerWindowClass[] = L"LumoLogViewWindow";
const DWORD kPollMs = 50;

std::atomic<bool> g_stop{false};

BOOL WINAPI OnConsoleControl(DWORD) {
  g_stop = true;
  return TRUE;
}

CLogLineOutput* g_output = nullptr;

// Lines are in the writer's ANSI code page, which on one machine is ours.
void PrintLine(const char* line, size_t length) { g_output->WriteLine(DecodeLogLine(line, length, CP_UTF8)); }

LRESULT CALLBACK ViewerWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (data && data->lpData) PrintLine(static_cast<const char*>(data->lpData), data->cbData);
    return TRUE;
  }
  if (message == WM_CLOSE) {
    g_stop = true;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND CreateViewerWindow() {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = ViewerWindowProcedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kViewerWindowClass;
  RegisterClassW(&window_class);
  // Never shown: it only has to be found by its title.
  return CreateWindowExW(0, kViewerWindowClass, kViewerWindowTitle, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}

std::wstring Widen(const char* text) { return MultiByteToWide(text, CP_ACP); }

int Usage() {
  fprintf(stderr,
          "usage: LumoLogView [--capacity BYTES] [--filter TEXT] [--seconds N] [--mapping NAME --event NAME]\n"
          "  --capacity  size of the ring's record area (default 4194304)\n"
          "  --filter    module_file entries separated by ';', '*' for any (default *_*)\n"
          "  --seconds   stop after N seconds (default: run until Ctrl+C)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long capacity = 4u << 20;
  std::string filter = "*_*";
  long seconds = 0;
  std::wstring mapping_name = core_log::kLogRingMappingName;
  std::wstring event_name = core_log::kLogRingEventName;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (option == "--capacity") {
      capacity = strtoul(value, nullptr, 10);
      if (capacity < 1024 || capacity > (256u << 20)) {
        fprintf(stderr, "capacity must be between 1024 and %u bytes\n", 256u << 20);
        return 2;
      }
    } else if (option == "--filter") {
      filter = value;
    } else if (option == "--seconds") {
      seconds = strtol(value, nullptr, 10);
    } else if (option == "--mapping") {
      mapping_name = Widen(value);
    } else if (option == "--event") {
      event_name = Widen(value);
    } else {
      return Usage();
    }
  }

  core_log::CLogRingHost ring;
  if (!ring.Create(mapping_name, event_name, static_cast<uint32_t>(capacity), filter)) {
    fprintf(stderr, "LumoLogView: cannot create the log ring (is another viewer running?), error %lu\n",
            GetLastError());
    return 1;
  }
  CLogLineOutput output(GetStdHandle(STD_OUTPUT_HANDLE));
  g_output = &output;
  HWND window = CreateViewerWindow();
  if (!window) fprintf(stderr, "LumoLogView: no viewer window (error %lu); reading the ring only\n", GetLastError());
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  fprintf(stderr, "LumoLogView: listening (ring of %lu bytes, filter \"%s\")\n", capacity, filter.c_str());

  settings::Key128 key = settings::LogKey();
  core_log::LogRingReader reader(key.data());
  SecureZeroMemory(key.data(), key.size());

  const ULONGLONG deadline = seconds > 0 ? GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000 : 0;
  HANDLE wrap_event = ring.wrap_event();
  std::vector<std::string> lines;
  while (!g_stop && (deadline == 0 || GetTickCount64() < deadline)) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &wrap_event, FALSE, kPollMs, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    lines.clear();
    reader.Read(ring.view(), ring.view_size(), woke == WAIT_OBJECT_0, &lines);
    for (const std::string& line : lines) PrintLine(line.data(), line.size());
  }
  if (window) DestroyWindow(window);
  return 0;
}
