#include "tools/scenario/ScenarioDriver.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <set>

#include "Util/CodePage.h"
#include "Util/Digest.h"
#include "Util/FileHash.h"
#include "Util/FilePath.h"
#include "Util/FileUtil.h"
#include "Util/FolderListing.h"
#include "Util/HexText.h"
#include "Util/RegistryValue.h"
#include "Util/SuiteRegistry.h"
#include "Util/testing/HostRename.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/DBHelper/CFileInfo.h"
#include "VOReduRozo/DBHelper/RecordDatabase.h"
#include "VOReduRozo/engine/ServerIds.h"
#include "tools/devserver/testing/DevServerProcess.h"
#include "tools/headless/testing/DevLogCapture.h"
#include "tools/headless/testing/HeadlessRunnerProcess.h"
#include "tools/headless/testing/SyncTreeListing.h"
#include "tools/scenario/ScenarioContent.h"
#include "tools/scenario/SyncInvariants.h"
#include "VOReduRozo/testing/AnotherDrive.h"

namespace scenario {
namespace {

constexpr uint32_t kAccount = 10001;
constexpr wchar_t kSyncFolderName[] = L"Lumo同步";
constexpr DWORD kReadyMs = 90000;
// A sign-out waits for the engine's thread to end, which waits for the task under way.
constexpr DWORD kCommandMs = 90000;
constexpr DWORD kStopMs = 90000;
// A move of the sync folder copies it to the other drive letter.
constexpr DWORD kFolderMoveMs = 60000;
// A login that an injected fault failed ends the runner; the user signs in again.
constexpr int kStartAttempts = 5;
constexpr DWORD kPollMs = 500;
// Agreement must hold this many polls in a row to count as quiet.
constexpr int kQuietPolls = 4;
// Looks at a folder the engine is changing before a content is called missing from it.
constexpr int kLooksAtABusyFolder = 10;
constexpr uint32_t kLongGrantSeconds = 3600;
constexpr size_t kTailLines = 200;
// LumoHeadless's exit code when it found the sync folder missing or emptied of what was synced.
constexpr DWORD kFolderLostExit = 3;
// How long the engine has to settle once the sync folder is back, before what the server kept is
// looked at.
constexpr DWORD kFolderBackSettleMs = 30000;

// Whether a step's result says it did what it is for (Do's texts: empty, or what came of it).
bool Exercised(const std::string& result) {
  for (const char* not_done : {"skipped", "failed", "refused", "not moved", "unknown step"}) {
    if (result.compare(0, std::strlen(not_done), not_done) == 0) return false;
  }
  return true;
}

// The folder a C: folder's contents move to on the other drive letter (kMoveSyncFolder), and
// the other-drive name of the run's work folder. Under Wine that is Z: and the folder's Unix
// path; but a C: folder lies inside the Wine prefix, which Wine hides from Z:'s listings, so a
// path through it has no 8.3 names, and the downloader service, which takes its file's path in
// the ANSI code page, is given a path it cannot open for a sync folder with Chinese in its name:
// every download failed after a move (soak seeds 3008, 3013). The twin lies beside the prefix
// ("<prefix>.other-drive\..."), the path below "drive_c" kept. Empty when there is no other
// letter.
std::wstring OtherDriveTwin(const std::wstring& folder) {
  const std::wstring z = PathOnAnotherDrive(folder);
  const std::wstring drive = L"\\drive_c\\";
  const size_t at = z.find(drive);
  if (at == std::wstring::npos) return z;
  return z.substr(0, at) + L".other-drive" + z.substr(at + drive.size() - 1);
}

std::string Hex(const uint8_t* bytes, size_t count) { return BytesToHexA(bytes, count); }

std::string Sha1Of(const std::string& bytes) {
  uint8_t sha1[kSha1DigestSize];
  ComputeSha1(bytes.data(), bytes.size(), sha1);
  return Hex(sha1, sizeof sha1);
}

// The SHA-1 of a file's content, or empty when it cannot be read.
std::string Sha1OfFile(const std::wstring& path) {
  uint64_t size = 0;
  uint8_t md5[kMd5DigestSize], sha1[kSha1DigestSize];
  return FileHash(path, &size, md5, sha1) ? Hex(sha1, sizeof sha1) : std::string();
}

bool IsFolder(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The engine may hold a file for a moment (hashing it through a mapped view, copying it): a
// change the user makes is tried again for a short while, as a user would.
template <class Attempt>
bool Persist(Attempt attempt) {
  for (int i = 0; i < 20; ++i) {
    if (attempt()) return true;
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION &&
        error != ERROR_USER_MAPPED_FILE) {
      return false;
    }
    Sleep(100);
  }
  return false;
}

bool WriteContent(const std::wstring& path, const std::string& bytes) {
  return Persist([&] {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
      DWORD written = 0;
      ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
      done += written;
    }
    CloseHandle(file);
    return ok;
  });
}

// The files below `folder` (depth first), for what a deletion destroys.
void FilesBelow(const std::wstring& folder, std::vector<std::wstring>* files, std::vector<std::wstring>* folders) {
  std::vector<FolderEntry> entries;
  if (!ListFolder(folder, &entries)) return;
  for (const FolderEntry& e : entries) {
    const std::wstring path = folder + L"\\" + e.name;
    if (e.isDirectory) {
      FilesBelow(path, files, folders);
      folders->push_back(path);
    } else {
      files->push_back(path);
    }
  }
}

// Sets the protocol client's request time-out for the runs of this process's Wine prefix and puts
// the old value back at the end.
class ScopedRequestTimeout {
 public:
  explicit ScopedRequestTimeout(DWORD ms) {
    std::vector<uint8_t> data;
    DWORD type = 0;
    had_ = ReadRegistryValue(HKEY_LOCAL_MACHINE, Key(), kName, KEY_WOW64_64KEY, &data, &type) && type == REG_DWORD &&
           data.size() == sizeof old_;
    if (had_) std::memcpy(&old_, data.data(), sizeof old_);
    WriteRegistryDword(HKEY_LOCAL_MACHINE, Key(), kName, ms, kSharedMachineView);
  }
  ~ScopedRequestTimeout() {
    if (had_) {
      WriteRegistryDword(HKEY_LOCAL_MACHINE, Key(), kName, old_, kSharedMachineView);
      return;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Key().c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, kName);
      RegCloseKey(key);
    }
  }

