/*
 * Drives the sync engine on the calling thread in place of the program's GUI. Start registers on
 * the in-process bus, creates the engine and begins a login. Pump delivers the engine's events to
 * OnEvent, which prints them and updates the flags and counters the caller polls. A successful
 * login result starts syncing into the options' folder. Stop, which the destructor also runs,
 * undoes Start.
 */
#include "tools/headless/HeadlessSession.h"

#include <memory>

#include "Util/ProgramFolder.h"
#include "Util/RegistryValue.h"
#include "Util/SuiteRegistry.h"
#include "VOReduRozo/engine/CKTSycnDisk.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/engine/EngineEvents.h"
#include "framework/ZRCoreStartup.h"
#include "framework/ZRMsg.h"

namespace {

// Stop removes handlers for exactly this list, so an event added here is also unsubscribed there.
const DWORD kEvents[] = {EVT_ENGINE_LOGIN_FAILED, EVT_ENGINE_LOGIN_RESULT, EVT_TRAY_BALLOON, EVT_SPACE_INFO,
                         EVT_DIR_OVERSIZE,        EVT_BIND_STATE,          EVT_SYNC_DIR_LOST};

}  // namespace

HeadlessSession::HeadlessSession(const HeadlessOptions& options, Printer print)
    : options_(options), print_(std::move(print)) {
  // An empty printer becomes a no-op, so every print_ call can go ahead without a check.
  if (!print_) print_ = [](const std::wstring&) {};
}

HeadlessSession::~HeadlessSession() { Stop(); }

bool HeadlessSession::Start(std::string* error) {
  // As the installer leaves it: the suite's install folder is where the transfer engines lie.
  WriteRegistryString(HKEY_LOCAL_MACHINE, kSuiteRegistryKey, L"InstallDir", RunningProgramFolder(), kSharedMachineView);
  if (!options_.appFolder.empty()) SetAppDataFolder(options_.appFolder);

  if (StartZRCore() != S_OK || StartZRMsgBus() != S_OK || GetZRMsg(&bus_) != S_OK) {
    *error = "the in-process bus did not start";
    return false;
  }
  // Set only once the bus is held, so a Start that fails before this point leaves Stop with
  // nothing to release or shut down.
  started_ = true;
  for (DWORD id : kEvents) bus_->AddContextHandler(this, id, &HeadlessSession::OnEvent);

  EngineEnvironment environment = ProductEngineEnvironment();
  const std::wstring server = options_.server;
  environment.endpoints = [server](std::wstring* host, uint32_t* port, std::wstring* heartbeat_host,
                                   uint32_t* heartbeat_port) {
    *host = server;
    *heartbeat_host = server;
    *port = *heartbeat_port = 80;  // the host text carries the port
  };
  if (hook_) hook_(&environment);
  if (CKTSycnDisk::CreateInstance(environment) != 0) {
    *error = "the engine could not be created";
    return false;
  }
  engine_ = CKTSycnDisk::GetInstance();
  if (!SignIn()) {
    *error = "the login could not start";
    return false;
  }
  return true;
}

bool HeadlessSession::SignIn() {
  KTSSO::KT_VUTICKET ticket;
  ticket.account.account_number = options_.account;
  ticket.SetTicketBytes(options_.credential.data(), options_.credential.size());
  print_(L"signing in " + std::to_wstring(options_.account) + L" at " + options_.server);
  // Cleared on each sign-in so that a session that failed before can try again; the events for
  // this login set them anew.
  failed_ = false;
  folderLost_ = false;
  // True only means the login was started; its outcome arrives later as an event through Pump.
  return engine_->Login(ticket) == 0;
}

void HeadlessSession::SignOut() {
  print_(L"signing out");
  engine_->Logout();
}

// Drains queued messages, then sleeps until new input arrives or the time is up. With ms at 200
// and 50 already spent, it waits at most 150 before draining again.
void HeadlessSession::Pump(DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    const DWORD spent = GetTickCount() - start;
    if (spent >= ms) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - spent, QS_ALLINPUT);
  }
}

