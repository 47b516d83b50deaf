// The tests' stand-in for the program's side of the shell link, built as fakelumo\Lumo.exe so
// that the extension's check of the sender's executable passes for it.
//
//   Lumo.exe <mutex name> <shared memory name>
//
// At start it creates a message-only window, publishes it in the shared block (kept open),
// creates the mutex and prints "ready <window>". It then reads commands, one per line (UTF-8),
// from its standard input and answers each with one line on its standard output:
//
//   root <flag> <path>           the sync root record sent on registration       -> ok
//   state <state> <path>         one path state sent on registration             -> ok
//   hang                         the next registration waits for "unhang"        -> ok
//   unhang                       ends that wait                                  -> ok
//   send <kind> <value> <path>   a 524-byte record to the registered window      -> sent <0|1>
//   send-number <kind>           a 4-byte record                                 -> sent <0|1>
//   send-raw <kind> <bytes>      a record of that many bytes of 0x41 (0: no data) -> sent <0|1>
//   send-from <window> <kind> <value> <path>   a 524-byte record naming another sender
//   host <dll path>              plays a host of the extension: loads the DLL beside a minimised
//                                window named as the log viewer, takes a class object, frees the
//                                DLL and lives on for a second  -> hosted <hr> quiet <0|1> logged <0|1>
//                                (quiet: loading set no logging up; logged: the class object did)
//   quit                         ends the program (the mutex and window go with it)
//
// A registration (message 0x464) prints "registering <window>", then "hung" while it waits
// (after "hang"), sends the root and the states, and prints "registered <window>".
// Windows are written as 8 hexadecimal digits. End of input ends the program.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Util/ShellLinkWire.h"

namespace {

constexpr UINT kCommandMessage = WM_APP + 1;  // lParam: std::string* (the window thread frees it)

CRITICAL_SECTION g_output_lock;
HWND g_window = nullptr;
HWND g_extension = nullptr;
HANDLE g_unhang = nullptr;
bool g_hang_next = false;
bool g_has_root = false;
shell_link::ShellPathRecord g_root = {};
std::vector<shell_link::ShellPathRecord> g_states;

void Reply(const char* format, ...) {
  EnterCriticalSection(&g_output_lock);
  va_list args;
  va_start(args, format);
  vfprintf(stdout, format, args);
  va_end(args);
  fputc('\n', stdout);
  fflush(stdout);
  LeaveCriticalSection(&g_output_lock);
}

unsigned WindowWord(HWND window) { return unsigned(reinterpret_cast<uintptr_t>(window)); }

std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], n);
  return wide;
}

// "<word> <word> rest of the line": the first `count` words, then the rest (a path may hold spaces).
std::vector<std::string> Split(const std::string& line, size_t count) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (parts.size() < count && at <= line.size()) {
    const size_t space = line.find(' ', at);
    if (space == std::string::npos) {
      parts.push_back(line.substr(at));
      at = line.size() + 1;
      break;
    }
    parts.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  parts.push_back(at <= line.size() ? line.substr(at) : std::string());
  return parts;
}

shell_link::ShellPathRecord MakeRecord(int32_t value, const std::string& path) {
  shell_link::ShellPathRecord record = {};
  record.value = value;
  const std::wstring wide = Widen(path);
  wide.copy(record.path, shell_link::kShellRecordPathChars - 1);
  return record;
}

bool SendRecord(HWND sender, DWORD kind, const void* data, DWORD size) {
  COPYDATASTRUCT copy = {kind, size, const_cast<void*>(data)};
  DWORD_PTR answer = 0;
  return SendMessageTimeoutW(g_extension, WM_COPYDATA, reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&copy),
                             SMTO_BLOCK, 5000, &answer) != 0;
}

void OnRegister(HWND extension) {
  g_extension = extension;
  Reply("registering %08X", WindowWord(extension));
  if (g_hang_next) {
    g_hang_next = false;
    Reply("hung");
    WaitForSingleObject(g_unhang, INFINITE);
  }
  if (g_has_root) SendRecord(g_window, shell_link::kCopyDataSyncRoot, &g_root, sizeof g_root);
  for (const auto& state : g_states) SendRecord(g_window, shell_link::kCopyDataPathState, &state, sizeof state);
  Reply("registered %08X", WindowWord(extension));
}

// The normal overlay's class and IClassFactory, spelt out so the fake needs no COM libraries.
const GUID kNormalOverlayClass = {0x0ECAE043, 0x56D4, 0x4F2E, {0x9F, 0xFF, 0x22, 0xA3, 0x19, 0xE6, 0x69, 0x68}};
const GUID kClassFactoryInterface = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