 private:
  static std::wstring Key() { return std::wstring(kSuiteRegistryKey) + L"\\Lumo"; }
  static constexpr const wchar_t* kName = L"NetTimeoutMs";
  bool had_ = false;
  DWORD old_ = 0;
};

class Run {
 public:
  Run(const Scenario& scenario, const DriverOptions& options)
      : scenario_(scenario), options_(options), work_(options.workFolder) {
    sandbox_ = work_ + L"\\sandbox";
    sync_ = sandbox_ + L"\\" + kSyncFolderName;
    app_ = work_ + L"\\app";
    runnerWork_ = work_ + L"\\runner";
    for (const Step& step : scenario_.steps) clients_ = std::max<size_t>(clients_, step.client);
    if (clients_ > 1) {
      // The second client's folders beside the first's ("sandbox2", "app2", "runner2").
      other_.sandbox = sandbox_ + L"2";
      other_.sync = other_.sandbox + L"\\" + kSyncFolderName;
      other_.app = app_ + L"2";
      other_.runnerWork = runnerWork_ + L"2";
    }
    // A sync folder on Z: has no other letter to move to (kMoveSyncFolder).
    if (towupper(work_[0]) != L'Z') {
      sandboxOnC_ = sandbox_;
      other_.sandboxOnC = other_.sandbox;
    }
  }

  ScenarioOutcome Go() {
    const DWORD start = GetTickCount();
    ScenarioOutcome outcome;
    ScopedRequestTimeout timeout(options_.requestTimeoutMs);
    std::string error;
    if (!SetUp(&error)) {
      outcome.violations.push_back("the run could not start: " + error);
    } else {
      for (size_t i = 0; i < scenario_.steps.size(); ++i) {
        const Step& step = scenario_.steps[i];
        EachClient([&] { WatchRunner(); });
        UseClient(step.client);
        const std::string result = Do(step);
        if (Exercised(result)) outcome.exercised.insert(StepKind(step));
        Say(std::to_string(i + 1) + ". " + DescribeStep(step) + (result.empty() ? "" : ": " + result));
      }
      Finish();
    }
    outcome.violations.insert(outcome.violations.begin(), problems_.begin(), problems_.end());
    for (const std::string& v : CheckSyncInvariants(seen_, ledger_)) outcome.violations.push_back(v);
    if (clients_ > 1) {
      // The second client's folder and records, and what no client may lose.
      const std::vector<std::string> first(outcome.violations.begin(), outcome.violations.end());
      for (const std::string& v : CheckSyncInvariants(other_.seen, ledger_)) {
        if (std::find(first.begin(), first.end(), v) == first.end()) outcome.violations.push_back("client 2: " + v);
      }
      for (const std::string& v : CheckCommittedContentsKept(seen_.server, seen_.committed, ledger_)) {
        outcome.violations.push_back(v);
      }
    }
    outcome.passed = outcome.violations.empty();
    outcome.elapsedMs = GetTickCount() - start;
    outcome.report = Report(outcome);
    runner_.reset();
    other_.runner.reset();
    server_.Stop();
    log_.Stop();
    if (outcome.passed) DeleteOtherDriveTwin();
    return outcome;
  }

 private:
  // What the run left on the other drive (OtherDriveTwin), with the folders above it that hold
  // nothing else, up to the one beside the prefix.
  void DeleteOtherDriveTwin() {
    const std::wstring twin = towupper(work_[0]) == L'Z' ? std::wstring() : OtherDriveTwin(work_);
    if (twin.empty() || !Exists(twin)) return;
    ScopedTempDir::DeleteTree(twin);
    const size_t top = twin.find(L".other-drive\\");
    for (std::wstring up = twin; top != std::wstring::npos && up.size() > top;) {
      up = up.substr(0, up.rfind(L'\\'));
      if (!RemoveDirectoryW(up.c_str())) break;
    }
  }

