#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "VOReduRozo/engine/BalloonText.h"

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

// EVT_TRAY_BALLOON: 72 bytes in the 32-bit program, each text in a slot of fixed shape.
struct TrayBalloonRecord {
  uint32_t kind = 0;
  BalloonText title;
  BalloonText text;
  uint32_t value1 = 0;  // the sub-kind (kind 3: the TraySyncState)
  uint32_t value2 = 0;
  uint32_t value3 = 0;
};
#if defined(_WIN64)
static_assert(sizeof(TrayBalloonRecord) == 104 && offsetof(TrayBalloonRecord, title) == 8 &&
                  offsetof(TrayBalloonRecord, text) == 48 && offsetof(TrayBalloonRecord, value1) == 88 &&
                  offsetof(TrayBalloonRecord, value2) == 92 && offsetof(TrayBalloonRecord, value3) == 96,
              "the tray record's layout in a 64-bit build");
#else
static_assert(sizeof(TrayBalloonRecord) == 72 && offsetof(TrayBalloonRecord, title) == 4 &&
                  offsetof(TrayBalloonRecord, text) == 32 && offsetof(TrayBalloonRecord, value1) == 60 &&
                  offsetof(TrayBalloonRecord, value2) == 64 && offsetof(TrayBalloonRecord, value3) == 68,
              "the tray record is 72 bytes: kind, title, text, sub-kind, two words");
#endif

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
