#pragma once

#include <cstdint>
#include <string>

// Numbered events the engine posts on the ZRMsg bus for the GUI. Records are made with `new`
// and posted with PostZRMsgRecord; the GUI's handler (on the GUI thread) owns and frees them.
enum EngineEventId : uint32_t {
  EVT_ENGINE_LOGIN_FAILED = 344,
  EVT_ENGINE_LOGIN_RESULT = 345,
  EVT_TRAY_BALLOON = 350,
  EVT_SPACE_INFO = 351,
  EVT_DIR_OVERSIZE = 352,
  // The sync folder is missing, or no longer holds what was synced into it (SyncFolderLoss.h):
  // syncing stopped (or did not start) without comparing it. The GUI asks the user as for a
  // folder missing at sign-in; ForceCreateDirAndFinishLoginAsync then takes the server's tree
  // down again. The parameter is a SyncFolderLostKind.
  EVT_SYNC_DIR_LOST = 353,
  EVT_BIND_STATE = 354,
};

enum SyncFolderLostKind : uint32_t {
  kSyncFolderMissing = 1,
  kSyncFolderEmptied = 2,
};

// Kinds of EVT_TRAY_BALLOON.
enum TrayBalloonKind : uint32_t {
  kBalloonText = 2,       // title and text
  kBalloonSyncState = 3,  // value1 is a TraySyncState
};

enum TraySyncState : uint32_t {
  kTraySyncing = 1,
  kTrayIdle = 2,
  kTrayPaused = 3,
};

struct TrayBalloonRecord {
  uint32_t kind = 0;
  std::wstring title;
  std::wstring text;
  uint32_t value1 = 0;
  uint32_t value2 = 0;
  uint32_t value3 = 0;
};

// EVT_SPACE_INFO and EVT_DIR_OVERSIZE (24 bytes each).
struct SpaceInfoRecord {
  uint64_t used = 0;
  uint64_t total = 0;
  uint64_t reserved = 0;
};
static_assert(sizeof(SpaceInfoRecord) == 24, "the space block is 24 bytes");

struct DirOversizeRecord {
  uint64_t used = 0;
  uint64_t total = 0;
  uint64_t size = 0;  // the item that does not fit
};
static_assert(sizeof(DirOversizeRecord) == 24, "the over-size record is 24 bytes");