void HostExtension(const std::wstring& dll) {
  // Logging, once set up, finds the viewer's window by its title and restores it when minimised.
  HWND viewer = CreateWindowExW(0, L"STATIC", L"LogView_halvix", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                nullptr, nullptr, nullptr);
  ShowWindow(viewer, SW_MINIMIZE);
  const bool minimised = viewer != nullptr && IsIconic(viewer);
  HMODULE module = LoadLibraryW(dll.c_str());
  if (module == nullptr) {
    Reply("hosted load-failed %lu", GetLastError());
    DestroyWindow(viewer);
    return;
  }
  const bool quiet = minimised && IsIconic(viewer);
  using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  IUnknown* factory = nullptr;
  const HRESULT hr = get ? get(kNormalOverlayClass, kClassFactoryInterface, reinterpret_cast<void**>(&factory)) : E_FAIL;
  if (factory) factory->Release();
  const bool logged = minimised && !IsIconic(viewer);
  FreeLibrary(module);
  // The extension's threads run on meanwhile (the notify thread wakes ten times a second): if
  // the DLL were gone now, this process would be too.
  Sleep(1000);
  DestroyWindow(viewer);
  Reply("hosted %08lX quiet %d logged %d", static_cast<unsigned long>(hr), quiet ? 1 : 0, logged ? 1 : 0);
}

void RunCommand(const std::string& line) {
  const std::string verb = line.substr(0, line.find(' '));
  if (verb == "root") {
    const auto p = Split(line, 2);
    g_root = MakeRecord(std::atoi(p[1].c_str()), p[2]);
    g_has_root = true;
    Reply("ok");
  } else if (verb == "state") {
    const auto p = Split(line, 2);
    g_states.push_back(MakeRecord(std::atoi(p[1].c_str()), p[2]));
    Reply("ok");
  } else if (verb == "hang") {
    g_hang_next = true;
    Reply("ok");
  } else if (verb == "send") {
    const auto p = Split(line, 3);
    const auto record = MakeRecord(std::atoi(p[2].c_str()), p[3]);
    Reply("sent %d", SendRecord(g_window, DWORD(std::atoi(p[1].c_str())), &record, sizeof record) ? 1 : 0);
  } else if (verb == "send-from") {
    const auto p = Split(line, 4);
    const auto sender = reinterpret_cast<HWND>(uintptr_t(std::strtoul(p[1].c_str(), nullptr, 16)));
    const auto record = MakeRecord(std::atoi(p[3].c_str()), p[4]);
    Reply("sent %d", SendRecord(sender, DWORD(std::atoi(p[2].c_str())), &record, sizeof record) ? 1 : 0);
  } else if (verb == "send-number") {
    const auto p = Split(line, 2);
    const shell_link::ShellNumberRecord record = {std::atoi(p[1].c_str())};
    Reply("sent %d", SendRecord(g_window, DWORD(record.value), &record, sizeof record) ? 1 : 0);
  } else if (verb == "send-raw") {
    const auto p = Split(line, 3);
    const std::vector<char> bytes(size_t(std::atoi(p[2].c_str())), 'A');
    Reply("sent %d", SendRecord(g_window, DWORD(std::atoi(p[1].c_str())), bytes.empty() ? nullptr : bytes.data(),
                                DWORD(bytes.size())) ? 1 : 0);
  } else if (verb == "host") {
    HostExtension(Widen(Split(line, 1)[1]));
  } else if (verb == "quit") {
    PostQuitMessage(0);
  } else {
    Reply("unknown %s", line.c_str());
  }
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == shell_link::WM_REGISTER_SHELL_WINDOW) {
    OnRegister(reinterpret_cast<HWND>(lparam));
    return 0;
  }
  if (message == kCommandMessage) {
    std::string* line = reinterpret_cast<std::string*>(lparam);
    RunCommand(*line);
    delete line;
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

DWORD WINAPI ReadCommands(void*) {
  std::string line;
  char c;
  DWORD read = 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(input, &c, 1, &read, nullptr) && read == 1) {
    if (c == '\r') continue;
    if (c != '\n') {
      line.push_back(c);
      continue;
    }
    if (line == "unhang") {
      SetEvent(g_unhang);
      Reply("ok");
    } else {
      PostMessageW(g_window, kCommandMessage, 0, reinterpret_cast<LPARAM>(new std::string(line)));
    }
    line.clear();
  }
  ExitProcess(0);  // the test went away
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  InitializeCriticalSection(&g_output_lock);
  g_unhang = CreateEventW(nullptr, TRUE, FALSE, nullptr);

  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = &WindowProc;
  window_class.lpszClassName = L"FakeLumoWindow";
  RegisterClassW(&window_class);
  g_window = CreateWindowExW(0, window_class.lpszClassName, shell_link::kMainWindowTitle, 0, 0, 0, 0, 0, HWND_MESSAGE,
                             nullptr, nullptr, nullptr);
  if (g_window == nullptr) return 3;

  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, shell_link::kSharedBlockSize, argv[2]);
  auto* block = mapping ? static_cast<shell_link::LumoSharedWindowBlock*>(
                              MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, shell_link::kSharedBlockSize))
                        : nullptr;
  if (block == nullptr) return 4;
  block->window_handle = WindowWord(g_window);
  block->size = shell_link::kSharedBlockSize;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, argv[1]);
  if (mutex == nullptr) return 5;

  Reply("ready %08X", WindowWord(g_window));
  CloseHandle(CreateThread(nullptr, 0, &ReadCommands, nullptr, 0, nullptr));
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  CloseHandle(mutex);
  DestroyWindow(g_window);
  UnmapViewOfFile(block);
  CloseHandle(mapping);
  return 0;
}
