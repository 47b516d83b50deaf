// The whole program road against the development server: LumoHeadless (the engine as the program
// creates it, with LumoTransfer and our transfer engines beside it) syncing a folder, checked
// from outside: the server's tree (the admin listing, with SHA-1s) against the folder's. Every
// wait polls with a deadline.

#include "tools/headless/HeadlessSession.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Util/CodePage.h"
#include "Util/FolderListing.h"
#include "Util/testing/HostRename.h"
#include "Util/testing/ScopedTempDir.h"
#include "VOReduRozo/engine/CKTSycnDisk.h"
#include "tools/devserver/testing/DevServerProcess.h"
#include "tools/headless/testing/DevLogCapture.h"
#include "tools/headless/testing/HeadlessRunnerProcess.h"
#include "tools/headless/testing/SyncTreeListing.h"

namespace {

constexpr uint32_t kAccount = 10001;
constexpr DWORD kConvergeMs = 90000;
constexpr DWORD kReadyMs = 60000;

std::vector<std::string> LocalTree(const std::wstring& root) {
  SyncTree tree;
  ListSyncFolder(root, &tree);
  return SyncTreeLines(tree);
}

std::vector<std::string> ServerTree(devserver::AdminClient& admin) {
  SyncTree tree;
  std::string error;
  if (!ListServerTree(admin, kAccount, &tree, &error)) return {"(" + error + ")"};
  return SyncTreeLines(tree);
}

bool WriteText(const std::wstring& path, const std::string& text) { return ScopedTempDir::WriteText(path, text); }

class HeadlessEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.Start(folder_.Child(L"lumo.log"));
    ASSERT_TRUE(server_.Start()) << server_.last_error();
    credential_ = server_.AddAccount(kAccount, "secret");
    ASSERT_FALSE(credential_.empty());
    sync_ = folder_.Child(L"Lumo同步");
    ASSERT_TRUE(CreateDirectoryW(sync_.c_str(), nullptr));
    runner_.reset(new HeadlessRunnerProcess(
        {server_.host_port_w(), kAccount, credential_, sync_, folder_.Child(L"App"), folder_.path()}));
  }
  void TearDown() override {
    runner_.reset();
    server_.Stop();
    log_.Stop();
  }

  // Starts LumoHeadless on the folder and waits until it syncs.
  bool StartRunner() {
    std::string error;
    const bool started = runner_->Start(kReadyMs, &error);
    EXPECT_TRUE(started) << error;
    return started;
  }
  // Asks the runner to sign out and end.
  bool StopRunner() {
    std::string error;
    const bool stopped = runner_->Stop(30000, &error);
    EXPECT_TRUE(stopped) << error;
    return stopped;
  }
  void KillRunner() { runner_->Kill(); }

  static bool Poll(const std::function<bool()>& done, DWORD timeout_ms, const char* what) {
    const DWORD start = GetTickCount();
    while (!done()) {
      if (GetTickCount() - start > timeout_ms) {
        ADD_FAILURE() << what;
        return false;
      }
      Sleep(100);
    }
    return true;
  }

  // Waits until the server holds the folder's tree (both unchanged for a moment), else fails
  // with both trees. It does not wait for the client to fall idle: the next step's changes may
  // meet its work on the earlier ones, as a user's changes would. The deadline leaves room for
  // a change that waits for the next heartbeat (30 s) on a loaded machine.
  bool Converge(const char* step) {
    const DWORD start = GetTickCount();
    std::vector<std::string> local, server;
    int sameFor = 0;
    while (GetTickCount() - start < kConvergeMs) {
      local = LocalTree(sync_);
      server = ServerTree(server_.admin());
      sameFor = local == server ? sameFor + 1 : 0;
      if (sameFor >= 3) return true;
      Sleep(300);
    }
    ADD_FAILURE() << step << ": the trees differ\nfolder:\n" << JoinedTreeLines(local) << "server:\n"
                  << JoinedTreeLines(server) << "the client's log, last lines:\n" << TailOfFile(log_.path(), 150);
    return false;
  }

  uint32_t CommandCount(uint16_t command) {
    std::map<uint16_t, uint32_t> counts;
    server_.admin().CommandCounts(&counts);
    return counts[command];
  }

  devserver::DevServerProcess server_;
  std::string credential_;
  ScopedTempDir folder_;
  std::wstring sync_;
  DevLogCapture log_;
  std::unique_ptr<HeadlessRunnerProcess> runner_;
};