void HeadlessSession::Stop() {
  if (!started_) return;
  // Cleared first, so a second call, such as the destructor after an explicit Stop, returns at
  // once.
  started_ = false;
  if (engine_) {
    print_(L"signing out");
    engine_->Logout();
  }
  // The handlers are removed before the engine is destroyed, and the bus is released and its core
  // shut down only after the engine is gone.
  for (DWORD id : kEvents) bus_->RemoveContextHandler(this, id, &HeadlessSession::OnEvent);
  if (engine_) {
    CKTSycnDisk::DestroyTransferMgr();
    engine_->Release();
    engine_ = nullptr;
  }
  bus_->Release();
  bus_ = nullptr;
  ShutdownZRCore();
  print_(L"stopped");
}

void HeadlessSession::OnEvent(void* context, DWORD id, LPARAM param) {
  auto* self = static_cast<HeadlessSession*>(context);
  switch (id) {
    case EVT_ENGINE_LOGIN_FAILED:
      self->print_(L"login or start failed: " + std::to_wstring(static_cast<int>(param)));
      self->failed_ = true;
      break;
    case EVT_ENGINE_LOGIN_RESULT:
      self->print_(L"login result: " + std::to_wstring(static_cast<int>(param)));
      if (param == 0) {
        self->engine_->StartSyncDiskAsync(0, self->options_.folder);
      } else {
        self->failed_ = true;
      }
      break;
    case EVT_TRAY_BALLOON: {
      // These records arrive by pointer in param and are owned here: each record case deletes its
      // record when the case ends.
      std::unique_ptr<TrayBalloonRecord> record(reinterpret_cast<TrayBalloonRecord*>(param));
      if (record->kind == kBalloonSyncState) {
        static const wchar_t* const kStates[] = {L"?", L"syncing", L"idle", L"paused"};
        self->trayState_ = record->value1;
        // Values past the table print as "?"; for example, 7 picks index 0, while trayState_ keeps
        // the raw value.
        self->print_(std::wstring(L"state: ") + kStates[record->value1 <= 3 ? record->value1 : 0]);
      } else {
        std::wstring text = record->text;
        for (wchar_t& c : text) {
          if (c == L'\n') c = L' ';
        }
        self->print_(L"notice: " + record->title.str() + L": " + text);
      }
      break;
    }
    case EVT_SPACE_INFO: {
      std::unique_ptr<SpaceInfoRecord> record(reinterpret_cast<SpaceInfoRecord*>(param));
      self->print_(L"space: " + std::to_wstring(record->used) + L" of " + std::to_wstring(record->total) +
                   L" bytes used");
      break;
    }
    case EVT_DIR_OVERSIZE: {
      std::unique_ptr<DirOversizeRecord> record(reinterpret_cast<DirOversizeRecord*>(param));
      self->print_(L"does not fit: " + std::to_wstring(record->size) + L" bytes, " + std::to_wstring(record->used) +
                   L" of " + std::to_wstring(record->total) + L" used");
      break;
    }
    case EVT_SYNC_DIR_LOST: {
      // Any value other than kSyncFolderMissing is reported as the folder having lost its
      // contents.
      const std::wstring what = param == kSyncFolderMissing ? L"is missing" : L"no longer holds what was synced into it";
      if (self->options_.rebindLostFolder) {
        self->print_(L"the sync folder " + self->options_.folder + L" " + what +
                     L": its records are forgotten and the server's files come down again (--folder-lost rebind)");
        // On rebind failed_ stays false, so the session keeps running while the engine remakes the
        // folder.
        self->engine_->ForceCreateDirAndFinishLoginAsync();
      } else {
        self->print_(L"the sync folder " + self->options_.folder + L" " + what +
                     L": nothing is synced, nothing is deleted on the server. Put the folder back and start "
                     L"again, or start with --folder-lost rebind to take the server's files down into it");
        self->folderLost_ = true;
        self->failed_ = true;
      }
      break;
    }
    case EVT_BIND_STATE:
      // Counted once per event, so each successful sign-in raises it.
      ++self->syncStarts_;
      self->print_(L"syncing " + self->engine_->sync_root());
      break;
    default:
      break;
  }
}
