// LumoHeadless: the sync engine without windows, for running Lumo by hand (`./lumo.sh run`), the
// end-to-end tests and the benchmarks. It plays the part of the program's GUI thread: starts the
// in-process bus, creates the engine as the program does (the upload engine, LumoTransfer and the
// download engine beside this program), signs in with a ticket built from the command line,
// starts syncing into the folder once the login is done, and prints every event the engine
// sends to the GUI. It ends on Ctrl+C, when the stop file appears, or after --seconds; it then
// logs out as the program's shut-down does. Options: HeadlessOptions.h.

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "Util/CodePage.h"
#include "Util/ProgramFolder.h"
#include "Util/RegistryValue.h"
#include "Util/SuiteRegistry.h"
#include "VOReduRozo/CKTSycnDisk.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/EngineEvents.h"
#include "framework/ZRCoreStartup.h"
#include "framework/ZRMsg.h"
#include "tools/headless/HeadlessOptions.h"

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

// What the runner does with the engine's events (GUI thread).
struct Runner {
  CKTSycnDisk* engine = nullptr;
  HeadlessOptions options;
  int exitCode = 0;

  static void OnEvent(void* context, DWORD id, LPARAM param) {
    auto* self = static_cast<Runner*>(context);
    switch (id) {
      case EVT_ENGINE_LOGIN_FAILED:
        Print(L"login or start failed: " + std::to_wstring(static_cast<int>(param)));
        self->exitCode = 1;
        g_stop = true;
        break;
      case EVT_ENGINE_LOGIN_RESULT:
        Print(L"login result: " + std::to_wstring(static_cast<int>(param)));
        if (param == 0) {
          self->engine->StartSyncDiskAsync(0, self->options.folder);
        } else {
          self->exitCode = 1;
          g_stop = true;
        }
        break;
      case EVT_TRAY_BALLOON: {
        std::unique_ptr<TrayBalloonRecord> record(reinterpret_cast<TrayBalloonRecord*>(param));
        if (record->kind == kBalloonSyncState) {
          static const wchar_t* const kStates[] = {L"?", L"syncing", L"idle", L"paused"};
          Print(std::wstring(L"state: ") + kStates[record->value1 <= 3 ? record->value1 : 0]);
        } else {
          std::wstring text = record->text;
          for (wchar_t& c : text) {
            if (c == L'\n') c = L' ';
          }
          Print(L"notice: " + record->title + L": " + text);
        }
        break;
      }
      case EVT_SPACE_INFO: {
        std::unique_ptr<SpaceInfoRecord> record(reinterpret_cast<SpaceInfoRecord*>(param));
        Print(L"space: " + std::to_wstring(record->used) + L" of " + std::to_wstring(record->total) + L" bytes used");
        break;
      }
      case EVT_DIR_OVERSIZE: {
        std::unique_ptr<DirOversizeRecord> record(reinterpret_cast<DirOversizeRecord*>(param));
        Print(L"does not fit: " + std::to_wstring(record->size) + L" bytes, " + std::to_wstring(record->used) +
              L" of " + std::to_wstring(record->total) + L" used");
        break;
      }
      case EVT_BIND_STATE:
        Print(L"syncing " + self->engine->sync_root());
        break;
      default:
        break;
    }
  }
};

const DWORD kEvents[] = {EVT_ENGINE_LOGIN_FAILED, EVT_ENGINE_LOGIN_RESULT, EVT_TRAY_BALLOON,
                         EVT_SPACE_INFO,          EVT_DIR_OVERSIZE,        EVT_BIND_STATE};

bool StopFileExists(const std::wstring& path) {
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Runner runner;
  std::string error;
  if (!ParseHeadlessOptions(std::vector<std::wstring>(argv + 1, argv + argc), &runner.options, &error)) {
    fprintf(stderr,
            "LumoHeadless: %s\nusage: LumoHeadless.exe --server <host:port> --account <n> --credential <hex> "
            "--folder <path> [--app-folder <path>] [--stop-file <path>] [--seconds <n>]\n",
            error.c_str());
    return 2;
  }
  const HeadlessOptions& options = runner.options;
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  // As the installer leaves it: the suite's install folder is where the transfer engines lie.
  const std::wstring programFolder = RunningProgramFolder();
  WriteRegistryString(HKEY_LOCAL_MACHINE, kSuiteRegistryKey, L"InstallDir", programFolder);
  if (!options.appFolder.empty()) SetAppDataFolder(options.appFolder);

  IZRMsg* bus = nullptr;
  if (StartZRCore() != S_OK || StartZRMsgBus() != S_OK || GetZRMsg(&bus) != S_OK) {
    fprintf(stderr, "LumoHeadless: the in-process bus did not start\n");
    return 1;
  }
  for (DWORD id : kEvents) bus->AddContextHandler(&runner, id, &Runner::OnEvent);

  EngineEnvironment environment = ProductEngineEnvironment();
  const std::wstring server = options.server;
  environment.endpoints = [server](std::wstring* host, uint32_t* port, std::wstring* heartbeat_host,
                                   uint32_t* heartbeat_port) {
    *host = server;
    *heartbeat_host = server;
    *port = *heartbeat_port = 80;  // the host text carries the port
  };
  if (CKTSycnDisk::CreateInstance(environment) != 0) {
    fprintf(stderr, "LumoHeadless: the engine could not be created\n");
    return 1;
  }
  runner.engine = CKTSycnDisk::GetInstance();

  KTSSO::KT_VUTICKET ticket;
  ticket.account.account_number = options.account;
  ticket.SetTicketBytes(options.credential.data(), options.credential.size());
  Print(L"signing in " + std::to_wstring(options.account) + L" at " + server);
  if (runner.engine->Login(ticket) != 0) {
    Print(L"the login could not start");
    runner.exitCode = 1;
    g_stop = true;
  }

  // The GUI thread's loop: delivers the engine's events until something says stop.
  const DWORD start = GetTickCount();
  while (!g_stop) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (StopFileExists(options.stopFile)) g_stop = true;
    if (options.seconds && GetTickCount() - start >= options.seconds * 1000ull) g_stop = true;
  }

  Print(L"signing out");
  runner.engine->Logout();
  for (DWORD id : kEvents) bus->RemoveContextHandler(&runner, id, &Runner::OnEvent);
  CKTSycnDisk::DestroyTransferMgr();
  runner.engine->Release();
  bus->Release();
  ShutdownZRCore();
  CoUninitialize();
  Print(L"stopped");
  return runner.exitCode;
}