TEST_F(HeadlessEndToEndTest, LocalChangesReachTheServer) {
  ASSERT_TRUE(StartRunner());
  struct Step {
    const char* name;
    std::function<bool()> change;
  };
  const std::wstring s = sync_;
  // Wine's watch keeps reporting what happens inside a folder under the folder's old path once
  // the folder was renamed or moved (Windows reports the new one): the folder moves and renames
  // come last here, with nothing changed inside them afterwards.
  const Step steps[] = {
      {"add files and folders",
       [&] {
         return CreateDirectoryW((s + L"\\文件夹甲").c_str(), nullptr) &&
                CreateDirectoryW((s + L"\\文件夹甲\\子目录").c_str(), nullptr) &&
                CreateDirectoryW((s + L"\\待删目录").c_str(), nullptr) &&
                WriteText(s + L"\\文件夹甲\\文档一.txt", "第一份文档") &&
                WriteText(s + L"\\文件夹甲\\子目录\\深处.txt", "deep") && WriteText(s + L"\\待删目录\\内.txt", "in") &&
                WriteText(s + L"\\根文件.bin", std::string(100000, 'x'));
       }},
      {"edit a file", [&] { return WriteText(s + L"\\根文件.bin", std::string(70000, 'y') + "changed"); }},
      {"rename a file",
       [&] { return MoveFileW((s + L"\\文件夹甲\\文档一.txt").c_str(), (s + L"\\文件夹甲\\文档二.txt").c_str()) != 0; }},
      {"move a file",
       [&] { return MoveFileW((s + L"\\根文件.bin").c_str(), (s + L"\\文件夹甲\\根文件.bin").c_str()) != 0; }},
      {"delete a file", [&] { return DeleteFileW((s + L"\\文件夹甲\\文档二.txt").c_str()) != 0; }},
      {"delete a folder with its files",
       [&] { return DeleteFileW((s + L"\\待删目录\\内.txt").c_str()) && RemoveDirectoryW((s + L"\\待删目录").c_str()); }},
      {"move a folder",
       [&] { return MoveFileW((s + L"\\文件夹甲\\子目录").c_str(), (s + L"\\子目录").c_str()) != 0; }},
      {"rename a folder", [&] { return MoveFileW((s + L"\\文件夹甲").c_str(), (s + L"\\文件夹乙").c_str()) != 0; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(step.change());
    ASSERT_TRUE(Converge(step.name));
  }
  const std::vector<std::string> server = ServerTree(server_.admin());
  ASSERT_EQ(4u, server.size()) << JoinedTreeLines(server);
  EXPECT_EQ("d /子目录", server[0]);
  EXPECT_EQ("d /文件夹乙", server[1]);
  EXPECT_NE(std::string::npos, server[2].find(" /子目录/深处.txt"));
  EXPECT_NE(std::string::npos, server[3].find(" /文件夹乙/根文件.bin"));
  EXPECT_TRUE(StopRunner());
}

TEST_F(HeadlessEndToEndTest, ServerChangesReachTheFolder) {
  ASSERT_TRUE(StartRunner());
  devserver::AdminClient& admin = server_.admin();
  struct Step {
    const char* name;
    std::function<bool()> change;
  };
  const Step steps[] = {
      {"a new file and folder",
       [&] { return admin.Mkdir(kAccount, "/服务器目录/下层") && admin.Put(kAccount, "/服务器目录/说明.txt", "来自服务器"); }},
      {"a new version", [&] { return admin.Put(kAccount, "/服务器目录/说明.txt", "第二版"); }},
      // As with local changes, nothing changes inside a folder after it moved (Wine's watch).
      {"a rename and a move",
       [&] {
         return admin.Move(kAccount, "/服务器目录/说明.txt", "/服务器目录/改名.txt") &&
                admin.Move(kAccount, "/服务器目录/下层", "/下层");
       }},
      {"removals", [&] { return admin.Remove(kAccount, "/服务器目录/改名.txt") && admin.Remove(kAccount, "/服务器目录"); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(step.change()) << admin.last_error();
    ASSERT_TRUE(Converge(step.name));
  }
  EXPECT_EQ((std::vector<std::string>{"d /下层"}), LocalTree(sync_));
  EXPECT_TRUE(StopRunner());
}

// Editors' and office programs' safe saves, written as they write them while the runner watches
// the folder: the server keeps each saved file (its id) under its name with the new content, a
// kept backup goes up as a file of its own, and no temporary file stays behind.
TEST_F(HeadlessEndToEndTest, SafeSavesKeepTheServersFile) {
  ASSERT_TRUE(StartRunner());
  const std::wstring s = sync_ + L"\\";
  ASSERT_TRUE(WriteText(s + L"报告.docx", "first draft"));
  ASSERT_TRUE(WriteText(s + L"notes.txt", "first notes"));
  ASSERT_TRUE(WriteText(s + L"plan.txt", "first plan"));
  ASSERT_TRUE(Converge("the files to save"));
  // The server's files by path, with their ids.
  auto ids = [&] {
    std::map<std::string, uint32_t> out;
    std::string listing;
    EXPECT_TRUE(server_.admin().List(kAccount, "/", true, &listing)) << server_.admin().last_error();
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string kind, sha1, path;
      uint32_t id = 0;
      uint64_t version = 0, size = 0;
      if (!(fields >> kind) || kind != "f" || !(fields >> id >> version >> size >> sha1)) continue;
      std::getline(fields, path);
      out[path.substr(path.find('/'))] = id;
    }
    return out;
  };
  const std::map<std::string, uint32_t> before = ids();
  struct Save {
    const char* name;
    std::function<bool()> save;
    const char* file;
  };
  const Save saves[] = {
      {"backup renamed, then deleted",
       [&] {
         return WriteText(s + L"~WRD0001.tmp", "second draft, longer") &&
                MoveFileW((s + L"报告.docx").c_str(), (s + L"~WRL0002.tmp").c_str()) &&
                MoveFileW((s + L"~WRD0001.tmp").c_str(), (s + L"报告.docx").c_str()) &&
                DeleteFileW((s + L"~WRL0002.tmp").c_str());
       },
       "/报告.docx"},
      {"backup kept",
       [&] {
         return WriteText(s + L"notes.txt.tmp", "second notes") &&
                MoveFileW((s + L"notes.txt").c_str(), (s + L"notes.txt~").c_str()) &&
                MoveFileW((s + L"notes.txt.tmp").c_str(), (s + L"notes.txt").c_str());
       },
       "/notes.txt"},
      {"temporary file in the same folder, renamed over the file",
       [&] {
         return WriteText(s + L".plan.txt.swp", "second plan") &&
                MoveFileExW((s + L".plan.txt.swp").c_str(), (s + L"plan.txt").c_str(), MOVEFILE_REPLACE_EXISTING);
       },
       "/plan.txt"},
  };
  for (const Save& save : saves) {
    SCOPED_TRACE(save.name);
    ASSERT_TRUE(save.save());
    ASSERT_TRUE(Converge(save.name));
    EXPECT_EQ(before.at(save.file), ids()[save.file]) << "the client's log, last lines:\n"
                                                       << TailOfFile(log_.path(), 150);
  }
  const std::map<std::string, uint32_t> after = ids();
  EXPECT_EQ(4u, after.size());
  EXPECT_EQ(1u, after.count("/notes.txt~"));
  EXPECT_TRUE(StopRunner());
}

TEST_F(HeadlessEndToEndTest, AnUploadKilledHalfwayResumesAfterARestart) {
  // Large enough that the runner is still sending when it is killed.
  std::string content(96u << 20, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < content.size(); i += 4) {
    x = x * 1103515245u + 12345u;
    std::memcpy(&content[i], &x, 4);
  }
  ASSERT_TRUE(WriteText(sync_ + L"\\大文件.bin", content));
  ASSERT_TRUE(StartRunner());
  const std::wstring parts = server_.data_dir() + L"\\uploads";
  auto partBytes = [&] {
    std::vector<FolderEntry> entries;
    uint64_t bytes = 0;
    if (ListFolder(parts, &entries)) {
      for (const FolderEntry& entry : entries) bytes += entry.size;
    }
    return bytes;
  };
  ASSERT_TRUE(Poll([&] { return partBytes() > 0; }, 60000, "no upload started"));
  KillRunner();
  ASSERT_LT(partBytes(), content.size()) << "the upload ended before the kill; nothing to resume";

  ASSERT_TRUE(StartRunner());
  ASSERT_TRUE(Converge("after the restart"));
  EXPECT_GE(CommandCount(170), 1u) << "the second run did not continue the interrupted upload";
  EXPECT_TRUE(StopRunner());
}

// Threads of this process, by the system's count.
size_t ThreadCount() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  size_t count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// True when nothing else holds the folder open (opening it without sharing succeeds).
bool NobodyHolds(const std::wstring& folder) {
  HANDLE handle = CreateFileW(folder.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

TEST_F(HeadlessEndToEndTest, ASyncFolderEmptiedOrGoneWhileStoppedIsNeverTakenForDeletes) {
  ASSERT_TRUE(StartRunner());
  ASSERT_TRUE(CreateDirectoryW((sync_ + L"\\资料").c_str(), nullptr));
  ASSERT_TRUE(WriteText(sync_ + L"\\资料\\甲.txt", "first"));
  ASSERT_TRUE(WriteText(sync_ + L"\\乙.txt", "second"));
  ASSERT_TRUE(Converge("the files synced"));
  const std::vector<std::string> synced = ServerTree(server_.admin());
  ASSERT_TRUE(StopRunner());

  struct Case {
    const char* what;
    std::function<bool()> lose;
  };
  const std::wstring aside = folder_.Child(L"aside");
  const Case cases[] = {
      {"everything moved out of the folder",
       [&] {
         return CreateDirectoryW(aside.c_str(), nullptr) &&
                MoveFileW((sync_ + L"\\资料").c_str(), (aside + L"\\资料").c_str()) &&
                MoveFileW((sync_ + L"\\乙.txt").c_str(), (aside + L"\\乙.txt").c_str());
       }},
      {"the folder deleted",
       [&] {
         ScopedTempDir::DeleteTree(sync_);
         return !ScopedTempDir::Exists(sync_);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.lose());
    // The runner refuses, and says why; the server keeps every file.
    runner_->SetFolderLostAnswer(L"");
    std::string error;
    EXPECT_FALSE(runner_->Start(kReadyMs, &error));
    EXPECT_EQ(3u, runner_->exit_code());
    EXPECT_NE(std::string::npos, TailOfFile(runner_->OutputPath(), 20).find("nothing is deleted on the server"));
    EXPECT_EQ(synced, ServerTree(server_.admin()));
    EXPECT_EQ(0u, CommandCount(142) + CommandCount(144));  // no delete ever reached the server

    // The user's answer: the server's files come down again.
    runner_->SetFolderLostAnswer(L"rebind");
    ASSERT_TRUE(StartRunner());
    ASSERT_TRUE(Converge("the server's files taken down again"));
    EXPECT_EQ(synced, LocalTree(sync_));
    ASSERT_TRUE(StopRunner());
  }
}

TEST_F(HeadlessEndToEndTest, ASyncFolderTakenAwayAndBackLosesNothing) {
  ASSERT_TRUE(StartRunner());
  ASSERT_TRUE(WriteText(sync_ + L"\\甲.txt", "first"));
  ASSERT_TRUE(CreateDirectoryW((sync_ + L"\\资料").c_str(), nullptr));
  ASSERT_TRUE(WriteText(sync_ + L"\\资料\\乙.txt", "second"));
  ASSERT_TRUE(Converge("the files synced"));
  const std::vector<std::string> synced = ServerTree(server_.admin());

  // Away (as a drive taken away; Windows refuses a rename while the watch holds the folder), a
  // file written there meanwhile, and back.
  const std::wstring away = folder_.Child(L"away");
  std::string error;
  ASSERT_TRUE(RenameThroughHost(sync_, away, &error)) << error;
  EXPECT_TRUE(Poll([&] { return runner_->LastState() == "paused"; }, 30000, "syncing did not pause"));
  ASSERT_TRUE(WriteText(away + L"\\丙.txt", "written while away"));
  Sleep(1000);
  EXPECT_EQ(synced, ServerTree(server_.admin()));
  ASSERT_TRUE(RenameThroughHost(away, sync_, &error)) << error;

  ASSERT_TRUE(Converge("the folder back"));
  EXPECT_EQ(synced.size() + 1, LocalTree(sync_).size());
  EXPECT_EQ(0u, CommandCount(142) + CommandCount(144));  // nothing deleted on the server
  // Watched again: a change made now goes up too.
  ASSERT_TRUE(WriteText(sync_ + L"\\丁.txt", "after"));
  ASSERT_TRUE(Converge("a change after the folder came back"));
  EXPECT_EQ(synced.size() + 2, ServerTree(server_.admin()).size());
  ASSERT_TRUE(StopRunner());
}

TEST_F(HeadlessEndToEndTest, LogoutLeavesNoThreadsAndNothingOpenInTheFolder) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HeadlessOptions options;
  std::string error;
  ASSERT_TRUE(ParseHeadlessOptions({L"--server", server_.host_port_w(), L"--account", std::to_wstring(kAccount),
                                    L"--credential", UTF8ToWide(credential_), L"--folder", sync_, L"--app-folder",
                                    folder_.Child(L"App")},
                                   &options, &error))
      << error;
  HeadlessSession session(options, nullptr);
  ASSERT_TRUE(session.Start(&error)) << error;
  uint32_t logins = 0;
  auto syncOnce = [&](const std::wstring& name) {
    ++logins;
    const DWORD start = GetTickCount();
    while (session.syncStarts() < logins && !session.failed() && GetTickCount() - start < 60000) session.Pump(100);
    if (session.syncStarts() < logins) return false;
    if (!WriteText(sync_ + L"\\" + name, "content of " + WideToUTF8(name))) return false;
    return Converge("an upload while signed in");
  };
  // A first login and logout makes what lives as long as the process (the transfer manager's
  // threads, the system's own); a second one must leave the count where the first left it.
  ASSERT_TRUE(syncOnce(L"一.txt"));
  EXPECT_FALSE(NobodyHolds(sync_)) << "the folder's watch should hold it while syncing";
  session.engine()->Logout();
  const size_t baseline = ThreadCount();
  EXPECT_TRUE(NobodyHolds(sync_));

  KTSSO::KT_VUTICKET ticket;
  ticket.account.account_number = kAccount;
  ticket.SetTicketBytes(options.credential.data(), options.credential.size());
  ASSERT_EQ(0, session.engine()->Login(ticket));
  ASSERT_TRUE(syncOnce(L"二.txt"));
  EXPECT_GT(ThreadCount(), baseline);
  session.engine()->Logout();
  EXPECT_EQ(baseline, ThreadCount());
  EXPECT_TRUE(NobodyHolds(sync_));
  const std::wstring moved = folder_.Child(L"moved");
  EXPECT_TRUE(MoveFileW(sync_.c_str(), moved.c_str()));
  session.Stop();
  CoUninitialize();
}

}  // namespace
