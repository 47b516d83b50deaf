// LumoHeadless: the sync engine without windows, for running Lumo by hand (`./lumo.sh run`), the
// end-to-end tests and the benchmarks. It plays the part of the program's GUI thread
// (HeadlessSession): the engine as the program creates it (the upload engine, LumoTransfer and
// the download engine beside this program), a login with a ticket built from the command line,
// syncing into the folder once the login is done, and every event the engine sends to the GUI
// printed as a line. A control file pauses, continues, signs out and in, and moves the sync folder
// as the settings window does. It ends on Ctrl+C, when
// the stop file appears, after --seconds, or when the login fails; it then logs out as the
// program's shut-down does. Options: HeadlessOptions.h. Exit codes: 0 stopped, 1 the login or
// the start failed, 2 bad arguments, 3 the sync folder is missing or lost what was synced into
// it (see --folder-lost).

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Util/CodePage.h"
#include "VOReduRozo/DBHelper/RecordTypes.h"
#include "tools/headless/HeadlessOptions.h"
#include "VOReduRozo/engine/CKTSycnDisk.h"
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

bool FileExists(const std::wstring& path) {
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void MakeEmptyFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

// The command in the control file, or empty while there is none (or it is still being written).
std::string ReadCommand(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  char text[2048] = {};
  DWORD read = 0;
  ReadFile(file, text, sizeof text - 1, &read, nullptr);
  CloseHandle(file);
  std::string command(text, read);
  while (!command.empty() && (command.back() == '\n' || command.back() == '\r' || command.back() == ' ')) {
    command.pop_back();
  }
  return command;
}

// Carries out one command of the control file; false for an unknown one.
bool RunCommand(const std::string& command, HeadlessSession* session, const HeadlessOptions& options) {
  if (command == "pause") return session->engine()->PauseAsync() == 0;
  if (command == "continue") return session->engine()->ContinueAsync() == 0;
  if (command == "logout") {
    if (!options.readyFile.empty()) DeleteFileW(options.readyFile.c_str());
    session->SignOut();
    return true;
  }
  if (command == "login") return session->SignIn();
  static const std::string kMove = "move ";
  if (command.compare(0, kMove.size(), kMove) == 0) {
    // The settings window's new sync folder: the engine moves the folder there; a later sign-in
    // syncs the new one.
    ConfigRecord row;
    if (!session->engine()->GetVUConfig(options.account, row)) return false;
    row.strLocalPath = UTF8ToWide(command.substr(kMove.size()));
    if (!session->engine()->SetCurVUConfig(row)) return false;
    session->SetFolder(row.strLocalPath);
    return true;
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  HeadlessOptions options;
  std::string error;
  if (!ParseHeadlessOptions(std::vector<std::wstring>(argv + 1, argv + argc), &options, &error)) {
    fprintf(stderr,
            "LumoHeadless: %s\nusage: LumoHeadless.exe --server <host:port> --account <n> --credential <hex> "
            "--folder <path> [--app-folder <path>] [--stop-file <path>] [--ready-file <path>] "
            "[--control-file <path>] [--seconds <n>] [--folder-lost stop|rebind]\n",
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
      uint32_t announced = 0;
      std::wstring root;
      while (!g_stop && !session.failed()) {
        session.Pump(200);
        if (session.syncStarts() > announced) {
          announced = session.syncStarts();
          if (!options.readyFile.empty()) MakeEmptyFile(options.readyFile);
        }
        if (session.engine() && session.syncing() && session.engine()->sync_root() != root) {
          root = session.engine()->sync_root();
          Print(L"sync folder: " + root);
        }
        if (FileExists(options.controlFile)) {
          const std::string command = ReadCommand(options.controlFile);
          if (!command.empty()) {
            Print(L"command: " + UTF8ToWide(command) +
                  (RunCommand(command, &session, options) ? L"" : L" (not carried out)"));
            DeleteFileW(options.controlFile.c_str());
          }
        }
        if (FileExists(options.stopFile)) g_stop = true;
        if (options.seconds && GetTickCount() - start >= options.seconds * 1000ull) g_stop = true;
      }
      if (session.failed()) exitCode = session.folderLost() ? 3 : 1;
    }
  }
  CoUninitialize();
  return exitCode;
}
