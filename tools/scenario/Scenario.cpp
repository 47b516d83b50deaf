#include "tools/scenario/Scenario.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>

namespace scenario {
namespace {

// ---- the model of the tree ------------------------------------------------------------------

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// True when `path` is `folder` or lies beneath it.
bool IsWithin(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

// The tree both sides should end with. The root ("") is a folder that is always watched.
class Model {
 public:
  bool Exists(const std::string& path) const { return path.empty() || nodes_.count(path) != 0; }
  bool IsFolder(const std::string& path) const {
    if (path.empty()) return true;
    auto it = nodes_.find(path);
    return it != nodes_.end() && it->second.folder;
  }
  bool Watched(const std::string& folder) const {
    if (folder.empty()) return true;
    auto it = nodes_.find(folder);
    return it != nodes_.end() && it->second.folder && it->second.watched;
  }

  // Folders (the root first), files, or both; `watchedParent` keeps those the user may touch:
  // for folders to put something in, the folder itself is watched; for entries to change, their
  // parent is.
  std::vector<std::string> Folders(bool watchedOnly) const {
    std::vector<std::string> out{std::string()};
    for (const auto& n : nodes_) {
      if (n.second.folder && (!watchedOnly || n.second.watched)) out.push_back(n.first);
    }
    return out;
  }
  std::vector<std::string> Entries(bool files, bool folders, bool watchedParent) const {
    std::vector<std::string> out;
    for (const auto& n : nodes_) {
      if ((n.second.folder ? folders : files) && (!watchedParent || Watched(ParentOf(n.first)))) out.push_back(n.first);
    }
    return out;
  }

  // A new entry: a folder is watched when its parent is (the watch learns of a folder only
  // through its parent).
  void Add(const std::string& path, bool folder) { nodes_[path] = Node{folder, folder && Watched(ParentOf(path))}; }
  void Remove(const std::string& path) {
    for (auto it = nodes_.begin(); it != nodes_.end();) {
      it = IsWithin(it->first, path) ? nodes_.erase(it) : std::next(it);
    }
  }
  // A moved or renamed entry: everything beneath it keeps coming under its old path.
  void Move(const std::string& from, const std::string& to) {
    std::map<std::string, Node> moved;
    for (auto it = nodes_.begin(); it != nodes_.end();) {
      if (IsWithin(it->first, from)) {
        Node n = it->second;
        n.watched = false;
        moved[to + it->first.substr(from.size())] = n;
        it = nodes_.erase(it);
      } else {
        ++it;
      }
    }
    nodes_.insert(moved.begin(), moved.end());
  }
  // The engine restarts its watch: only the top is watched again.
  void ForgetWatches() {
    for (auto& n : nodes_) n.second.watched = false;
  }

 private:
  struct Node {
    bool folder = false;
    bool watched = false;
  };
  std::map<std::string, Node> nodes_;
};

// ---- the generator --------------------------------------------------------------------------

// Faults the development server can inject, by command: those that leave the world as it was
// (a failure, a lost or garbled reply, a reply for another account), and, on the upload road,
// the conflict statuses, whose answer is a conflict rename that keeps the user's file.
struct FaultChoice {
  uint16_t command;
  const char* fault;
  uint16_t status;
};
const FaultChoice kProtocolFaults[] = {
    {168, "status", 18},  {168, "status", 21},  {168, "status", 212}, {168, "close", 0},
    {168, "result1", 0},  {170, "status", 18},  {170, "status", 20},  {170, "http500", 0},
    {138, "status", 18},  {138, "status", 20},  {138, "close", 0},    {138, "wrong-account", 0},
    {138, "missing-key", 0},
    {140, "status", 18},  {140, "http500", 0},  {140, "missing-key", 0},
    {142, "status", 18},  {142, "close", 0},    {144, "status", 18},  {144, "wrong-seq", 0},
    {146, "status", 18},  {146, "http500", 0},  {148, "status", 18},  {148, "close", 0},
    {154, "status", 18},  {154, "wrong-account", 0}, {156, "status", 18}, {156, "http500", 0},
    {164, "status", 18},  {164, "close", 0},    {164, "missing-key", 0},
    {166, "status", 18},  {166, "http500", 0},  {166, "close", 0},
    {172, "status", 18},  {172, "status", 217}, {172, "close", 0},    {172, "wrong-seq", 0},
    {173, "close", 0},    {173, "http500", 0},
    {0xF001, "close", 0}, {0xF002, "close", 0}, {0xF002, "http500", 0},
};
// Faults that cost a request its whole time-out.
const uint16_t kSilenceCommands[] = {168, 138, 140, 164, 166, 172};

const char* const kFileStems[] = {"文档", "报告", "照片", "笔记", "data", "notes", "图片 副本", "季度 summary"};
const char* const kExtensions[] = {".txt", ".bin", ".docx", "", ".数据"};
const char* const kFolderStems[] = {"文件夹", "项目", "docs", "深层", "archive", "新建 文件夹"};

class Generator {
 public:
  Generator(uint32_t seed, const ScenarioShape& shape) : rng_(seed), moves_(seed ^ 0x9E3779B9u), shape_(shape) {
    scenario_.seed = seed;
  }

  Scenario Run() {
    for (uint32_t round = 0; round < shape_.rounds; ++round) Round();
    if (shape_.firstSteps != 0 && scenario_.steps.size() > shape_.firstSteps) {
      scenario_.steps.resize(shape_.firstSteps);
    }
    Push(Action::kClearFaults);
    return scenario_;
  }

 private:
  uint32_t Uniform(uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(rng_); }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  template <class T>
  const T& Pick(const std::vector<T>& from) {
    return from[Uniform(0, static_cast<uint32_t>(from.size() - 1))];
  }
  template <class T, size_t N>
  const T& Pick(const T (&from)[N]) {
    return from[Uniform(0, N - 1)];
  }

  Step& Push(Action action) {
    scenario_.steps.emplace_back();
    scenario_.steps.back().action = action;
    if (IsLocalStep(action)) scenario_.steps.back().client = client_;
    return scenario_.steps.back();
  }
  // In the two-client shape, the client whose user or engine the next steps are (no draw in the
  // one-client shape, whose seeds keep their steps).
  void PickClient() {
    if (shape_.clients > 1) client_ = static_cast<uint8_t>(Uniform(1, 2));
  }

  std::string NewFileName() {
    return std::string(Pick(kFileStems)) + std::to_string(++names_) + Pick(kExtensions);
  }
  std::string NewFolderName() { return std::string(Pick(kFolderStems)) + std::to_string(++names_); }
  static std::string Join(const std::string& folder, const std::string& name) { return folder + "/" + name; }

  // Mostly small files, some empty, a few large enough to be caught while they transfer.
  uint64_t FileSize() {
    const uint32_t large = static_cast<uint32_t>(std::max<uint64_t>(shape_.largeFileBytes, 128));
    const uint32_t roll = Uniform(0, 99);
    if (roll < 10) return 0;
    if (roll < 60) return Uniform(64, std::min<uint32_t>(4096, large));
    if (roll < 85) return Uniform(64, std::min<uint32_t>(256 * 1024, large));
    return Uniform(64, large);
  }
  void Write(Action action, const std::string& path, uint64_t size) {
    Step& step = Push(action);
    step.path = path;
    step.size = size;
    step.tag = ++tags_;
  }

  void Round() {
    if (Chance(0.35)) Fault();
    const uint32_t roll = Uniform(0, 99);
    const bool restart = roll < 15, relogin = roll >= 15 && roll < 23, pause = roll >= 23 && roll < 33;
    const bool grants = Chance(0.1);
    if (restart || relogin) {
      // The engine signs in again: a fault of the login, sometimes.
      if (Chance(0.3)) FaultOn(128, Chance(0.5) ? "http500" : "close", 0);
    }
    if (grants) Push(Action::kGrantLifetime).ms = Uniform(1, 2) * 1000;
    // The client that pauses, restarts or signs in again this round.
    PickClient();
    const uint8_t engine = client_;
    client_ = 0;
    if (pause) Push(Action::kPause).client = engine;
    pausedEngine_ = pause ? engine : kNoEngine;
    const uint32_t operations = Uniform(1, shape_.maxStepsPerRound);
    for (uint32_t i = 0; i < operations; ++i) Operation();
    pausedEngine_ = kNoEngine;
    if (pause) {
      Push(Action::kWait).ms = Uniform(200, 1500);
      Push(Action::kContinue).client = engine;
    }
    // Now and then the user moves the sync folder just before the engine restarts (the model's
    // watches end there anyway). Drawn from a stream of its own: the seed's other steps stay.
    if ((restart || relogin) && shape_.syncFolderMoves && moves_() % 4 == 0) {
      const std::vector<std::string> files = model_.Entries(true, false, false);
      Step& move = Push(Action::kMoveSyncFolder);
      move.client = engine;
      if (!files.empty()) move.path = files[moves_() % files.size()];
    }
    // A restart of either client ends the watches of both in the model: it keeps one set for both.
    if (restart) {
      // Soon after the round's changes: often while something still transfers.
      Push(Action::kWait).ms = Uniform(0, 2500);
      Push(Action::kRestart).client = engine;
      model_.ForgetWatches();
    }
    if (relogin) {
      Push(Action::kRelogin).client = engine;
      model_.ForgetWatches();
    }
    if (grants) {
      Push(Action::kWait).ms = Uniform(1000, 3000);
      Push(Action::kGrantLifetime).ms = 3600 * 1000;
    }
    if (shape_.folderLoss) FolderLoss(engine);
    if (Chance(0.5)) {
      Push(Action::kSettle).ms = 20000;
    } else {
      Push(Action::kWait).ms = Uniform(100, 2000);
    }
  }

  // The sync folder lost for a while, in about one round of ten: emptied while the engine is
  // stopped, or taken away under the running engine and put back. Either ends the watches.
  void FolderLoss(uint8_t engine) {
    const uint32_t roll = Uniform(0, 99);
    if (roll < 5) {
      Push(Action::kWait).ms = Uniform(0, 2500);
      Push(Action::kEmptyRootOffline).client = engine;
      model_.ForgetWatches();
    } else if (roll < 10) {
      Push(Action::kWait).ms = Uniform(0, 1500);
      Step& away = Push(Action::kRootAway);
      away.client = engine;
      away.ms = Uniform(1000, 5000);
      model_.ForgetWatches();
    }
  }

  void FaultOn(uint16_t command, const char* fault, uint16_t status) {
    Step& step = Push(Action::kFault);
    step.command = command;
    step.fault = fault;
    step.status = status;
    step.times = Chance(0.7) ? 1 : Uniform(2, 3);
  }
  void Fault() {
    if (shape_.silenceFaults && Chance(0.08)) return FaultOn(Pick(kSilenceCommands), "silence", 0);
    const FaultChoice& choice = Pick(kProtocolFaults);
    FaultOn(choice.command, choice.fault, choice.status);
  }

  // One change by the user or by another client; falls back to a new local file when the tree
  // holds nothing the drawn change could act on.
  void Operation() {
    using Maker = std::function<bool()>;
    struct Weighted {
      uint32_t weight;
      Maker make;
    };
    const Weighted kinds[] = {
        {20, [&] { return NewFile(kUser); }},
        {12, [&] { return Replace(kUser); }},
        {8, [&] { return NewFolder(kUser); }},
        {8, [&] { return Move(kUser, model_.Entries(true, false, true)); }},
        {4, [&] { return Move(kUser, model_.Entries(false, true, true)); }},
        {6, [&] { return Remove(kUser, model_.Entries(true, false, true)); }},
        {3, [&] { return Remove(kUser, model_.Entries(false, true, true)); }},
        {4, [&] { return EditWhileUploading(); }},
        {8, [&] { return NewFile(kOtherClient); }},
        {6, [&] { return Replace(kOtherClient); }},
        {4, [&] { return NewFolder(kOtherClient); }},
        {6, [&] { return Move(kOtherClient, model_.Entries(true, true, false)); }},
        {5, [&] { return Remove(kOtherClient, model_.Entries(true, true, false)); }},
        // Last, and weighing nothing without the shape's flag: the draws above stay as they were.
        {shape_.safeSaves ? 8u : 0u, [&] { return SafeSave(); }},
        {shape_.movesIntoNewFolders ? 6u : 0u, [&] { return MoveIntoNewFolder(); }},
    };
    PickClient();
    uint32_t total = 0;
    for (const Weighted& k : kinds) total += k.weight;
    uint32_t roll = Uniform(0, total - 1);
    for (const Weighted& k : kinds) {
      if (roll < k.weight) {
        if (!k.make()) NewFile(kUser);
        client_ = 0;
        return;
      }
      roll -= k.weight;
    }
    client_ = 0;
  }

  // The user's changes keep to watched folders (see Scenario.h); another client's go anywhere.
  bool NewFile(bool user) {
    user = Local(user);
    const std::string path = Join(Pick(model_.Folders(user)), NewFileName());
    Write(user ? Action::kWriteFile : Action::kServerPut, path, FileSize());
    model_.Add(path, false);
    return true;
  }
  bool Replace(bool user) {
    user = Local(user);
    const std::vector<std::string> files = model_.Entries(true, false, user);
    if (files.empty()) return false;
    Write(user ? Action::kWriteFile : Action::kServerPut, Pick(files), FileSize());
    return true;
  }
  bool NewFolder(bool user) {
    user = Local(user);
    std::string path = Join(Pick(model_.Folders(user)), NewFolderName());
    Push(user ? Action::kMakeFolder : Action::kServerMkdir).path = path;
    model_.Add(path, true);
    // Sometimes the user makes a deep tree at once, with a file at its bottom.
    if (user && Chance(0.3)) {
      for (uint32_t depth = Uniform(1, 3); depth > 0; --depth) {
        path = Join(path, NewFolderName());
        Push(Action::kMakeFolder).path = path;
        model_.Add(path, true);
      }
      const std::string file = Join(path, NewFileName());
      Write(Action::kWriteFile, file, FileSize());
      model_.Add(file, false);
    }
    return true;
  }
  // A rename (same folder) or a move (another folder, sometimes with a new name) of one of
  // `entries`.
  bool Move(bool user, std::vector<std::string> entries) {
    if (!user && Local(user)) entries = model_.Entries(true, true, true);
    user = Local(user);
    if (entries.empty()) return false;
    const std::string from = Pick(entries);
    const bool folder = model_.IsFolder(from);
    std::vector<std::string> targets;
    for (const std::string& f : model_.Folders(user)) {
      if (!IsWithin(f, from)) targets.push_back(f);
    }
    const std::string folderTo = Chance(0.5) ? ParentOf(from) : Pick(targets);
    const bool rename = folderTo == ParentOf(from) || Chance(0.5);
    const std::string to = Join(folderTo, rename ? (folder ? NewFolderName() : NewFileName()) : NameOf(from));
    if (model_.Exists(to)) return false;
    Step& step = Push(user ? Action::kMove : Action::kServerMove);
    step.path = from;
    step.path2 = to;
    model_.Move(from, to);
    return true;
  }
  bool Remove(bool user, std::vector<std::string> entries) {
    if (!user && Local(user)) entries = model_.Entries(true, true, true);
    user = Local(user);
    if (entries.empty()) return false;
    const std::string path = Pick(entries);
    Push(user ? Action::kDelete : Action::kServerRemove).path = path;
    model_.Remove(path);
    return true;
  }
  // A large file whose content changes again while it is still being uploaded.
  bool EditWhileUploading() {
    const std::string path = Join(Pick(model_.Folders(true)), NewFileName());
    Write(Action::kWriteFile, path, std::max<uint64_t>(shape_.largeFileBytes / 2, 64));
    model_.Add(path, false);
    Push(Action::kWait).ms = Uniform(200, 1200);
    Write(Action::kWriteFile, path, Uniform(64, static_cast<uint32_t>(std::max<uint64_t>(shape_.largeFileBytes, 64))));
    return true;
  }

  // A file of a watched folder saved by an editor or an office program, in one of their ways.
  bool SafeSave() {
    const std::vector<std::string> files = model_.Entries(true, false, true);
    if (files.empty()) return false;
    const std::string path = Pick(files);
    const SaveWay way = static_cast<SaveWay>(Uniform(0, 2));
    const uint64_t size = FileSize();
    Step& step = Push(Action::kSafeSave);
    step.path = path;
    step.size = size;
    step.tag = ++tags_;
    step.way = way;
    if (way == SaveWay::kBackupKept) {
      step.path2 = SafeSaveBackup(step);
      if (!model_.Exists(step.path2)) model_.Add(step.path2, false);
    }
    return true;
  }

  // Another client moves a file or a folder into a folder it makes for it. Half the time a file
  // inside what moves was edited just before in the other engine's folder, while that engine was
  // paused; it continues after the move.
  bool MoveIntoNewFolder() {
    const bool two = shape_.clients > 1;
    const std::vector<std::string> entries = model_.Entries(true, true, two);
    if (entries.empty()) return false;
    const std::string from = Pick(entries);
    std::vector<std::string> places;
    for (const std::string& f : model_.Folders(two)) {
      if (!IsWithin(f, from)) places.push_back(f);
    }
    const std::string folder = Join(Pick(places), NewFolderName());
    const std::string to = Join(folder, NameOf(from));
    std::vector<std::string> inside;
    for (const std::string& f : model_.Entries(true, false, true)) {
      if (IsWithin(f, from)) inside.push_back(f);
    }
    const bool edit = !inside.empty() && Chance(0.5);
    const uint8_t mover = client_;
    const uint8_t here = two ? static_cast<uint8_t>(3 - client_) : 0;
    const bool pause = edit && pausedEngine_ != here;
    if (pause) Push(Action::kPause).client = here;
    if (edit) {
      Write(Action::kWriteFile, Pick(inside), FileSize());
      scenario_.steps.back().client = here;
    }
    Step& step = Push(two ? Action::kMoveIntoNewFolder : Action::kServerMoveIntoNewFolder);
    step.path = from;
    step.path2 = to;
    step.client = mover;
    step.pausedEdit = edit;
    model_.Add(folder, true);
    model_.Move(from, to);
    if (pause) {
      Push(Action::kWait).ms = Uniform(300, 1500);
      Push(Action::kContinue).client = here;
    }
    return true;
  }

  // In the two-client shape every change is a user's, in one client's folder: what the
  // one-client shape has another client do through the admin side, a second engine does there.
  bool Local(bool user) const { return user || shape_.clients > 1; }

  static constexpr bool kUser = true;
  static constexpr bool kOtherClient = false;

  std::mt19937 rng_;
  std::mt19937 moves_;  // the sync-folder moves' own draws
  ScenarioShape shape_;
  Scenario scenario_;
  Model model_;
  uint32_t names_ = 0;
  uint32_t tags_ = 0;
  uint8_t client_ = 0;  // given to the steps pushed (see PickClient)
  // The engine the current round pauses, if any.
  static constexpr int kNoEngine = -1;
  int pausedEngine_ = kNoEngine;
};

}  // namespace

Scenario GenerateScenario(uint32_t seed, const ScenarioShape& shape) { return Generator(seed, shape).Run(); }

bool IsLocalStep(Action action) {
  return action == Action::kWriteFile || action == Action::kMakeFolder || action == Action::kMove ||
         action == Action::kDelete || action == Action::kSafeSave || action == Action::kMoveIntoNewFolder;
}

// The names the programs use: Word's "~WRD<n>.tmp" and "~WRL<n>.tmp", an editor's "<name>.tmp"
// and "<name>.bak", and a hidden temporary for the rename over the file.
std::string SafeSaveTemporary(const Step& step) {
  const std::string folder = ParentOf(step.path), name = NameOf(step.path);
  char number[16];
  std::snprintf(number, sizeof number, "%04X", step.tag & 0xFFFF);
  switch (step.way) {
    case SaveWay::kBackupDeleted: return folder + "/~WRD" + number + ".tmp";
    case SaveWay::kBackupKept: return step.path + ".tmp";
    case SaveWay::kTemporaryOver: return folder + "/." + name + "." + number + ".tmp";
  }
  return std::string();
}

std::string SafeSaveBackup(const Step& step) {
  if (step.way == SaveWay::kBackupKept) return step.path + ".bak";
  char number[16];
  std::snprintf(number, sizeof number, "%04X", step.tag & 0xFFFF);
  return ParentOf(step.path) + "/~WRL" + number + ".tmp";
}

std::string DescribeStep(const Step& s) {
  if (s.client != 0) {
    Step alone = s;
    alone.client = 0;
    return "client " + std::to_string(s.client) + ": " + DescribeStep(alone);
  }
  switch (s.action) {
    case Action::kWriteFile:
      return "write " + s.path + " (" + std::to_string(s.size) + " bytes, content " + std::to_string(s.tag) + ")";
    case Action::kMakeFolder: return "make folder " + s.path;
    case Action::kMove: return "move " + s.path + " -> " + s.path2;
    case Action::kDelete: return "delete " + s.path;
    case Action::kServerPut:
      return "server: put " + s.path + " (" + std::to_string(s.size) + " bytes, content " + std::to_string(s.tag) + ")";
    case Action::kServerMkdir: return "server: make folder " + s.path;
    case Action::kServerMove: return "server: move " + s.path + " -> " + s.path2;
    case Action::kServerRemove: return "server: remove " + s.path;
    case Action::kFault:
      return "fault: command " + std::to_string(s.command) + " " + s.fault +
             (s.fault == "status" ? " " + std::to_string(s.status) : std::string()) + " x" + std::to_string(s.times);
    case Action::kGrantLifetime: return "grants live " + std::to_string(s.ms / 1000) + " s";
    case Action::kClearFaults: return "faults off";
    case Action::kRestart: return "kill the engine and start it again";
    case Action::kPause: return "pause";
    case Action::kContinue: return "continue";
    case Action::kRelogin: return "sign out and in again";
    case Action::kWait: return "wait " + std::to_string(s.ms) + " ms";
    case Action::kSettle: return "settle (at most " + std::to_string(s.ms) + " ms)";
    case Action::kMoveSyncFolder:
      return "move the sync folder to the other drive" + (s.path.empty() ? std::string() : ", " + s.path + " held open");
    case Action::kSafeSave: {
      const std::string what = "safe save of " + s.path + " (" + std::to_string(s.size) + " bytes, content " +
                                std::to_string(s.tag) + ") through " + SafeSaveTemporary(s);
      switch (s.way) {
        case SaveWay::kBackupDeleted: return what + ", backup " + SafeSaveBackup(s) + " deleted";
        case SaveWay::kBackupKept: return what + ", backup " + s.path2 + " kept";
        case SaveWay::kTemporaryOver: return what + " renamed over it";
      }
      return what;
    }
    case Action::kEmptyRootOffline: return "stop the engine, move everything out of the sync folder, start it";
    case Action::kRootAway: return "the sync folder away for " + std::to_string(s.ms) + " ms, then back";
    case Action::kServerMoveIntoNewFolder:
      return "server: move " + s.path + " -> " + s.path2 + " (its folder made for it)" +
             (s.pausedEdit ? ", edited inside while paused" : "");
    case Action::kMoveIntoNewFolder:
      return "move " + s.path + " -> " + s.path2 + " (its folder made for it)" +
             (s.pausedEdit ? ", edited inside in the other folder while paused" : "");
  }
  return "?";
}

std::string StepKind(const Step& s) {
  switch (s.action) {
    case Action::kWriteFile: return "write";
    case Action::kMakeFolder: return "make folder";
    case Action::kMove: return "move";
    case Action::kDelete: return "delete";
    case Action::kServerPut: return "server: put";
    case Action::kServerMkdir: return "server: make folder";
    case Action::kServerMove: return "server: move";
    case Action::kServerRemove: return "server: remove";
    case Action::kFault: return "fault";
    case Action::kGrantLifetime: return "short grants";
    case Action::kClearFaults: return "faults off";
    case Action::kRestart: return "engine killed and started";
    case Action::kPause: return "pause";
    case Action::kContinue: return "continue";
    case Action::kRelogin: return "sign out and in";
    case Action::kWait: return "wait";
    case Action::kSettle: return "settle";
    case Action::kMoveSyncFolder: return s.path.empty() ? "sync folder moved" : "sync folder moved, a file held";
    case Action::kSafeSave:
      switch (s.way) {
        case SaveWay::kBackupDeleted: return "safe save, backup deleted";
        case SaveWay::kBackupKept: return "safe save, backup kept";
        case SaveWay::kTemporaryOver: return "safe save, temporary renamed over";
      }
      return "safe save";
    case Action::kEmptyRootOffline: return "sync folder emptied while stopped";
    case Action::kRootAway: return "sync folder away and back";
    case Action::kServerMoveIntoNewFolder:
      return s.pausedEdit ? "server: move into a new folder, edited here while paused" : "server: move into a new folder";
    case Action::kMoveIntoNewFolder:
      return s.pausedEdit ? "move into a new folder, edited there while paused" : "move into a new folder";
  }
  return "?";
}

std::string DescribeScenario(const Scenario& scenario) {
  std::string text = "seed " + std::to_string(scenario.seed) + ":\n";
  for (size_t i = 0; i < scenario.steps.size(); ++i) {
    text += "  " + std::to_string(i + 1) + ". " + DescribeStep(scenario.steps[i]) + "\n";
  }
  return text;
}

}  // namespace scenario