  void Say(const std::string& line) {
    transcript_ += "  " + line + "\n";
    if (options_.progress) options_.progress(line);
  }
  void Problem(const std::string& what) {
    problems_.push_back(what);
    Say("PROBLEM: " + what);
  }

  std::wstring Local(const std::string& path) const {
    std::wstring native = UTF8ToWide(path);
    for (wchar_t& c : native) {
      if (c == L'/') c = L'\\';
    }
    return sync_ + native;
  }

  bool SetUp(std::string* error) {
    for (size_t client = 1; client <= clients_; ++client) {
      UseClient(client);
      CreateDirectoryW(sandbox_.c_str(), nullptr);
      CreateDirectoryW(app_.c_str(), nullptr);
      CreateDirectoryW(runnerWork_.c_str(), nullptr);
      if (!CreateDirectoryW(sync_.c_str(), nullptr)) {
        *error = "cannot make the sync folder";
        return false;
      }
    }
    UseClient(1);
    log_.Start(work_ + L"\\lumo.log");
    devserver::DevServerProcess::Options server_options;
    server_options.heartbeat_slice = options_.heartbeatSeconds;
    if (!server_.Start(server_options)) {
      *error = "the development server did not start: " + server_.last_error();
      return false;
    }
    const std::string credential = server_.AddAccount(kAccount, "secret");
    if (credential.empty()) {
      *error = "no account: " + server_.admin().last_error();
      return false;
    }
    runner_.reset(new HeadlessRunnerProcess({server_.host_port_w(), kAccount, credential, sync_, app_, runnerWork_}));
    Say("seed " + std::to_string(scenario_.seed) + ": server at " + server_.host_port() + ", folder " +
        WideToUTF8(sync_));
    if (!StartRunner(error)) return false;
    if (clients_ < 2) return true;
    // The second client signs in to the same account, on its own folder, while the first runs.
    UseClient(2);
    runner_.reset(new HeadlessRunnerProcess({server_.host_port_w(), kAccount, credential, sync_, app_, runnerWork_}));
    Say("client 2: folder " + WideToUTF8(sync_));
    const bool started = StartRunner(error);
    UseClient(1);
    return started;
  }

  // The steps of client `client` act on its folder and engine: the fields below (sandbox_ to
  // seen_) are the active client's, the other client's wait in other_. 0 (the one-client shape)
  // is client 1.
  void UseClient(size_t client) {
    if (client == 0) client = 1;
    if (client == active_ || clients_ < 2) return;
    std::swap(sandbox_, other_.sandbox);
    std::swap(sync_, other_.sync);
    std::swap(app_, other_.app);
    std::swap(runnerWork_, other_.runnerWork);
    std::swap(runner_, other_.runner);
    std::swap(paused_, other_.paused);
    std::swap(seen_, other_.seen);
    std::swap(sandboxOnC_, other_.sandboxOnC);
    std::swap(folderMoves_, other_.folderMoves);
    active_ = client;
  }
  // Runs `work` as each client in turn, then makes client 1 the active one again.
  template <class Work>
  void EachClient(Work work) {
    for (size_t client = 1; client <= clients_; ++client) {
      UseClient(client);
      work();
    }
    UseClient(1);
  }

