// LumoHeadless: the sync engine without windows, for running Lumo by hand (`./lumo.sh run`), the
// end-to-end tests and the benchmarks. It plays the part of the program's GUI thread
// (HeadlessSession): the engine as the program creates it (the upload engine, LumoTransfer and
// the download engine beside this program), a login with a ticket built from the command line,
// syncing into the folder once the login is done, and every event the engine sends to the GUI
// printed as a line. It ends on Ctrl+C, when the stop file appears, after --seconds, or when the
// login fails; it then logs out as the program's shut-down does. Options: HeadlessOptions.h.

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "Util/CodePage.h"
#include "tools/headless/HeadlessOptions.h"
#include "tools/headless/HeadlessSession.h"

namespace {

std::atomic<bool> g_stop{false};

void Print(const std::wstring& line) {
  const std::string text = WideToUTF8(L"lumo: " + line + L"\n");
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

BOOL WINAPI OnConsoleControl(DWORD) {
  g_stop = true;
  return TRUE;
}

bool StopFileExists(const std::wstring& path) {
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  HeadlessOptions options;
  std::string error;
  if (!ParseHeadlessOptions(std::vector<std::wstring>(argv + 1, argv + argc), &options, &error)) {
    fprintf(stderr,
            "LumoHeadless: %s\nusage: LumoHeadless.exe --server <host:port> --account <n> --credential <hex> "
            "--folder <path> [--app-folder <path>] [--stop-file <path>] [--ready-file <path>] [--seconds <n>]\n",
            error.c_str());
    return 2;
  }
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  int exitCode = 0;
  {
    HeadlessSession session(options, &Print);
    if (!session.Start(&error)) {
      Print(UTF8ToWide(error));
      exitCode = 1;
    } else {
      const DWORD start = GetTickCount();
      bool announced = false;
      while (!g_stop && !session.failed()) {
        session.Pump(200);
        if (session.syncing() && !announced && !options.readyFile.empty()) {
          announced = true;
          HANDLE ready = CreateFileW(options.readyFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
          if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
        }
        if (StopFileExists(options.stopFile)) g_stop = true;
        if (options.seconds && GetTickCount() - start >= options.seconds * 1000ull) g_stop = true;
      }
      if (session.failed()) exitCode = 1;
    }
  }
  CoUninitialize();
  return exitCode;
}
