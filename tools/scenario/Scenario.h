#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A randomised sync scenario: from one seed, a list of steps that a user makes in the sync folder,
// that another client makes on the server, faults of the server and of the machine, and waits.
// The list is a pure function of the seed and the shape (std::mt19937), so a seed printed by a
// failing run gives the same steps again; how the engine interleaves with them is up to it.
//
// The generator keeps a model of the tree that both sides should end with, and picks the targets
// of its steps from it. A step may find its target gone when it runs (the engine had not synced it
// yet, or put it under a conflict name); the driver then skips it.
//
// Local steps only touch folders whose changes the directory watch reports under their real
// path. Under Wine the watch covers only the sync folder's top and the folders made after the
// watch started, and it goes on reporting a renamed or moved folder's changes under its old path:
// so a folder made during the current run of the engine is "watched" until it or a folder above
// it is renamed or moved, on either side, and every folder stops being watched when the engine
// restarts or signs in again. On Windows every folder is watched; the rule only narrows the
// steps.
//
// Pure logic; any thread.
namespace scenario {

enum class Action {
  // The user, in the sync folder.
  kWriteFile,    // path, size, tag: makes the file or replaces its content
  kMakeFolder,   // path
  kMove,         // path -> path2: a rename or a move of a file or folder
  kDelete,       // path: a file, or a folder with everything in it
  // Another client, through the development server's admin side.
  kServerPut,    // path, size, tag
  kServerMkdir,  // path
  kServerMove,   // path -> path2
  kServerRemove, // path
  // The development server's faults.
  kFault,          // command, fault, status, times
  kGrantLifetime,  // ms / 1000 seconds of life for new upload and download grants
  kClearFaults,    // all faults off, grants back to their long life
  // The machine.
  kRestart,   // the engine is killed (as a crash would end it) and started again
  kPause,     // the user pauses syncing ...
  kContinue,  // ... and continues it
  kRelogin,   // the user signs out and in again
  kWait,      // ms
  kSettle,    // waits until the two sides agree and the engine is idle, at most ms
  // The user, in the settings: the sync folder moved to the other drive letter (Wine's C: and
  // Z:) while another program holds the file `path` open for reading (empty: nothing held).
  kMoveSyncFolder,
  // The user, in an editor or office program: the file `path` saved with a new content (size,
  // tag) the way `way` says (SaveWay); a kept backup is `path2`.
  kSafeSave,
  // The engine stopped, everything in the sync folder moved out of it, the engine started again
  // (it finds the folder lost and asks; the user has the server's files brought down).
  kEmptyRootOffline,
  // The sync folder taken away under the running engine (as an unplugged drive, or a rename
  // away in Explorer), and put back ms later.
  kRootAway,
  // Another client, through the admin side: path -> path2, where path2's folder is new, made for
  // the move (with any missing parents). The new folder is newer than the old one, so the change
  // list names the old parent first.
  kServerMoveIntoNewFolder,
  // The same by the user of one client in the two-client shape: the other engine sees it as
  // another client's move.
  kMoveIntoNewFolder,
};

// How a program saves a file safely (kSafeSave), all in the file's folder.
enum class SaveWay : uint8_t {
  // Office programs: the new content written to a temporary file, the file renamed to a backup
  // name, the temporary file renamed to the file's name, the backup deleted.
  kBackupDeleted,
  // Editors that keep a backup: the same, and the backup (`path2`) stays, replacing an older one.
  kBackupKept,
  // The new content written to a temporary file, which is renamed over the file.
  kTemporaryOver,
};

struct Step {
  Action action = Action::kWait;
  std::string path;   // from the sync root, "/a/b.txt", UTF-8
  std::string path2;
  uint64_t size = 0;
  uint32_t tag = 0;   // which content (ScenarioContent)
  uint16_t command = 0;
  std::string fault;  // the development server's fault kind
  uint16_t status = 0;
  uint32_t times = 0;
  uint32_t ms = 0;
  // Whose folder or engine, in the two-client shape: 1 or 2; 0 in the one-client shape.
  uint8_t client = 0;
  SaveWay way = SaveWay::kBackupDeleted;  // kSafeSave
  // kServerMoveIntoNewFolder, kMoveIntoNewFolder: an edit of a file inside what moves comes just
  // before, made in the other engine's folder while that engine is paused.
  bool pausedEdit = false;
};

// How big a scenario is; the defaults are the by-hand soak's.
struct ScenarioShape {
  uint32_t rounds = 10;
  uint32_t maxStepsPerRound = 4;
  uint64_t largeFileBytes = 3u << 20;  // the largest file a step writes
  bool silenceFaults = true;           // faults that cost a request's whole time-out
  // 2: two engines on two folders, signed in to the one account, each folder changed by its
  // user (and each engine paused, restarted, signed out and in) while the other runs; nothing
  // changes through the admin side, so every change on the server is a client's.
  uint32_t clients = 1;
  // Moves of the sync folder (kMoveSyncFolder), now and then just before an engine restarts.
  bool syncFolderMoves = true;
  // Safe saves among the user's changes (kSafeSave).
  bool safeSaves = true;
  // The sync folder lost for a while, in about one round of ten (kEmptyRootOffline, kRootAway).
  bool folderLoss = true;
  // Another client's moves into a folder made for them (kServerMoveIntoNewFolder,
  // kMoveIntoNewFolder). Off, a seed gives the steps it gave before they were drawn.
  bool movesIntoNewFolders = true;
  // Each of the three off gives a seed the steps it gave before that action existed: the seeds
  // kept as regression cases keep their shape that way (testing/ScenarioSeedTest.h).
  // Not 0: only the first `firstSteps` of the seed's steps, then the faults off as at every
  // scenario's end. They are the same steps the whole scenario begins with (the draws go in step
  // order), so a regression seed runs only as far as the defect it found needs.
  uint32_t firstSteps = 0;
};

struct Scenario {
  uint32_t seed = 0;
  std::vector<Step> steps;
};

Scenario GenerateScenario(uint32_t seed, const ScenarioShape& shape);

// One line per step, as a failing run prints it.
std::string DescribeStep(const Step& step);
std::string DescribeScenario(const Scenario& scenario);

// Whether the step changes the sync folder directly (the user's steps).
bool IsLocalStep(Action action);

// What kind of step it is, in a few words ("safe save, backup kept"): the soak counts the seeds
// that exercised each kind. A safe save's kind names its way.
std::string StepKind(const Step& step);

// The names a safe save uses beside the saved file, from the sync root: its temporary file, and
// the backup the file is renamed to (`path2` when kept).
std::string SafeSaveTemporary(const Step& step);
std::string SafeSaveBackup(const Step& step);

}  // namespace scenario