  // Starts the runner, again while an injected login fault makes it end. A runner that finds the
  // sync folder lost what was synced into it ends (exit code 3) and syncs nothing; the user then
  // has the server's files brought down (the folder-missing dialog's choice).
  bool StartRunner(std::string* error) {
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
      const bool started = runner_->Start(kReadyMs, error);
      runner_->SetFolderLostAnswer(L"");
      if (started) {
        paused_ = false;
        return true;
      }
      if (runner_->exit_code() == kFolderLostExit) {
        Say(Who() + "the engine found the sync folder lost and asked: the server's files come down again");
        runner_->SetFolderLostAnswer(L"rebind");
        continue;
      }
      if (runner_->exit_code() != 1) break;  // not a refused login
    }
    return false;
  }

  // A runner that ended by itself crashed, unless its login was refused (an injected fault) or it
  // found the sync folder lost: a folder that came back holding none of what was recorded (its one
  // synced file moved while the folder was away) is the engine's question to the user, as at a
  // start; the user has the server's files brought down. It is started again either way, so the
  // scenario goes on.
  void WatchRunner() {
    if (!runner_ || runner_->running()) return;
    const DWORD code = runner_->exit_code();
    if (code == kFolderLostExit) {
      Say(Who() + "the engine found the sync folder lost and asked: the server's files come down again");
      runner_->SetFolderLostAnswer(L"rebind");
    } else if (code != 1) {
      Problem(Who() + "the runner ended by itself (exit code " + std::to_string(code) + ")");
    }
    std::string error;
    if (!StartRunner(&error)) Problem("the runner does not start again: " + error);
  }

  std::string Do(const Step& s) {
    devserver::AdminClient& admin = server_.admin();
    std::string error;
    switch (s.action) {
      case Action::kWriteFile: {
        const std::wstring path = Local(s.path);
        if (!IsFolder(Local(ParentOf(s.path)))) return "skipped, its folder is not there";
        if (IsFolder(path)) return "skipped, a folder has the name";
        const std::string old = Exists(path) ? Sha1OfFile(path) : std::string();
        const std::string bytes = ContentBytes(scenario_.seed, s.tag, s.size);
        // Only a write that happened replaces a content (one that failed left the old in place).
        if (!WriteContent(path, bytes)) return "failed, error " + std::to_string(GetLastError());
        if (!old.empty()) ledger_.UserDestroyed(old);
        ledger_.UserWrote(Sha1Of(bytes));
        return "";
      }
      case Action::kMakeFolder:
        if (!IsFolder(Local(ParentOf(s.path)))) return "skipped, its folder is not there";
        return CreateDirectoryW(Local(s.path).c_str(), nullptr) ? "" : "failed, error " + std::to_string(GetLastError());
      case Action::kMove: {
        const std::wstring from = Local(s.path), to = Local(s.path2);
        if (!Exists(from)) return "skipped, not there";
        if (Exists(to) || !IsFolder(Local(ParentOf(s.path2)))) return "skipped, the place is taken or gone";
        return Persist([&] { return MoveFileW(from.c_str(), to.c_str()) != 0; })
                   ? ""
                   : "failed, error " + std::to_string(GetLastError());
      }
      case Action::kDelete: return Delete(Local(s.path));
      case Action::kServerPut: {
        const std::string bytes = ContentBytes(scenario_.seed, s.tag, s.size);
        ledger_.ServerWrote(Sha1Of(bytes));
        return admin.Put(kAccount, s.path, bytes) ? "" : "refused: " + admin.last_error();
      }
      case Action::kServerMkdir:
        return admin.Mkdir(kAccount, s.path) ? "" : "refused: " + admin.last_error();
      case Action::kServerMove:
        return admin.Move(kAccount, s.path, s.path2) ? "" : "refused: " + admin.last_error();
      case Action::kServerRemove:
        return admin.Remove(kAccount, s.path) ? "" : "refused: " + admin.last_error();
      case Action::kServerMoveIntoNewFolder:
        if (!admin.Mkdir(kAccount, ParentOf(s.path2))) return "refused: " + admin.last_error();
        return admin.Move(kAccount, s.path, s.path2) ? "" : "refused: " + admin.last_error();
      case Action::kMoveIntoNewFolder: {
        const std::wstring from = Local(s.path), to = Local(s.path2), folder = Local(ParentOf(s.path2));
        if (!Exists(from)) return "skipped, not there";
        if (Exists(folder) || !IsFolder(Local(ParentOf(ParentOf(s.path2))))) return "skipped, the place is taken or gone";
        if (!CreateDirectoryW(folder.c_str(), nullptr)) return "failed, error " + std::to_string(GetLastError());
        return Persist([&] { return MoveFileW(from.c_str(), to.c_str()) != 0; })
                   ? ""
                   : "failed, error " + std::to_string(GetLastError());
      }
      case Action::kFault: {
        const bool key = s.fault == "missing-key";
        return admin.SetFault(s.command, s.fault, key ? 0 : s.status, 0, s.times) ? ""
                                                                                  : "refused: " + admin.last_error();
      }
      case Action::kGrantLifetime:
        return admin.SetGrantLifetime(s.ms / 1000) ? "" : "refused: " + admin.last_error();
      case Action::kClearFaults:
        return admin.ClearFaults() && admin.SetGrantLifetime(kLongGrantSeconds) ? "" : "refused: " + admin.last_error();
      case Action::kRestart:
        runner_->Kill();
        if (!StartRunner(&error)) Problem("the engine does not start again after a kill: " + error);
        return "";
      case Action::kPause:
        if (!runner_->Command("pause", kCommandMs, &error)) Problem(error);
        paused_ = true;
        return "";
      case Action::kContinue:
        if (!runner_->Command("continue", kCommandMs, &error)) Problem(error);
        paused_ = false;
        return "";
      case Action::kRelogin:
        if (!runner_->Command("logout", kCommandMs, &error)) {
          Problem("sign-out: " + error);
        } else if (!runner_->Command("login", kCommandMs, &error)) {
          Problem("sign-in: " + error);
        } else if (!runner_->WaitSyncing(kReadyMs, &error) && runner_->running()) {
          Problem("after signing in again: " + error);
        }
        paused_ = false;
        // Signing in looks at the sync folder as a start does: one that holds none of what was
        // synced into it (the user deleted the only synced file, and the sign-out came before
        // the delete went up) ends the runner, which asks; the user has the server's files
        // brought down.
        if (!runner_->running() && runner_->exit_code() == kFolderLostExit) {
          Say(Who() + "the engine found the sync folder lost and asked: the server's files come down again");
          runner_->SetFolderLostAnswer(L"rebind");
          if (!StartRunner(&error)) Problem(Who() + "the engine does not start after its folder was found lost: " + error);
          return "the engine found the sync folder lost";
        }
        return "";
      case Action::kWait:
        // The scenario's own pace (a user's pause between changes), not a wait for something.
        Sleep(s.ms);
        return "";
      case Action::kSettle:
        return Settle(s.ms) ? "quiet" : "still busy";
      case Action::kMoveSyncFolder:
        return MoveSyncFolder(s.path);
      case Action::kSafeSave:
        return SafeSave(s);
      case Action::kEmptyRootOffline:
        return EmptyRootOffline();
      case Action::kRootAway:
        return RootAway(s.ms);
    }
    return "unknown step";
  }

  // An editor's or office program's save, each file call right after the other as the program
  // makes them, in the saved file's folder.
  std::string SafeSave(const Step& s) {
    const std::wstring path = Local(s.path), temporary = Local(SafeSaveTemporary(s)), backup = Local(SafeSaveBackup(s));
    if (!Exists(path) || IsFolder(path)) return "skipped, not there";
    if (Exists(temporary) || (s.way != SaveWay::kBackupKept && Exists(backup)) || IsFolder(backup)) {
      return "skipped, a name it uses is taken";
    }
    const std::string old = Sha1OfFile(path);
    const std::string bytes = ContentBytes(scenario_.seed, s.tag, s.size);
    const std::string fresh = Sha1Of(bytes);
    if (!WriteContent(temporary, bytes)) return "failed, the temporary file: error " + std::to_string(GetLastError());
    ledger_.UserWrote(fresh);
    // A program that cannot finish its save takes its temporary file away again.
    auto giveUp = [&](const char* what) {
      const std::string result = std::string("failed, ") + what + ": error " + std::to_string(GetLastError());
      if (Persist([&] { return DeleteFileW(temporary.c_str()) != 0; })) ledger_.UserDestroyed(fresh);
      return result;
    };
    if (s.way == SaveWay::kTemporaryOver) {
      if (!Persist([&] { return MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; })) {
        return giveUp("the rename over the file");
      }
      if (!old.empty()) ledger_.UserDestroyed(old);
      return "";
    }
    const std::string oldBackup = Exists(backup) ? Sha1OfFile(backup) : std::string();
    if (!Persist([&] { return MoveFileExW(path.c_str(), backup.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; })) {
      return giveUp("the rename to the backup");
    }
    if (!oldBackup.empty()) ledger_.UserDestroyed(oldBackup);
    if (!Persist([&] { return MoveFileW(temporary.c_str(), path.c_str()) != 0; })) {
      const std::string result = giveUp("the rename onto the file");
      MoveFileW(backup.c_str(), path.c_str());
      return result;
    }
    if (s.way == SaveWay::kBackupKept) return "";
    if (!Persist([&] { return DeleteFileW(backup.c_str()) != 0; })) {
      return "the backup stays: error " + std::to_string(GetLastError());
    }
    if (!old.empty()) ledger_.UserDestroyed(old);
    return "";
  }

  // Whether a client ever had the content `sha1` committed on the server.
  bool ServerGotContent(const std::string& sha1) {
    std::string history;
    if (!server_.admin().History(kAccount, &history)) return false;
    for (size_t at = 0; at < history.size();) {
      const size_t end = std::min(history.find('\n', at), history.size());
      if (history.compare(at, end - at, sha1) == 0) return true;
      at = end + 1;
    }
    return false;
  }

  // The files alike here and on the server (path and content), with their server ids: while the
  // sync folder is lost, nothing gives the engine a reason to change them on the server. With two
  // clients, only those alike in the other client's folder too: a change its user made there (a
  // rename, say) reaches the server meanwhile, and that is no loss.
  std::map<std::string, uint32_t> FilesAlike() {
    std::map<std::string, uint32_t> alike;
    SyncTree local, server, other;
    std::string error;
    if (!ListSyncFolder(sync_, &local) || !ListServerTree(server_.admin(), kAccount, &server, &error)) return alike;
    if (clients_ > 1 && !ListSyncFolder(other_.sync, &other)) return alike;
    std::map<std::string, std::string> here, there;
    for (const SyncTreeEntry& e : local) {
      if (!e.folder) here[e.path] = e.sha1;
    }
    for (const SyncTreeEntry& e : other) {
      if (!e.folder) there[e.path] = e.sha1;
    }
    for (const SyncTreeEntry& e : server) {
      auto it = here.find(e.path);
      if (e.folder || it == here.end() || it->second != e.sha1) continue;
      if (clients_ > 1) {
        auto theirs = there.find(e.path);
        if (theirs == there.end() || theirs->second != e.sha1) continue;
      }
      alike[e.path] = e.id;
    }
    return alike;
  }
  // Once the engine has the folder again and had time to settle: every file in `alike` is on the
  // server still, at its path, with its id (a lost folder read as "everything deleted" removes
  // them, or sends them up again as new files).
  void ExpectServerKept(const std::map<std::string, uint32_t>& alike, const std::string& when) {
    if (alike.empty()) return;
    Settle(kFolderBackSettleMs);
    SyncTree server;
    std::string error;
    if (!ListServerTree(server_.admin(), kAccount, &server, &error)) return Problem(error);
    std::map<std::string, uint32_t> now;
    for (const SyncTreeEntry& e : server) {
      if (!e.folder) now[e.path] = e.id;
    }
    for (const auto& file : alike) {
      auto it = now.find(file.first);
      if (it == now.end()) {
        Problem(Who() + "the server lost " + file.first + " " + when);
      } else if (it->second != file.second) {
        Problem(Who() + "the server's " + file.first + " is another file " + when + " (id " +
                std::to_string(file.second) + " became " + std::to_string(it->second) + ")");
      }
    }
  }

  // The engine stopped, every entry of the sync folder (its cache folder aside) moved out of it to
  // a folder of the run on the same drive, the engine started again.
  std::string EmptyRootOffline() {
    std::string error, result;
    if (paused_) return "skipped, paused";
    if (runner_->running() && !runner_->Stop(kStopMs, &error)) Problem(Who() + "stopping the engine: " + error);
    const std::map<std::string, uint32_t> alike = FilesAlike();
    const std::wstring work = towupper(sync_[0]) == towupper(work_[0]) ? work_ : OtherDriveTwin(work_);
    const std::wstring aside = work + L"\\aside" + std::to_wstring(++asides_);
    CreateDirectoryTree(FilePath(aside));
    std::vector<FolderEntry> entries;
    ListFolder(sync_, &entries);
    for (const FolderEntry& e : entries) {
      if (e.name == L".Lumo.Cache") continue;
      const std::wstring from = sync_ + L"\\" + e.name;
      // What leaves the folder is gone from it as if deleted: only the server may bring it back.
      std::vector<std::wstring> files, folders;
      if (e.isDirectory) {
        FilesBelow(from, &files, &folders);
      } else {
        files.push_back(from);
      }
      std::vector<std::string> contents;
      for (const std::wstring& file : files) contents.push_back(Sha1OfFile(file));
      if (!MoveFileW(from.c_str(), (aside + L"\\" + e.name).c_str())) {
        result = "only partly: an entry could not be moved (" + std::to_string(GetLastError()) + ")";
        continue;
      }
      for (const std::string& content : contents) {
        if (!content.empty()) ledger_.UserDestroyed(content);
      }
    }
    if (!StartRunner(&error)) Problem(Who() + "the engine does not start after its folder was emptied: " + error);
    ExpectServerKept(alike, "after the engine started on the emptied folder");
    return result;
  }

  // The sync folder renamed away under the running engine (through the host: Windows refuses
  // while the watch holds it) and put back `ms` later.
  std::string RootAway(uint32_t ms) {
    if (paused_) return "skipped, paused";
    const std::map<std::string, uint32_t> alike = FilesAlike();
    const std::wstring away = sandbox_ + L"\\away";
    std::string error;
    if (!RenameThroughHost(sync_, away, &error)) return "skipped: " + error;
    // The time the folder stays away, the scenario's own (not a wait for something).
    Sleep(ms);
    if (!RenameThroughHost(away, sync_, &error)) {
      Problem(Who() + "the sync folder cannot come back: " + error);
      return "";
    }
    ExpectServerKept(alike, "after the sync folder came back");
    return "";
  }

  std::string Delete(const std::wstring& path) {
    if (!Exists(path)) return "skipped, not there";
    if (!IsFolder(path)) {
      const std::string old = Sha1OfFile(path);
      if (!old.empty()) ledger_.UserDestroyed(old);
      return Persist([&] { return DeleteFileW(path.c_str()) != 0; }) ? ""
                                                                     : "failed, error " + std::to_string(GetLastError());
    }
    std::vector<std::wstring> files, folders;
    FilesBelow(path, &files, &folders);
    folders.push_back(path);
    bool all = true;
    for (const std::wstring& file : files) {
      const std::string old = Sha1OfFile(file);
      if (!old.empty()) ledger_.UserDestroyed(old);
      all = Persist([&] { return DeleteFileW(file.c_str()) != 0; }) && all;
    }
    for (const std::wstring& folder : folders) all = Persist([&] { return RemoveDirectoryW(folder.c_str()) != 0; }) && all;
    return all ? "" : "only partly: something in it could not be deleted";
  }

  // The settings' move of the sync folder to the other drive letter (the sandbox under its other
  // name), with `held` open for reading in another program meanwhile: the engine must end in the
  // new folder with everything, the held file too; what stayed in the old folder is the user's
  // to clear away, and is.
  std::string MoveSyncFolder(const std::string& held) {
    if (paused_) return "skipped, paused";
    if (sandboxOnC_.empty()) return "skipped, the work folder is on Z:";
    const bool onZ = towupper(sync_[0]) == L'Z';
    const std::wstring sandbox = onZ ? sandboxOnC_ : OtherDriveTwin(sandboxOnC_);
    if (sandbox.empty()) return "skipped, no second drive letter";
    if (!onZ && !CreateDirectoryTree(FilePath(sandbox))) return "skipped, no folder on the other drive";
    const std::wstring target = sandbox + L"\\" + kSyncFolderName + std::to_wstring(++folderMoves_);
    const std::wstring old = sync_;
    std::string heldSha;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!held.empty() && Exists(Local(held)) && !IsFolder(Local(held))) {
      heldSha = Sha1OfFile(Local(held));
      file = CreateFileW(Local(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    std::string error;
    bool moved = runner_->Command("move " + WideToUTF8(target), kCommandMs, &error);
    const DWORD start = GetTickCount();
    while (moved && runner_->LastLine("sync folder: ") != WideToUTF8(target)) {
      if (!runner_->running() || GetTickCount() - start > kFolderMoveMs) moved = false;
      Sleep(kPollMs);
    }
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!moved) return "not moved" + (error.empty() ? std::string() : ": " + error);
    sync_ = target;
    sandbox_ = sandbox;
    runner_->SetSyncFolder(target);
    // The engine syncs in the new folder at once and may already have set the held file aside
    // under a conflict name (the server changed it too), or replaced a synced copy with the
    // server's newer content: its content must be somewhere there, or have reached the server.
    // A content only the server wrote comes down again whatever the move did.
    if (!heldSha.empty() && ledger_.UserContentsToKeep().count(heldSha) != 0 && !FolderHoldsContent(target, heldSha) &&
        !ServerGotContent(heldSha)) {
      Problem(Who() + "the held file " + held + " did not reach the new folder whole");
    }
    if (Exists(old)) {
      std::vector<std::wstring> files, folders;
      FilesBelow(old, &files, &folders);
      for (const std::wstring& f : files) DeleteFileW(f.c_str());
      for (const std::wstring& f : folders) RemoveDirectoryW(f.c_str());
      RemoveDirectoryW(old.c_str());
      return "moved, " + std::to_string(files.size()) + " left in the old folder";
    }
    return "moved";
  }

  // The engine works in the folder meanwhile: a file it renames between the listing and the
  // reading (sets aside under a conflict name, say, and puts the server's content at the old
  // name) escapes one look, so a look whose names changed under it is taken again.
  static bool FolderHoldsContent(const std::wstring& folder, const std::string& sha) {
    std::vector<std::wstring> files = SortedFilesBelow(folder);
    for (int look = 0; look < kLooksAtABusyFolder; ++look) {
      for (const std::wstring& file : files) {
        if (Sha1OfFile(file) == sha) return true;
      }
      std::vector<std::wstring> after = SortedFilesBelow(folder);
      if (after == files) return false;
      files.swap(after);
    }
    return false;
  }
  static std::vector<std::wstring> SortedFilesBelow(const std::wstring& folder) {
    std::vector<std::wstring> files, folders;
    FilesBelow(folder, &files, &folders);
    std::sort(files.begin(), files.end());
    return files;
  }

  static std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
  }

  // Both sides agree, nothing waits in the cache folder, and the engine says it is not syncing,
  // for several polls in a row.
  // With two clients, both are quiet and both folders agree with the server.
  bool Quiet() {
    SyncTree server;
    std::string error;
    if (!ListServerTree(server_.admin(), kAccount, &server, &error)) return false;
    const std::vector<std::string> expected = SyncTreeLines(server);
    bool quiet = true;
    EachClient([&] {
      if (!quiet || !runner_->running() || runner_->LastState() == "syncing") {
        quiet = false;
        return;
      }
      SyncTree local;
      quiet = ListNamesBelow(sync_ + L"\\.Lumo.Cache").empty() && ListSyncFolder(sync_, &local) &&
              SyncTreeLines(local) == expected;
    });
    return quiet;
  }
  bool Settle(DWORD ms) {
    const DWORD start = GetTickCount();
    int quiet = 0;
    while (GetTickCount() - start < ms) {
      quiet = Quiet() ? quiet + 1 : 0;
      if (quiet >= kQuietPolls) return true;
      Sleep(kPollMs);
    }
    return false;
  }

  // Faults off, the engine running and not paused, a wait for quiet, a clean sign-out, and a
  // look at everything.
  void Finish() {
    devserver::AdminClient& admin = server_.admin();
    admin.ClearFaults();
    admin.SetGrantLifetime(kLongGrantSeconds);
    std::string error;
    EachClient([&] {
      WatchRunner();
      if (paused_ && runner_->running() && !runner_->Command("continue", kCommandMs, &error)) Problem(Who() + error);
    });
    const DWORD start = GetTickCount();
    const bool quiet = Settle(options_.finalSettleMs);
    Say(std::string(quiet ? "quiet" : "not quiet") + " after " + std::to_string((GetTickCount() - start) / 1000) +
        " s");
    EachClient([&] {
      WatchRunner();
      if (!runner_->Stop(kStopMs, &error)) Problem(Who() + "the engine did not sign out cleanly: " + error);
    });
    EachClient([&] { Observe(); });
  }

  // How a problem of the active client begins ("client 2: "; nothing with one client).
  std::string Who() const { return clients_ > 1 ? "client " + std::to_string(active_) + ": " : std::string(); }

  void Observe() {
    ListSyncFolder(sync_, &seen_.local);
    std::string error;
    if (!ListServerTree(server_.admin(), kAccount, &seen_.server, &error)) Problem(error);
    seen_.cacheLeftovers = ListNamesBelow(sync_ + L"\\.Lumo.Cache");
    std::vector<FolderEntry> beside;
    ListFolder(sandbox_, &beside);
    const std::wstring name = sync_.substr(sync_.rfind(L'\\') + 1);
    for (const FolderEntry& e : beside) {
      if (e.name != name) seen_.outside.push_back(WideToUTF8(e.name));
    }
    if (active_ > 1) {
      seen_.committed = other_.seen.committed;  // the server's, read once
      ReadRecords();
      return;
    }
    std::string history;
    if (server_.admin().History(kAccount, &history)) {
      size_t at = 0;
      while (at < history.size()) {
        const size_t end = history.find('\n', at);
        const std::string line = history.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty()) seen_.committed.insert(line);
        if (end == std::string::npos) break;
        at = end + 1;
      }
    } else {
      Problem("no content history: " + server_.admin().last_error());
    }
    ReadRecords();
  }

  // The engine's FileInfo rows, read once the runner has ended.
  void ReadRecords() {
    SetAppDataFolder(app_);
    CMainDatabase database(MainDatabasePath(std::to_wstring(kAccount)));
    CFileInfo files(&database.connection(), [this](std::wstring& folder) { folder = sync_; });
    std::list<FileRecord> rows;
    if (!files.GetAllFileRecords(rows)) {
      Problem(Who() + "the records cannot be read");
      return;
    }
    seen_.recordsRead = true;
    for (const FileRecord& r : rows) {
      if (r.strLocalPath.size() <= sync_.size()) continue;  // the sync folder's own row
      RecordRow row;
      std::wstring relative = r.strLocalPath.substr(sync_.size());
      for (wchar_t& c : relative) {
        if (c == L'\\') c = L'/';
      }
      row.path = WideToUTF8(relative);
      row.folder = r.bDir != 0;
      row.id = ServerId(r.ucID);
      row.parentId = ServerId(r.ucParentID);
      row.version = r.ullVersion;
      row.size = r.ullLocalSize;
      static const uint8_t kNone[kRecordShaSize] = {};
      if (!row.folder && std::memcmp(r.ucSHA, kNone, sizeof kNone) != 0) row.sha1 = Hex(r.ucSHA, kRecordShaSize);
      seen_.records.push_back(row);
    }
  }

  std::string Report(const ScenarioOutcome& outcome) const {
    std::string text = DescribeScenario(scenario_);
    text += "what happened:\n" + transcript_;
    if (outcome.passed) return text;
    text += "violations:\n";
    for (const std::string& v : outcome.violations) text += "  " + v + "\n";
    text += "the folder:\n" + JoinedTreeLines(SyncTreeLines(seen_.local));
    if (clients_ > 1) text += "client 2's folder:\n" + JoinedTreeLines(SyncTreeLines(other_.seen.local));
    text += "the server:\n" + JoinedTreeLines(SyncTreeLines(seen_.server));
    if (runner_) text += "the runner's output, last lines:\n" + TailOfFile(runner_->OutputPath(), 60) + "\n";
    if (other_.runner) {
      text += "client 2's runner's output, last lines:\n" + TailOfFile(other_.runner->OutputPath(), 60) + "\n";
    }
    text += "the engine's log, last lines:\n" + TailOfFile(log_.path(), kTailLines) + "\n";
    text += "everything of the run: " + WideToUTF8(work_) + "\n";
    const std::wstring twin = towupper(work_[0]) == L'Z' ? std::wstring() : OtherDriveTwin(work_);
    if (!twin.empty() && Exists(twin)) text += "and on the other drive: " + WideToUTF8(twin) + "\n";
    return text;
  }

  const Scenario& scenario_;
  DriverOptions options_;
  std::wstring work_;
  DevLogCapture log_;
  devserver::DevServerProcess server_;
  // The active client's (see UseClient).
  std::wstring sandbox_, sync_, app_, runnerWork_;
  std::unique_ptr<HeadlessRunnerProcess> runner_;
  bool paused_ = false;
  SyncObservation seen_;
  std::wstring sandboxOnC_;  // the sandbox as first named, before a move took it to Z:
  uint32_t folderMoves_ = 0;
  uint32_t asides_ = 0;  // the folders the emptied sync folders' entries went to
  // The other client's, in the two-client shape.
  struct Client {
    std::wstring sandbox, sync, app, runnerWork;
    std::unique_ptr<HeadlessRunnerProcess> runner;
    bool paused = false;
    SyncObservation seen;
    std::wstring sandboxOnC;
    uint32_t folderMoves = 0;
  };
  Client other_;
  size_t clients_ = 1;
  size_t active_ = 1;
  ContentLedger ledger_;
  std::vector<std::string> problems_;
  std::string transcript_;
};

}  // namespace

ScenarioOutcome RunScenario(const Scenario& scenario, const DriverOptions& options) {
  return Run(scenario, options).Go();
}

}  // namespace scenario
